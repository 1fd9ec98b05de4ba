/*
 * Builds the query texts for the login post, the menu step, the account site and the information
 * site by plain concatenation, mixing credential values with "[x]" placeholders that the driver
 * fills.
 */
#include "bridge/form.h"

#include "betpilot/exchange.h"

namespace betpilot {

std::string login_post_params(const Credentials& c) {
    // u is member_no, pswd and pars joined with no separator.
    return "uh=[uh]&i=" + c.member_no + "&p=" + c.pswd + "&r=" + c.pars + "&inetid=" + c.inet_id +
           "&g=" + exchange::kLoginStep + "&u=" + c.member_no + c.pswd + c.pars;
}

std::string menu_params(const Credentials& c) { return "uh=[uh]&inetid=" + c.inet_id + "&g=[g]&u=[u]&nm=[nm]&zj=[zj]"; }

std::string account_site_params(const Credentials& c) {
    return "uh=[uh]&inetid=" + c.inet_id + "&i=" + c.member_no + "&u=[u]&nbc=[nbc]&nbf=[nbf]&mpnf=[mpnf]";
}

std::string information_site_params(const Credentials& c) { return "i=" + c.inet_id + "&g=" + exchange::kInfoMenuStep; }

}  // namespace betpilot
