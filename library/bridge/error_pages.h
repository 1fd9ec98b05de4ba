// Recognition of the service's error pages by their texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace betpilot {

// 0 when the page is empty or carries no known error text, otherwise the
// code (300..308) of the first matching signature.
std::int32_t check_ipat_error(std::string_view page);

// The advice for the user that belongs to the first matching signature
// (advice text directly followed by its code text); empty when none matches.
std::string ipat_error_advice(std::string_view page);

}  // namespace betpilot
