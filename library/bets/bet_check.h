// The judgement of bets: whether a bet of the request can be sent, why not,
// and what it costs. The vote submission encodes a batch only through
// judge_bet, and the bet check (betpilot_check_bets) reports what the same
// function found, so the two never disagree about a bet.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bets/bet_request.h"
#include "bets/runners.h"

namespace betpilot {

// Why a bet cannot be sent: the element of the request that is wrong and the
// reason in Japanese (Shift-JIS) and in English (ASCII). Values of the
// request are quoted as read.
struct BetFault {
    std::string element;  // "date", "course", "race", "kind", "how", "money", "buy", "multi", or "line"
    std::string japanese;
    std::string english;
    // True when the reason is one of the day (the outline's meetings,
    // scratched horses and sales) rather than of the request itself.
    bool of_the_day = false;
};

// One bet as judged.
struct JudgedBet {
    std::string entry;              // the slot text ("&NN=1..."), empty when the bet cannot be sent
    std::string type;               // the bet type code, when kind and how make one
    std::int64_t combinations = 0;  // the combinations (点数) it expands to; 0 when it cannot be sent
    std::int64_t money = 0;         // the money field read as an integer, in yen
    // The numbers of buy by group as written (bit n: number n); a bracket
    // formation's same-frame marks are not among them.
    std::array<std::uint32_t, 3> groups{};
    bool multi = false;             // a trifecta with MULTI
    std::optional<BetFault> fault;  // set exactly when entry is empty
};

// Judges one bet for slot 1..50 of its batch. runners: the race's runner
// count, 0 when not known (then no number is checked against the field and
// a bracket's same-frame pair counts as possible).
JudgedBet judge_bet(const BetItem& item, int slot, int runners);

// The days a vote can be placed for: the service's day and the weekday of
// each racecourse's meeting as the outline shows it. A meeting is on its
// weekday's first day from the service's day on (the service's day itself
// when its weekday is not shown).
struct SaleDays {
    std::string service_day;                   // "YYYYMMDD"; empty: not known, and no date is judged
    std::array<int, kCourses + 1> weekday{};   // per racecourse 1..10: 1 Sunday .. 7 Saturday, 0 none shown
    std::array<bool, kCourses + 1> meeting{};  // per racecourse: a meeting is shown
};

// Why a bet's date is not a day the outline offers for sale, or nothing:
// a bet at a racecourse holding a meeting must be dated that meeting's day,
// any other bet one of the days of the outline's meetings (the service's day
// when it shows none).
std::optional<BetFault> judge_date(const BetItem& item, const SaleDays& days);

// What the day's outline (the document of 110) says of one race.
struct OutlineRace {
    int runners = 0;
    enum class Sale { kOpen, kClosed, kBefore } sale = Sale::kOpen;
    std::string scratched;  // the cancel_no text: the scratched numbers run together
};
struct Outline {
    bool given = false;
    // The service's day the outline was read on ("YYYYMMDD"): the outline's
    // meetings lie on it or in the week after it. Empty (a 110 document
    // holds no date): dates are judged by their weekday alone.
    std::string today;
    // Whether racecourse c (1..10) holds a meeting, its day of week (1 =
    // Sunday .. 7, 0 unknown) and its races 1..12.
    std::array<bool, 11> meeting{};
    std::array<int, 11> weekday{};
    std::array<std::array<OutlineRace, 13>, 11> races{};
};
// The weekday a text names ("日" .. "土", the first found in that order):
// 1 Sunday .. 7 Saturday, 0 none.
int weekday_in(std::string_view text);

// The sale days of an outline's meetings, judged from its day `today`.
SaleDays sale_days(const Outline& day);

// Reads a 110 document (or any text holding its elements). Nothing when it
// holds no "<ipat" element.
std::optional<Outline> read_outline(std::string_view document);

// The horse numbers of a cancel_no text: the run of digits split into
// ascending numbers 1..runners; where that can be done in more than one way,
// the numbers that every way holds.
std::vector<int> scratched_horses(std::string_view text, int runners);

// The bet against the outline's day: the first reason of the day that the
// service would refuse it for, or nothing.
std::optional<BetFault> judge_against_day(const BetItem& item, const JudgedBet& judged, const Outline& day);

// The fault of request line number `line` (1, 2, ...) that the reader found
// malformed: no element of a bet, or a data element left open before it
// (a number past the last line: left open at the end).
BetFault malformed_line(const std::vector<std::string>& request_list, int line);

// The advice a person reads for a bet that cannot be sent (number: the
// bet's number in the request; batch: its batch), in Japanese followed by
// English in parentheses.
std::string bet_advice(int number, int batch, const BetFault& fault);

// The advice for a request without any bet.
constexpr char kNoBetAdvice[] = "リクエストに買い目がありません (the request holds no bet)";

// The result of checking a whole request.
struct RequestCheck {
    bool valid = false;   // every bet can be sent and there is at least one
    std::string summary;  // the result body's first part: the request and its batches
    std::string bets;     // its second part: one data record a bet
    std::string advice;   // the advice of the first bet that cannot be sent (empty when valid)
};
// Reads the request list as 310 and 320 read it and judges every bet, with
// the day's outline when given (day.given). Sends nothing.
RequestCheck check_request(const std::vector<std::string>& request_list, const Outline& day);

}  // namespace betpilot
