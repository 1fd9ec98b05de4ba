// The parameter texts built from the credentials. The hidden form fields of
// the service's pages are read with exchange::form_value
// (betpilot/exchange.h), the lines of the inquiries built there.
#pragma once

#include <string>
#include <string_view>

#include "call/credentials.h"

namespace betpilot {

// Parameter templates. Values go in exactly as they are, unescaped; "[x]"
// is a placeholder the browser driver fills from the page before.
std::string login_post_params(const Credentials& c);
std::string menu_params(const Credentials& c);
std::string account_site_params(const Credentials& c);
std::string information_site_params(const Credentials& c);

}  // namespace betpilot
