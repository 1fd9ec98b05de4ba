// Conversion between UTF-8 (data files, JSON) and Shift-JIS (pages).
#pragma once

#include <string>
#include <string_view>

namespace ipatsim {

// Code page 932. Throws std::runtime_error when the text cannot be converted.
std::string utf8_to_sjis(std::string_view utf8);
std::string sjis_to_utf8(std::string_view sjis);

}  // namespace ipatsim
