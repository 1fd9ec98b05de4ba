// Hidden form fields of the service's pages and the parameter texts built
// from the credentials.
#pragma once

#include <string>
#include <string_view>

#include "core/credentials.h"

namespace betpilot {

// Value of the form field `name` on page: the first of four ways of writing
// a field whose marker occurs in the page decides (upper-case NAME= with a
// quoted VALUE; lower-case value=... ending in name=X>; lower-case quoted
// name then quoted value; ";X=" in a link). Empty when none occurs.
std::string get_form_value(std::string_view page, std::string_view name);
// The same on LastPage.
std::string get_form_value(std::string_view name);

// Parameter templates. Values go in exactly as they are, unescaped; "[x]"
// is a placeholder the browser driver fills from the page before.
std::string login_post_params(const Credentials& c);
std::string menu_params(const Credentials& c);
std::string account_site_params(const Credentials& c);
std::string information_site_params(const Credentials& c);
// Followed by the operation's own pieces ("&k=", "&n=").
std::string inquiry_params(const Credentials& c);
std::string balance_params(const Credentials& c);

}  // namespace betpilot
