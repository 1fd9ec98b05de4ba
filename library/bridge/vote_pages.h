// Readers of the pages that show votes: a receipt's vote contents, the list
// of the day's receipts and the acceptance page of a vote execution.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace betpilot {

// One bet line of a vote-contents page, as the page shows it.
struct VoteRecord {
    std::string course;  // racecourse name
    std::string day;     // the day in parentheses after it
    std::string race;    // for example "11R"
    std::string kind;    // the bet type's name, six bytes
    std::string how;     // the way of betting
    std::string buy;     // the selections, lines joined by a full-width minus
    std::string money;
    std::string hit;
};

// One receipt: its header and at most 50 bet lines.
struct VoteContents {
    std::string no;
    std::string time;
    std::string buy_money;
    std::string refund_money;
    std::vector<VoteRecord> records;
};

VoteContents read_vote_contents(std::string_view page);

// The XML lines of one receipt read from a vote-contents page: the four
// header elements, then one data record per bet line.
std::string parse_vote_contents(std::string_view page);

// The receipts of a receipt-number page, in page order: for the n-th "Ub["
// the first four characters of the next quoted value. The list ends at the
// first marker without a value.
std::vector<std::string> read_receipt_list(std::string_view page);

// The receipt number an acceptance page shows: the digits that follow
// "受付番号" with nothing but markup, white space, "&nbsp;" and colons
// (full-width or not) between, as in "受付番号：0001&nbsp;" and in a table
// row "<TH>受付番号</TH><TD>0001</TD>". Empty when the page shows none.
std::string accepted_receipt_number(std::string_view page);

}  // namespace betpilot
