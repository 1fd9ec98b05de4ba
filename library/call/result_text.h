// What each result code of the entry points means, for a person.
#pragma once

#include <cstdint>

namespace betpilot {

// One line in Japanese (Shift-JIS) or English (language 1); "" for a code
// that no entry point returns. The texts are static.
const char* result_text(std::int32_t code, std::int32_t language);

}  // namespace betpilot
