/*
 * Builds the login request lines, runs the login exchange that comes before a call's own pages,
 * and reads the session values from the login page. build_login_lines must run first, because
 * login_exchange sends whatever ctx.request_text holds. Codes whose login goes with their page
 * skip the exchange and keep the login lines in the request text, and later steps append their own
 * page lines after them.
 */
#include "ops/login.h"

#include "betpilot/exchange.h"
#include "bridge/browser.h"
#include "library_state.h"
#include "ops/process_codes.h"

namespace betpilot {

// Lines are joined with "\r\n": the top page, then the login post. With skip_notices, one more
// line starts with kNewsSkip and posts the menu parameters.
std::string login_lines(const CallContext& ctx, bool skip_notices) {
    const ServiceAddresses& a = ctx.addresses;
    std::string text =
        a.ipat_top + "/\r\n" + exchange::post_line(a.ipat, exchange::kLoginCgi, login_post_params(ctx.credentials));
    if (skip_notices) {
        text += "\r\n";
        text += exchange::kNewsSkip;
        text += exchange::post_line(a.ipat, exchange::kLoginCgi, menu_params(ctx.credentials));
    }
    return text;
}

// Codes 120 and 170 are the notices codes, and their login stops on the notices page.
void build_login_lines(CallContext& ctx) { ctx.request_text = login_lines(ctx, ctx.code != 120 && ctx.code != 170); }

void login_exchange(CallContext& ctx) {
    const ProcessCodeInfo* info = find_process_code(ctx.code);
    // A code with no entry, or one whose login goes with its page, skips the exchange.
    if (info && info->login_exchange) {
        PageReply reply = browser_request("IPAT開催要項", 30, ctx.request_text, DriverWindow::kHidden);
        ctx.result = reply.code;
        // When no page was saved, the result code is still set, but the login page falls back to
        // the previous call's page.
        if (reply.page_saved) {
            ctx.login_page = std::move(reply.page);
            return;
        }
    }
    // No page of this call's own: the one the previous call left stands.
    ctx.login_page = library_state().last_page;
}

// Every value except the two account addresses comes from the login page's form; the two addresses
// are built from the configured account site.
void read_session_values(CallContext& ctx, std::string_view login_page) {
    SessionValues& s = ctx.session;
    s.uh = exchange::form_value(login_page, "uh");
    s.u = exchange::form_value(login_page, "u");
    s.nbc = exchange::form_value(login_page, "nbc");
    s.nbf = exchange::form_value(login_page, "nbf");
    s.mpnf = exchange::form_value(login_page, "mpnf");
    s.account_menu = ctx.addresses.account + exchange::kAccountMenuPath;
    s.account_password = ctx.addresses.account + exchange::kAccountPasswordPath;
    s.nm = exchange::form_value(login_page, "nm");
    s.zj = exchange::form_value(login_page, "zj");
}

}  // namespace betpilot
