#include "bridge/vote_pages.h"

#include "betpilot/text.h"
#include "call/result_document.h"

namespace betpilot {
namespace {

// The first `count` bytes of text, or all of it when it is shorter.
std::string_view first_bytes(std::string_view text, std::size_t count) { return text.substr(0, count); }

// The bet lines of one vote-contents page: the row labelled "(k)" for k = 1..50.
void read_bet_rows(std::string_view page, int& err, std::vector<VoteRecord>& out) {
    for (int k = 1; k <= 50; ++k) {
        const std::string label = ">(" + std::to_string(k) + ")<";
        std::string row;
        if (find_text(page, label) > 0) row = extract(page, after(label).from("<TD>").to("</TR>").as_is(), err);
        if (row.empty()) break;

        VoteRecord r;
        r.course = extract(row, after("<NOBR>").to("("), err);
        r.day = extract(row, after("<NOBR>").from("(").to(")"), err);
        r.race = extract(row, after("<NOBR>", 2).to("<"), err);
        const std::string third = extract(row, after("<NOBR>", 3).to("<").as_is(), err);
        const std::string buy = extract(row, after("align=left").from(">").to("</NOBR").as_is(), err);
        r.money = extract(row, after("<NOBR>", 5).to("<"), err);
        r.hit = extract(row, after("<NOBR>", 6).to("<"), err);

        // The third cell is the bet type in six bytes, two bytes of space,
        // then the way of betting.
        r.kind = std::string(first_bytes(third, 6));
        r.how = third.size() > 8 ? third.substr(8) : std::string();
        r.buy = strip_tags(replace_all(buy, "<BR><NOBR>", "－"));
        out.push_back(std::move(r));
    }
}

}  // namespace

VoteContents read_vote_contents(std::string_view page) {
    int err = 0;  // this page's own slot: one receipt's misreading never empties the next
    VoteContents v;
    v.no = extract(page, after("受付番号").from("：").to("&"), err);
    v.time = extract(page, after("受付時刻").from("：").to("&"), err);
    v.buy_money = extract(page, after("購入金額").from(";").to("&"), err);
    v.refund_money = extract(page, after("払戻金額").from(";").to(" "), err);
    read_bet_rows(page, err, v.records);
    return v;
}

std::string parse_vote_contents(std::string_view page) {
    const VoteContents v = read_vote_contents(page);
    std::string out;
    append_element(out, 1, "no", v.no);
    append_element(out, 1, "time", v.time);
    append_element(out, 1, "buy_money", v.buy_money);
    append_element(out, 1, "refund_money", v.refund_money);
    int k = 0;
    for (const VoteRecord& r : v.records) {
        append_record_start(out, 1, "data", ++k);
        append_element(out, 2, "no", std::to_string(k));
        append_element(out, 2, "course", r.course);
        append_element(out, 2, "day", r.day);
        append_element(out, 2, "race", r.race);
        append_element(out, 2, "kind", r.kind);
        append_element(out, 2, "how", r.how);
        append_element(out, 2, "buy", r.buy);
        append_element(out, 2, "money", r.money);
        append_element(out, 2, "hit", r.hit);
        append_record_end(out, 1, "data");
    }
    return out;
}

std::vector<std::string> read_receipt_list(std::string_view page) {
    // Every receipt is a script line Ub[i] = "number,time,...": the number is
    // the first four characters of the quoted value.
    std::vector<std::string> receipts;
    // One pass: the rest of the page after each marker is searched for the
    // next, which reads what skipping n markers from the top would read.
    std::string_view rest = page;
    for (std::size_t p; (p = find_text(rest, "Ub[")) > 0; rest.remove_prefix(p - 1 + 3)) {
        int err = 0;
        std::string value = extract(rest, after("Ub[").from("\"").to("\""), err);
        if (value.empty()) break;
        receipts.emplace_back(first_bytes(value, 4));
    }
    return receipts;
}

std::string accepted_receipt_number(std::string_view page) {
    const std::size_t found = find_text(page, "受付番号");
    if (found == 0) return "";
    std::string_view rest = page.substr(found - 1 + std::string_view("受付番号").size());
    for (;;) {
        if (rest.empty()) return "";
        if (rest[0] == '<') {
            const std::size_t close = rest.find('>');
            if (close == std::string_view::npos) return "";
            rest.remove_prefix(close + 1);
        } else if (rest.substr(0, 6) == "&nbsp;") {
            rest.remove_prefix(6);
        } else if (rest.substr(0, 2) == "：") {
            rest.remove_prefix(2);
        } else if (rest[0] == ':' || rest[0] == ' ' || rest[0] == '\t' || rest[0] == '\r' || rest[0] == '\n') {
            rest.remove_prefix(1);
        } else {
            break;
        }
    }
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    return std::string(rest.substr(0, digits));
}

}  // namespace betpilot
