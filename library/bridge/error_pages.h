// Recognition of the service's error pages by their texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace betpilot {

// 0 when the page is empty or carries no known error text, otherwise the
// code (BETPILOT_ERR_CLOSED .. BETPILOT_ERR_LOGIN_IMPOSSIBLE) of the first matching signature.
std::int32_t check_ipat_error(std::string_view page);

// True for the codes of the refusal pages (BETPILOT_ERR_CLOSED ..
// BETPILOT_ERR_LOGIN_IMPOSSIBLE): the driver saved a page, and the page says no.
bool is_refusal(std::int32_t code);

// True when the page is a server's error page ("Internal Server Error")
// rather than one of the service's refusal pages: no answer of the service.
bool is_server_error_page(std::string_view page);

// The advice for the user that belongs to the first matching signature
// (advice text directly followed by its code text); empty when none matches.
std::string ipat_error_advice(std::string_view page);

}  // namespace betpilot
