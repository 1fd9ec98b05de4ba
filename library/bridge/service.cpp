/*
 * Builds the driver's request texts for logging in and keeps the hidden values the login page
 * returns, so that later requests can send them back through session_fields.
 */
#include "bridge/service.h"

#include "bridge/form.h"

namespace betpilot {

exchange::Session session_fields(const ServiceLink& link) {
    const SessionValues& s = link.session;
    // Brace initialization fills exchange::Session in its member order, with inet_id taken from
    // the credentials rather than from the page.
    return {s.uh, link.credentials.inet_id, s.u, s.nm, s.zj};
}

std::string login_lines(const ServiceLink& link, bool skip_notices) {
    const ServiceAddresses& a = link.addresses;
    std::string text =
        a.ipat_top + "/\r\n" + exchange::post_line(a.ipat, exchange::kLoginCgi, login_post_params(link.credentials));
    // The notices step follows the login post after a CR LF, then posts the menu parameters.
    if (skip_notices) {
        text += "\r\n";
        text += exchange::kNewsSkip;
        text += exchange::post_line(a.ipat, exchange::kLoginCgi, menu_params(link.credentials));
    }
    return text;
}

void read_session_values(ServiceLink& link, std::string_view login_page) {
    SessionValues& s = link.session;
    s.uh = exchange::form_value(login_page, "uh");
    s.u = exchange::form_value(login_page, "u");
    s.nbc = exchange::form_value(login_page, "nbc");
    s.nbf = exchange::form_value(login_page, "nbf");
    s.mpnf = exchange::form_value(login_page, "mpnf");
    s.account_menu = link.addresses.account + exchange::kAccountMenuPath;
    s.account_password = link.addresses.account + exchange::kAccountPasswordPath;
    s.nm = exchange::form_value(login_page, "nm");
    s.zj = exchange::form_value(login_page, "zj");
}

}  // namespace betpilot
