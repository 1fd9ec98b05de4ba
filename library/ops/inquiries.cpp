/*
 * Runs the data inquiries of a call: each builds its page line, fetches the page hidden through
 * the call context, copies the page's code into the call's result and, only on code 0, appends XML
 * lines read from the page to the call's body. The latest-vote, receipt-number and balance
 * inquiries append their page line to the request text that already holds the login lines, so one
 * fetch sends both. The vote-contents inquiry instead fetches one page per receipt named in the
 * request, with the session values the login exchange read. Receipt records and vote-contents
 * pages are both numbered by the call's item counter.
 */
#include "ops/inquiries.h"

#include "betpilot.h"
#include "betpilot/exchange.h"
#include "betpilot/text.h"
#include "bridge/browser.h"
#include "bridge/vote_pages.h"
#include "call/result_document.h"
#include "ops/receipts.h"

namespace betpilot {
void run_latest_vote(CallContext& ctx) {
    append_page_line(ctx,
                     exchange::latest_vote_line(ctx.addresses.ipat, exchange::driver_filled(ctx.credentials.inet_id)));
    const PageReply reply = ctx.fetch("IPAT最新投票内容照会", 50, ctx.request_text, DriverWindow::kHidden);
    ctx.result = reply.code;
    // On any nonzero code the body gets nothing from this page.
    if (ctx.result != 0) return;
    ctx.body += parse_vote_contents(reply.page);
}

void run_receipt_numbers(CallContext& ctx) {
    // The flag comes from the code's entry, so the previous-day receipt code asks for the day
    // before and the other code asks for the service's day.
    const std::string_view day = ctx.info->previous_day ? exchange::kPreviousDay : exchange::kToday;
    append_page_line(
        ctx, exchange::receipt_list_line(ctx.addresses.ipat, exchange::driver_filled(ctx.credentials.inet_id), day));
    const PageReply reply = ctx.fetch("IPAT受付番号照会", 50, ctx.request_text, DriverWindow::kHidden);
    ctx.result = reply.code;
    if (ctx.result != 0) return;

    const std::vector<std::string> receipts = read_receipt_list(reply.page);
    for (const std::string& number : receipts) {
        // Each number becomes one data record numbered by the item counter, which keeps counting
        // from wherever the call left it.
        append_record_start(ctx.body, 1, "data", ctx.item_counter);
        append_element(ctx.body, 2, "no", number);
        append_record_end(ctx.body, 1, "data");
        ++ctx.item_counter;
    }
}

void run_vote_contents(CallContext& ctx) {
    const std::string_view day = ctx.info->previous_day ? exchange::kPreviousDay : exchange::kToday;
    // A failed page does not stop the inquiry, but its code is kept: a
    // receipt missing from the document is never reported as success.
    std::int32_t first_failure = 0;
    // n is a reference to the item counter, so the counter moves with each receipt. With two
    // receipts and the counter at 1, pages go out for records 1 and 2, and the loop breaks at 3 on
    // an empty number, leaving the counter at 3.
    for (int& n = ctx.item_counter;; ++n) {
        const std::string number = read_receipt_number(ctx.request_list, n);
        if (number.empty()) break;
        // An invalid number ends the inquiry with an argument error, even when an earlier page
        // failed; contents already appended stay in the body.
        if (number == "ERR") {
            ctx.result = BETPILOT_ERR_ARGUMENT;
            return;
        }
        // One page per receipt, with the session's own values: the login
        // exchange of this call already ran.
        const PageReply reply = ctx.fetch(
            "IPAT投票内容照会", 40, exchange::vote_contents_line(ctx.addresses.ipat, session_fields(ctx), day, number),
            DriverWindow::kHidden);
        if (reply.code == 0)
            ctx.body += parse_vote_contents(reply.page);
        else if (first_failure == 0)
            first_failure = reply.code;
    }
    // If receipts 1 and 3 fail with codes A and B, the result is A and the body holds only receipt
    // 2's contents.
    ctx.result = first_failure;
}

// Each of the six labelled rows of the balance page gives one element, in the order of kRows, and
// every extraction reports through the same extract_error.
std::string parse_balance(std::string_view page, int& extract_error) {
    static constexpr struct {
        const char* element;
        const char* label;
    } kRows[] = {
        {"total_buy_money", "累計購入金額</TD>"},    {"day_buy_money", "１日分購入金額</TD>"},
        {"total_refund_money", "累計払戻金額</TD>"}, {"day_refund_money", "１日分払戻金額</TD>"},
        {"buy_limit_money", "購入限度額</TD>"},      {"buy_possible_count", "購入可能件数</TD>"},
    };
    std::string out;
    for (const auto& row : kRows)
        append_element(out, 1, row.element, extract(page, after(row.label).from(">").to("<"), extract_error));
    return out;
}

void run_balance(CallContext& ctx) {
    append_page_line(ctx, exchange::balance_line(ctx.addresses.ipat, exchange::driver_filled(ctx.credentials.inet_id)));
    const PageReply reply = ctx.fetch("IPAT残高照会", 50, ctx.request_text, DriverWindow::kHidden);
    ctx.result = reply.code;
    if (ctx.result != 0) return;
    ctx.body += parse_balance(reply.page, ctx.extract_error);
}

}  // namespace betpilot
