#include "ops/login.h"

#include "bridge/browser.h"
#include "ops/process_codes.h"

namespace betpilot {

std::string login_lines(const CallContext& ctx, bool skip_notices) {
    const ServiceAddresses& a = ctx.addresses;
    std::string text = a.ipat_top + "/\r\n" + a.ipat + "/pw_020_i.cgi " + login_post_params(ctx.credentials);
    if (skip_notices) text += "\r\n[NEWSSKIP]" + a.ipat + "/pw_020_i.cgi " + menu_params(ctx.credentials);
    return text;
}

void build_login_lines(CallContext& ctx) { ctx.request_text = login_lines(ctx, ctx.code != 120 && ctx.code != 170); }

void login_exchange(CallContext& ctx) {
    const ProcessCodeInfo* info = find_process_code(ctx.code);
    if (info && info->login_exchange) ctx.result = browser_request("IPAT開催要項", 30, ctx.request_text, "0");
}

void read_session_values(CallContext& ctx) {
    SessionValues& s = ctx.session;
    s.uh = get_form_value("uh");
    s.u = get_form_value("u");
    s.nbc = get_form_value("nbc");
    s.nbf = get_form_value("nbf");
    s.mpnf = get_form_value("mpnf");
    s.account_menu = ctx.addresses.account + "/jraaccount2036/menu";
    s.account_password = ctx.addresses.account + "/jraaccount2036/password";
    s.nm = get_form_value("nm");
    s.zj = get_form_value("zj");
}

}  // namespace betpilot
