/*
 * Opens a screen code's page for a person. run_screen switches on the entry's screen. Each case
 * either fetches the request text as it stands, so the login lines alone land on the page, or
 * first appends one page line. The fetch runs in the call's window mode, and only its result code
 * is kept. Inquiry screens reuse the inquiry page lines with the driver-filled session, and the
 * previous-day flag chooses their day. Account-site screens use addresses read into the session,
 * and the contents screen opens the single receipt at the call's item counter.
 */
#include "ops/screens.h"

#include "betpilot.h"
#include "betpilot/exchange.h"
#include "bridge/form.h"
#include "ops/receipts.h"

namespace betpilot {
namespace {

// Any page that comes back is not kept.
void open_screen(CallContext& ctx, const char* label) {
    // The page stays with the person (window mode) or is not read: only its code counts.
    ctx.result = ctx.fetch(label, 50, ctx.request_text, ctx.window).code;
}

void open_screen(CallContext& ctx, const char* label, const std::string& page_line) {
    append_page_line(ctx, page_line);
    open_screen(ctx, label);
}

}  // namespace

void run_screen(CallContext& ctx) {
    using exchange::post_line;
    const Credentials& c = ctx.credentials;
    const std::string ipat = ctx.addresses.ipat;
    const exchange::Session filled = exchange::driver_filled(c.inet_id);
    const std::string_view day = ctx.info->previous_day ? exchange::kPreviousDay : exchange::kToday;
    switch (ctx.info->screen) {
        // The login lines end on the vote menu, so nothing is appended.
        case Screen::kVoteMenu:
            open_screen(ctx, "IPAT投票メニュー画面");
            return;
        // For this code the login does not skip the notices, so the notices page is where the
        // login lines end.
        case Screen::kNotices:
            open_screen(ctx, "IPAT重要なお知らせ画面");
            return;
        // The account menu address comes from read_session_values, and the parameters go in its
        // query string.
        case Screen::kAccountMenu:
            open_screen(ctx, "IPAT入出金メニュー", ctx.session.account_menu + "?" + account_site_params(c));
            return;
        case Screen::kVoteEntry:
            open_screen(ctx, "IPAT投票入力画面", post_line(ipat, exchange::kVoteEntryCgi, menu_params(c)));
            return;
        case Screen::kOddsVote:
            open_screen(ctx, "IPATオッズ投票入力画面", post_line(ipat, exchange::kOddsVoteCgi, menu_params(c)));
            return;
        case Screen::kFlashVote:
            open_screen(ctx, "IPATFlash投票入力画面", post_line(ipat, exchange::kFlashVoteCgi, menu_params(c)));
            return;
        case Screen::kInformation:
            open_screen(ctx, "IPAT情報メニュー画面",
                        post_line(ctx.addresses.info, exchange::kInfoMenuPath, information_site_params(c)));
            return;
        case Screen::kTraining:
            open_screen(ctx, "IPAT馬券道場画面", post_line(ipat, exchange::kTrainingCgi, menu_params(c)));
            return;
        case Screen::kPinChange:
            open_screen(ctx, "IPAT暗証番号変更画面", ctx.session.account_password + "?" + account_site_params(c));
            return;
        case Screen::kInquiryMenu:
            open_screen(ctx, "IPAT照会メニュー画面", post_line(ipat, exchange::kInquiryMenuCgi, menu_params(c)));
            return;
        case Screen::kLatestVote:
            open_screen(ctx, "IPAT最新投票内容照会（当日）画面", exchange::latest_vote_line(ipat, filled));
            return;
        case Screen::kReceipts:
            open_screen(ctx, "IPAT受付番号照会画面", exchange::receipt_list_line(ipat, filled, day));
            return;
        case Screen::kContents: {
            // One screen per call: only the receipt at the current item counter is opened.
            std::string number = read_receipt_number(ctx.request_list, ctx.item_counter);
            if (number.empty() || number == "ERR") {
                // Nothing to open: report the request as invalid.
                ctx.result = BETPILOT_ERR_ARGUMENT;
                return;
            }
            open_screen(ctx, "IPAT投票内容照会画面", exchange::vote_contents_line(ipat, filled, day, number));
            return;
        }
        case Screen::kBalance:
            open_screen(ctx, "IPAT残高照会（当日）画面", exchange::balance_line(ipat, filled));
            return;
        // Non-screen entries fetch nothing and leave the result as it was.
        case Screen::kNone:
            return;
    }
}

}  // namespace betpilot
