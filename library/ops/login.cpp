#include "ops/login.h"

namespace betpilot {

void build_login_lines(CallContext& ctx) { ctx.request_text = login_lines(ctx, ctx.info->skips_notices); }

void login_exchange(CallContext& ctx) {
    if (ctx.info->login_exchange) {
        PageReply reply = ctx.fetch("IPAT開催要項", 30, ctx.request_text, DriverWindow::kHidden);
        ctx.result = reply.code;
        if (reply.page_saved) ctx.login_page = std::move(reply.page);
    }
    if (ctx.result == 0) read_session_values(ctx, ctx.login_page);
}

}  // namespace betpilot
