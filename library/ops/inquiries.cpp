#include "ops/inquiries.h"

#include "bridge/browser.h"
#include "core/state.h"
#include "core/text.h"
#include "ops/xml_lines.h"
#include "ops/receipts.h"

namespace betpilot {
namespace {

void open_record(std::string& out, int n) { out += "  <data no=\"" + std::to_string(n) + "\">\r\n"; }
void close_record(std::string& out) { out += "  </data>\r\n"; }

// True when text holds at least n occurrences of marker, counted the way the
// skip phase of extract_between walks them.
bool has_occurrences(std::string_view text, std::string_view marker, int n) {
    for (int i = 0; i < n; ++i) {
        std::size_t p = find_text(text, marker);
        if (p == 0) return false;
        text.remove_prefix(p - 1 + marker.size());
    }
    return true;
}

// The first `count` bytes of text, or all of it when it is shorter.
std::string_view head(std::string_view text, std::size_t count) { return text.substr(0, count); }

// The records of one vote-contents page: the row labelled "(k)" for k = 1..50.
void parse_bet_rows(std::string_view page, int& err, std::string& out) {
    for (int k = 1; k <= 50; ++k) {
        const std::string label = ">(" + std::to_string(k) + ")<";
        std::string row;
        if (find_text(page, label) > 0) row = extract_between(page, label, 1, "<TD>", "</TR>", 0, 0, err);
        if (row.empty()) break;

        std::string course = extract_between(row, "<NOBR>", 1, "", "(", 1, 0, err);
        std::string day = extract_between(row, "<NOBR>", 1, "(", ")", 1, 0, err);
        std::string race = extract_between(row, "<NOBR>", 2, "", "<", 1, 0, err);
        std::string third = extract_between(row, "<NOBR>", 3, "", "<", 0, 0, err);
        std::string buy = extract_between(row, "align=left", 1, ">", "</NOBR", 0, 0, err);
        std::string money = extract_between(row, "<NOBR>", 5, "", "<", 1, 0, err);
        std::string hit = extract_between(row, "<NOBR>", 6, "", "<", 1, 0, err);

        // The third cell is the bet type in six bytes, two bytes of space,
        // then the way of betting.
        std::string_view kind = head(third, 6);
        std::string_view how = third.size() > 8 ? std::string_view(third).substr(8) : std::string_view();
        buy = strip_tags(replace_all(buy, "<BR><NOBR>", "－"));

        open_record(out, k);
        append_element(out, "    ", "no", std::to_string(k));
        append_element(out, "    ", "course", course);
        append_element(out, "    ", "day", day);
        append_element(out, "    ", "race", race);
        append_element(out, "    ", "kind", kind);
        append_element(out, "    ", "how", how);
        append_element(out, "    ", "buy", buy);
        append_element(out, "    ", "money", money);
        append_element(out, "    ", "hit", hit);
        close_record(out);
    }
}

}  // namespace

std::string parse_vote_contents(std::string_view page) {
    int err = 0;  // this page's own slot: one receipt's misreading never empties the next
    std::string out;
    append_element(out, "  ", "no", extract_between(page, "受付番号", 1, "：", "&", 1, 0, err));
    append_element(out, "  ", "time", extract_between(page, "受付時刻", 1, "：", "&", 1, 0, err));
    append_element(out, "  ", "buy_money", extract_between(page, "購入金額", 1, ";", "&", 1, 0, err));
    append_element(out, "  ", "refund_money", extract_between(page, "払戻金額", 1, ";", " ", 1, 0, err));
    parse_bet_rows(page, err, out);
    return out;
}

void run_latest_vote(CallContext& ctx) {
    append_page_line(ctx, ctx.addresses.ipat + "/pw_110_i.cgi " + inquiry_params(ctx.credentials) + "&k=3&n=0000");
    ctx.result = browser_request("IPAT最新投票内容照会", 50, ctx.request_text, "0");
    if (ctx.result != 0) return;
    ctx.body += parse_vote_contents(library_state().last_page);
}

void run_receipt_numbers(CallContext& ctx) {
    const char* day = ctx.code == 720 ? "1" : "2";
    append_page_line(ctx, ctx.addresses.ipat + "/pw_130_i.cgi " + inquiry_params(ctx.credentials) + "&k=" + day);
    ctx.result = browser_request("IPAT受付番号照会", 50, ctx.request_text, "0");
    if (ctx.result != 0) return;

    const std::string& page = library_state().last_page;
    // Every receipt is a script line Ub[i] = "number,time,...": the number is
    // the first four characters of the quoted value.
    for (int& n = ctx.item_counter;; ++n) {
        if (!has_occurrences(page, "Ub[", n)) break;
        std::string value = extract_between(page, "Ub[", n, "\"", "\"", 1, 0, ctx.extract_error);
        if (value.empty()) break;
        open_record(ctx.body, n);
        append_element(ctx.body, "    ", "no", head(value, 4));
        close_record(ctx.body);
    }
}

void run_vote_contents(CallContext& ctx) {
    const SessionValues& s = ctx.session;
    const std::string fixed = ctx.addresses.ipat + "/pw_110_i.cgi uh=" + s.uh + "&inetid=" + ctx.credentials.inet_id +
                              "&g=130&u=" + s.u + "&nm=" + s.nm + "&zj=" + s.zj + "&k=" +
                              (ctx.code == 730 ? "1" : "2");
    // A failed page does not stop the inquiry, but its code is kept: a
    // receipt missing from the document is never reported as success.
    std::int32_t first_failure = 0;
    for (int& n = ctx.item_counter;; ++n) {
        const std::string number = read_receipt_number(ctx.request_list, n);
        if (number.empty()) break;
        if (number == "ERR") {
            ctx.result = 100;
            return;
        }
        // One page per receipt, with the session's own values: the login
        // exchange of this call already ran.
        const std::int32_t rc = browser_request("IPAT投票内容照会", 40, fixed + "&n=" + number, "0");
        if (rc == 0)
            ctx.body += parse_vote_contents(library_state().last_page);
        else if (first_failure == 0)
            first_failure = rc;
    }
    ctx.result = first_failure;
}

void run_balance(CallContext& ctx) {
    append_page_line(ctx, ctx.addresses.ipat + "/pw_100_i.cgi " + balance_params(ctx.credentials));
    ctx.result = browser_request("IPAT残高照会", 50, ctx.request_text, "0");
    if (ctx.result != 0) return;

    static constexpr struct {
        const char* element;
        const char* label;
    } kRows[] = {
        {"total_buy_money", "累計購入金額</TD>"},    {"day_buy_money", "１日分購入金額</TD>"},
        {"total_refund_money", "累計払戻金額</TD>"}, {"day_refund_money", "１日分払戻金額</TD>"},
        {"buy_limit_money", "購入限度額</TD>"},      {"buy_possible_count", "購入可能件数</TD>"},
    };
    const std::string& page = library_state().last_page;
    for (const auto& row : kRows)
        append_element(ctx.body, "  ", row.element, extract_between(page, row.label, 1, ">", "<", 1, 0, ctx.extract_error));
}

}  // namespace betpilot
