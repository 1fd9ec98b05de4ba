#include "bridge/form.h"

#include "library_state.h"
#include "betpilot/text.h"

namespace betpilot {

std::string get_form_value(std::string_view page, std::string_view name) {
    const std::string n(name);
    int error = 0;  // a slot of its own, so the call's shared one is never disturbed

    std::string marker = "NAME=" + n + " ";
    if (find_text(page, marker) > 0) return extract_between(page, marker, 1, "\"", "\"", 1, 0, error);

    marker = "name=" + n + ">";
    if (std::size_t p = find_text(page, marker); p > 0) {
        // Only the tag that ends with the name: walk back to its "<".
        std::size_t lt = p - 1;
        while (lt >= 1 && page[lt - 1] != '<') --lt;
        std::size_t k = lt >= 1 ? p - lt : p - 1;
        return extract_between(page, marker, -static_cast<int>(k), "value=", " ", 1, 0, error);
    }

    marker = "name=\"" + n + "\"";
    if (find_text(page, marker) > 0) return extract_between(page, marker, 1, "value=\"", "\"", 1, 0, error);

    marker = ";" + n + "=";
    if (find_text(page, marker) > 0) return extract_between(page, marker, 1, "", " ", 1, 0, error);

    return std::string();
}

std::string get_form_value(std::string_view name) { return get_form_value(library_state().last_page, name); }

std::string login_post_params(const Credentials& c) {
    return "uh=[uh]&i=" + c.member_no + "&p=" + c.pswd + "&r=" + c.pars + "&inetid=" + c.inet_id +
           "&g=080&u=" + c.member_no + c.pswd + c.pars;
}

std::string menu_params(const Credentials& c) { return "uh=[uh]&inetid=" + c.inet_id + "&g=[g]&u=[u]&nm=[nm]&zj=[zj]"; }

std::string account_site_params(const Credentials& c) {
    return "uh=[uh]&inetid=" + c.inet_id + "&i=" + c.member_no + "&u=[u]&nbc=[nbc]&nbf=[nbf]&mpnf=[mpnf]";
}

std::string information_site_params(const Credentials& c) { return "i=" + c.inet_id + "&g=Mnu02"; }

std::string inquiry_params(const Credentials& c) {
    return "uh=[uh]&inetid=" + c.inet_id + "&g=090&u=[u]&nm=[nm]&zj=[zj]";
}

std::string balance_params(const Credentials& c) { return "uh=[uh]&inetid=" + c.inet_id + "&g=090&u=[u]"; }

}  // namespace betpilot
