/*
 * Checks a request's bets before anything is sent and writes what it finds as XML-style text.
 * judge_bet parses one bet's course, race, date, kind, how, money and buy; it packs the buy into
 * three groups of number bits, counts its combinations with shape_of, and builds the slot entry
 * string. judge_date and judge_against_day then test a bet that judge_bet passed against the sale
 * days and per-race state that read_outline took from an outline document. check_request runs
 * these three in that order for each bet a BetReader yields, sorts bets into batches and slots,
 * and writes one data record per bet plus a check summary and per-batch records. At most one fault
 * is kept per bet, and the first fault of the whole request becomes its advice.
 */
#include "bets/bet_check.h"

#include <algorithm>
#include <bitset>
#include <functional>

#include "betpilot/bet_wire.h"
#include "betpilot/civil_date.h"
#include "betpilot/text.h"
#include "bets/bet_slots.h"
#include "call/result_document.h"

namespace betpilot {
namespace {

using Numbers = std::uint32_t;  // bit n: number n (1..18)

// Numbers uses bits 1 to 18 and never bit 0, so a horse or frame number is its own bit index.
constexpr int kMaxHorse = 18;
constexpr int kMaxFrame = 8;

int count(Numbers n) { return static_cast<int>(std::bitset<32>(n).count()); }
// Numbers outside 0..31 read as absent, so the shift is never given a count the type cannot take.
bool has(Numbers n, int number) { return number >= 0 && number < 32 && ((n >> number) & 1) != 0; }
// Scans from bit 1 up; returns 0 for an empty set, which no real number can be.
int lowest(Numbers n) {
    for (int i = 1; i < 32; ++i)
        if (has(n, i)) return i;
    return 0;
}
// Mirror of lowest: the top set bit from 31 down, or 0 when empty.
int highest(Numbers n) {
    for (int i = 31; i >= 1; --i)
        if (has(n, i)) return i;
    return 0;
}

// Binomial coefficient. Each step stays an exact integer because the running product over i+1
// consecutive terms is divisible by (i+1)!: choose(5, 2) goes 5, then 5*4/2 = 10. When n < k the
// loop still runs, but the final test returns 0.
std::int64_t choose(std::int64_t n, int k) {
    std::int64_t r = 1;
    for (int i = 0; i < k; ++i) r = r * (n - i) / (i + 1);
    return n < k ? 0 : r;
}

// True when text holds a full-width digit (０ to ９: 0x82 0x4F to 0x58).
bool has_full_width_digit(std::string_view text) {
    // Walks Shift_JIS text a character at a time: a lead byte also skips its trail byte, so a
    // trail byte is never mistaken for a lead. The bound i + 1 < size keeps the trail read inside
    // the text.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!is_sjis_lead(c)) continue;
        const unsigned char d = static_cast<unsigned char>(text[i + 1]);
        if (c == 0x82 && d >= 0x4F && d <= 0x58) return true;
        ++i;
    }
    return false;
}

// What a reason adds for a value written in full-width digits.
std::string full_width_ja(std::string_view text) {
    // Appended to a reason's text, so it is empty when the value holds no full-width digit.
    return has_full_width_digit(text) ? "。全角の数字です: 半角の 0〜9 で書いてください" : "";
}
std::string full_width_en(std::string_view text) {
    return has_full_width_digit(text) ? "; full-width digits: write them with 0 to 9" : "";
}

// q frames a value in Japanese corner brackets for the Japanese reason; qe frames it in double
// quotes for the English one.
std::string q(std::string_view v) { return "「" + std::string(v) + "」"; }
std::string qe(std::string_view v) { return "\"" + std::string(v) + "\""; }

// of_the_day marks a fault found from the day's outline; check_request writes such faults as
// refused_by service rather than library.
BetFault fault(const char* element, std::string japanese, std::string english, bool of_the_day = false) {
    return BetFault{element, std::move(japanese), std::move(english), of_the_day};
}

// Space-separated keywords of every known kind, listed in the unknown-kind message.
std::string known_kinds() {
    std::string s;
    for (const wire::BetKind& k : wire::bet_kinds()) s += (s.empty() ? "" : " ") + std::string(k.keyword);
    return s;
}

// A kind that picks one number takes only NORMAL. Any other kind lists every bet type whose
// kind_digit matches its digit.
std::string hows_of(const wire::BetKind& kind) {
    if (kind.picks == 1) return "NORMAL";
    std::string s;
    for (const wire::BetType& t : wire::bet_types())
        if (t.kind_digit == kind.digit) s += (s.empty() ? "" : " ") + std::string(t.how);
    return s;
}

// Horses are written with two digits (5 gives "05"). Frames are written with one digit, as they
// appear in a buy.
std::string two(int n) { return pad_decimal(n, 2); }
std::string number_text(int n, bool frames) { return frames ? std::to_string(n) : two(n); }

std::string course_ja(int c) { return std::string(wire::course_name(c)) + "（" + std::to_string(c) + "）"; }
std::string course_en(int c) { return std::string(wire::course_reading(c)) + " (" + std::to_string(c) + ")"; }

// Indexed 1 (Sunday) to 7 (Saturday). Entry 0 is empty and serves when there is no weekday, for
// example a date that did not parse.
const char* const kWeekdaysJa[] = {"", "日", "月", "火", "水", "木", "金", "土"};
const char* const kWeekdaysEn[] = {"", "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// The shape of the bet's buy for its bet type: the combinations, or why it
// makes none.
struct Shape {
    // When fault is set, combinations stays 0.
    std::optional<BetFault> fault;
    std::int64_t combinations = 0;
};

// Counts the combinations that buy's groups make under the bet type, or returns the fault that
// explains why they make none. Methods 0, 1 and 2 are normal, formation and box; any other method
// is handled as a wheel. For wheels, g[2] holds the partners.
Shape shape_of(const wire::BetType& type, const wire::BetKind& kind, const std::array<Numbers, 3>& g, bool multi,
               int runners, const std::string& buy) {
    // Frames are the kind with digit 3. In a frame bet the same frame may fill two places only
    // while that frame holds two runners, and an unknown field (runners <= 0) allows it.
    const bool frames = kind.digit == 3;
    const int k = kind.picks;
    auto same_frame_ok = [&](int f) { return frames && (runners <= 0 || wire::frame_runners(runners, f) >= 2); };
    // Every shape fault names the type and adds its written form and an example, so the caller
    // sees a correct buy beside the wrong one.
    auto wrong = [&](std::string ja, std::string en) {
        const std::string name = std::string(type.kind) + " " + type.how;
        const std::string form = wire::buy_form(type);
        return Shape{
            fault(
                "buy", q(buy) + ": " + ja + "（" + name + " は " + form + "、例 " + wire::buy_example(type) + "）",
                "buy " + qe(buy) + ": " + en + " (" + name + " is " + form + ", e.g. " + wire::buy_example(type) + ")"),
            0};
    };
    const std::string k_text = std::to_string(k);

    // A normal bet has exactly one number in each of its first k groups and none after them: with
    // k = 2, "01-02" gives g[0] = {1}, g[1] = {2}, g[2] = {}.
    if (type.method == 0) {
        for (int i = 0; i < 3; ++i)
            if (count(g[static_cast<std::size_t>(i)]) != (i < k ? 1 : 0))
                return wrong("通常の買い目は " + k_text + " つの組に番号を1つずつ書きます",
                             "a normal bet takes one number in each of its " + k_text + " groups");
        const int a = lowest(g[0]), b = lowest(g[1]), c = lowest(g[2]);
        int twice = 0;
        // The second pick repeating the first is refused unless same_frame_ok allows it. A third
        // pick equal to either earlier one is refused whatever the frames.
        if (k >= 2 && a == b && !same_frame_ok(a)) twice = a;
        if (k == 3 && (c == a || c == b)) twice = c;
        if (twice)
            return wrong("同じ番号 " + number_text(twice, frames) + " を2回選んでいます",
                         "number " + number_text(twice, frames) + " is chosen twice");
        return {std::nullopt, 1};
    }
    // A formation needs every one of its k groups filled, and a two-pick formation must leave
    // group 3 empty.
    if (type.method == 1) {
        if (g[0] == 0 || g[1] == 0 || (k == 3 && g[2] == 0))
            return wrong("フォーメーションは " + k_text + " つの組のどれにも番号が要ります",
                         "a formation needs numbers in each of its " + k_text + " groups");
        if (k == 2 && g[2] != 0)
            return wrong("この式別のフォーメーションは2つの組です", "a formation of this kind has two groups");
        std::int64_t n = 0;
        // Ordered pairs: every first number pairs with each second number other than itself. With
        // g[0] = {1,2} and g[1] = {1,2,3}, this gives 2 + 2 = 4.
        if (kind.ordered && k == 2) {
            for (int a = 1; a <= kMaxHorse; ++a)
                if (has(g[0], a)) n += count(g[1] & ~(Numbers{1} << a));
        } else if (kind.ordered) {
            for (int a = 1; a <= kMaxHorse; ++a)
                for (int b = 1; b <= kMaxHorse; ++b)
                    if (a != b && has(g[0], a) && has(g[1], b))
                        n += count(g[2] & ~(Numbers{1} << a) & ~(Numbers{1} << b));
        } else if (k == 2) {
            for (int x = 1; x <= kMaxHorse; ++x) {
                if (has(g[0], x) && has(g[1], x) && same_frame_ok(x)) ++n;
                for (int y = x + 1; y <= kMaxHorse; ++y)
                    if ((has(g[0], x) && has(g[1], y)) || (has(g[0], y) && has(g[1], x))) ++n;
            }
        } else {
            const Numbers all = g[0] | g[1] | g[2];
            for (int x = 1; x <= kMaxHorse; ++x) {
                if (!has(all, x)) continue;
                for (int y = x + 1; y <= kMaxHorse; ++y) {
                    if (!has(all, y)) continue;
                    for (int z = y + 1; z <= kMaxHorse; ++z) {
                        if (!has(all, z)) continue;
                        const int p[3] = {x, y, z};
                        static const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                                         {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
                        for (const auto& o : orders) {
                            if (has(g[0], p[o[0]]) && has(g[1], p[o[1]]) && has(g[2], p[o[2]])) {
                                ++n;
                                break;
                            }
                        }
                    }
                }
            }
        }
        // For example, an ordered formation "01-01" makes no combination.
        if (n == 0) return wrong("組み合わせが1つもできません", "it makes no combination");
        return {std::nullopt, n};
    }
    // A box is one group of at least k numbers. It counts C(n,k) unordered, or n(n-1) or
    // n(n-1)(n-2) ordered: a box of 4 for an ordered triple gives 24.
    if (type.method == 2) {
        if (g[1] != 0 || g[2] != 0)
            return wrong("ボックスは「-」のない1つの組です", "a box is one group, without \"-\"");
        const int n = count(g[0]);
        if (n < k)
            return wrong("ボックスには番号が " + k_text + " つ以上要ります",
                         "a box needs at least " + k_text + " numbers");
        if (!kind.ordered) return {std::nullopt, choose(n, k)};
        return {std::nullopt, k == 2 ? std::int64_t{n} * (n - 1) : std::int64_t{n} * (n - 1) * (n - 2)};
    }
    // Wheel partners are always in g[2]; judge_bet's step of 2 sends a single-axis wheel's "-"
    // straight from group 1 to group 3.
    const Numbers partners = g[2];
    const int m = count(partners);
    // Single-axis wheel: one axis in g[0], nothing in g[1], and at least k - 1 partners. The axis
    // may also be a partner only where same_frame_ok allows it.
    if (wire::single_axis_wheel(type.code)) {
        if (count(g[0]) != 1 || g[1] != 0) return wrong("流しの軸は1つです", "a wheel takes one axis");
        if (m < k - 1)
            return wrong("相手が " + std::to_string(k - 1) + " つ以上要ります",
                         "a wheel needs at least " + std::to_string(k - 1) + " partners");
        const int axis = lowest(g[0]);
        if (has(partners, axis) && !same_frame_ok(axis))
            return wrong("軸 " + number_text(axis, frames) + " が相手にも入っています",
                         "axis " + number_text(axis, frames) + " is also a partner");
        // The count is m for pairs and C(m,2) for unordered triples. An ordered triple is m(m-1),
        // times 3 with MULTI, because the axis then takes each of the three places: 4 partners
        // give 36.
        if (k == 2) return {std::nullopt, m};
        if (!kind.ordered) return {std::nullopt, choose(m, 2)};
        return {std::nullopt, std::int64_t{m} * (m - 1) * (multi ? 3 : 1)};
    }
    // Two-axis wheel: one distinct axis in each of g[0] and g[1], at least one partner, and no
    // partner equal to an axis. Each partner is one combination, or 6 (every order of three) with
    // MULTI.
    if (count(g[0]) != 1 || count(g[1]) != 1)
        return wrong("軸は2つ、はじめの2つの組に1つずつ書きます",
                     "a two-axis wheel takes one number in each of the first two groups");
    const int a = lowest(g[0]), b = lowest(g[1]);
    if (a == b) return wrong("同じ軸 " + two(a) + " を2回選んでいます", "the same axis " + two(a) + " twice");
    if (m < 1) return wrong("相手が要ります", "a wheel needs partners");
    if (has(partners, a) || has(partners, b)) {
        const int axis = has(partners, a) ? a : b;
        return wrong("軸 " + two(axis) + " が相手にも入っています", "axis " + two(axis) + " is also a partner");
    }
    return {std::nullopt, std::int64_t{m} * (multi ? 6 : 1)};
}

// The value of an element of a line ("<name ...>value</name>"), or nothing.
std::optional<std::string> element_value(std::string_view line, std::string_view tag) {
    // find_tag is read as a 1-based position with 0 for not found, hence the at - 1 below.
    const std::size_t at = find_tag(line, tag);
    if (at == 0) return std::nullopt;
    const std::string_view rest = line.substr(at - 1);
    const std::size_t open = rest.find('>');
    // The value runs from the first '>' after the tag to the next "</". With no '>' it is empty,
    // and with no "</" it is the rest of the line.
    if (open == std::string_view::npos) return std::string();
    const std::string_view value = rest.substr(open + 1);
    return std::string(value.substr(0, value.find("</")));
}

// Text of the request echoed into the document: markup characters written
// as references, so that the document stays well formed.
std::string xml_text(std::string_view v) {
    std::string out;
    for (char c : v) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

// Up to 60 bytes stay whole. Longer text is cut at the first character boundary at or past 60
// bytes, so a two-byte character is never split; the cut can reach 61.
std::string clipped(std::string_view line) {
    if (line.size() <= 60) return std::string(line);
    std::size_t cut = 0;
    while (cut < 60) cut += is_sjis_lead(static_cast<unsigned char>(line[cut])) ? 2 : 1;
    return std::string(line.substr(0, cut)) + "...";
}

}  // namespace

// Checks course, race, date, kind, how, money and then buy, in that order, and the first failure
// is the only fault returned. Kind, how and multi are upper-cased first, so matching ignores their
// case. Money is read before any check, so a refused bet still reports its amount.
JudgedBet judge_bet(const BetItem& raw, int slot, int runners) {
    JudgedBet j;
    BetItem item = raw;
    item.kind = sjis_upper(item.kind);
    item.how = sjis_upper(item.how);
    item.multi = sjis_upper(item.multi);
    j.money = to_int(item.money, 0);
    // Returns a copy of j as it stands, carrying money and whatever else was set before the
    // refusal.
    auto refuse = [&j](BetFault f) {
        j.fault = std::move(f);
        return j;
    };

    // An unreadable course becomes 0 and so fails the range test; race and money do the same.
    const int course = to_int(item.course, 0);
    if (course < 1 || course > 10)
        return refuse(
            fault("course",
                  "競馬場" + q(item.course) + "は 1（札幌）〜 10（小倉）の数字で書きます" + full_width_ja(item.course),
                  "racecourse " + qe(item.course) + " must be a number from 1 (Sapporo) to 10 (Kokura)" +
                      full_width_en(item.course)));
    const int race = to_int(item.race, 0);
    if (race < 1 || race > 12)
        return refuse(fault("race", "レース" + q(item.race) + "は 1〜12 の数字で書きます" + full_width_ja(item.race),
                            "race " + qe(item.race) + " must be a number from 1 to 12" + full_width_en(item.race)));
    const std::optional<BetDate> date = parse_bet_date(item.date);
    if (!date)
        return refuse(fault(
            "date",
            "日付" + q(item.date) + "は暦にある日ではありません（YYYYMMDD か YYYY/MM/DD）" + full_width_ja(item.date),
            "date " + qe(item.date) + " is no calendar day (write YYYYMMDD or YYYY/MM/DD)" + full_width_en(item.date)));
    const wire::BetKind* kind = wire::find_kind(item.kind);
    if (!kind)
        return refuse(fault("kind", "式別" + q(item.kind) + "はありません。式別は " + known_kinds() + " です",
                            "unknown kind " + qe(item.kind) + "; the kinds are " + known_kinds()));
    // The type code comes from kind and how together; a code with no bet type means this kind has
    // no such how.
    j.type = bet_type_code(item.kind, item.how);
    const wire::BetType* type = wire::find_bet_type(j.type);
    if (!type)
        return refuse(fault(
            "how", "式別 " + item.kind + " に方式" + q(item.how) + "はありません。方式は " + hows_of(*kind) + " です",
            "kind " + item.kind + " takes no how " + qe(item.how) + "; it takes " + hows_of(*kind)));
    // The message's cap of 6553500 is 65535 hundreds, the most that the entry's four hex digits
    // for money/100 can hold.
    if (!valid_stake(j.money))
        return refuse(fault(
            "money", "金額" + q(item.money) + "は 100円単位の正の数で、6553500円までです" + full_width_ja(item.money),
            "money " + qe(item.money) + " must be a positive multiple of 100 yen, at most 6553500" +
                full_width_en(item.money)));

    // The numbers of buy by group, walked as the slot's selection is made.
    const bool frames = kind->digit == 3;
    const std::size_t width = static_cast<std::size_t>(kind->width);
    // For a single-axis wheel, "-" advances two groups, so "01-0203" puts the axis in g[0] and the
    // partners 02 and 03 in g[2].
    const int step = wire::single_axis_wheel(j.type) ? 2 : 1;
    const int top = frames ? kMaxFrame : kMaxHorse;
    const char* const range_ja = frames ? "枠番は 1〜8" : "馬番は 01〜18";
    const char* const range_en = frames ? "frames are 1 to 8" : "horses are 01 to 18";
    std::array<Numbers, 3> g{};
    // Each run of digits up to the next '-' is checked once, when i first reaches it. A run of one
    // digit is taken as a number even where numbers are two digits wide, so a horse win may be
    // written "5". A longer run must be a whole multiple of the width: for horses "0102" passes
    // and "012" is refused.
    int group = 1;
    // One rule for the numbers of a group: a group of one digit is that
    // number (a win on 5, a quinella 1-2); any other group is read a number's
    // width at a time (0102 is 01 and 02), and must split so.
    std::size_t run_end = 0;
    for (std::size_t i = 0; i < item.buy.size();) {
        if (item.buy[i] == '-') {
            group += step;
            ++i;
            continue;
        }
        if (i >= run_end) {
            run_end = item.buy.find('-', i);
            if (run_end == std::string::npos) run_end = item.buy.size();
            const std::size_t run = run_end - i;
            if (run > 1 && run % width != 0)
                return refuse(fault("buy",
                                    "買い目" + q(item.buy) + "の" + q(item.buy.substr(i, run)) +
                                        "は番号に分けられません（" + range_ja + "、" + (frames ? "1桁" : "2桁") +
                                        "ずつ続けて書きます）" + full_width_ja(item.buy),
                                    "buy " + qe(item.buy) + ": " + qe(item.buy.substr(i, run)) +
                                        " does not split into numbers (" + range_en + ", written with " +
                                        (frames ? "one digit" : "two digits") + " each)" + full_width_en(item.buy)));
        }
        // A one-character run is read whole; otherwise the run is read one width at a time.
        const std::size_t take = run_end - i == 1 ? 1 : width;
        const std::string piece = item.buy.substr(i, take);
        const std::int32_t number = to_int(piece, -1);
        i += take;
        if (number < 0)
            return refuse(fault("buy",
                                "買い目" + q(item.buy) + "の" + q(piece) + "は番号ではありません（" + range_ja + "、" +
                                    (frames ? "1桁" : "2桁") + "で書きます）" + full_width_ja(item.buy),
                                "buy " + qe(item.buy) + ": " + qe(piece) + " is not a number (" + range_en +
                                    ", written with " + (frames ? "one digit" : "two digits") + ")" +
                                    full_width_en(item.buy)));
        if (number < 1 || number > top)
            return refuse(fault("buy", "買い目" + q(item.buy) + "の番号 " + piece + " は範囲外です（" + range_ja + "）",
                                "buy " + qe(item.buy) + ": number " + piece + " is out of range (" + range_en + ")"));
        // The group count is checked only when a number lands, so trailing '-' characters pass
        // here. For a wheel, "01-02-03" reaches group 5 at 03 and is refused.
        if (group > 3)
            return refuse(fault("buy", "買い目" + q(item.buy) + "は「-」で区切った組が多すぎます",
                                "buy " + qe(item.buy) + " has more groups (\"-\") than a bet can take"));
        Numbers& in = g[static_cast<std::size_t>(group - 1)];
        // Repeats are refused within a group only; the same number in different groups is left to
        // shape_of.
        if (has(in, number))
            return refuse(fault("buy", "買い目" + q(item.buy) + "で番号 " + piece + " が同じ組に2回あります",
                                "buy " + qe(item.buy) + " repeats number " + piece + " within one group"));
        in |= Numbers{1} << number;
    }
    j.groups = g;
    // MULTI counts only for kind digit 8 and is ignored on any other kind; there it must also sit
    // on a wheel (method 3 or more).
    const bool multi = kind->digit == 8 && item.multi == "MULTI";
    j.multi = multi;
    if (multi && type->method < 3)
        return refuse(fault("multi", "マルチは3連単の流し（WHEEL1〜WHEEL23）にだけ付けられます",
                            "MULTI goes with a trifecta wheel only (WHEEL1 to WHEEL23)"));
    // With a known field, the highest number in any group must lie within it; frames are capped at
    // 8. In a 12-runner race, horse 13 is refused.
    if (runners > 0) {
        const int field = frames ? std::min(kMaxFrame, runners) : runners;
        const int beyond = highest(g[0] | g[1] | g[2]);
        if (beyond > field)
            return refuse(fault("buy",
                                "買い目" + q(item.buy) + "の番号 " + number_text(beyond, frames) + " は出走頭数 " +
                                    std::to_string(runners) + " 頭のレースにありません",
                                "buy " + qe(item.buy) + ": number " + number_text(beyond, frames) +
                                    " is beyond the race's " + std::to_string(runners) + " runners"));
    }
    Shape shape = shape_of(*type, *kind, g, multi, runners, item.buy);
    if (shape.fault) return refuse(std::move(*shape.fault));
    j.combinations = shape.combinations;

    // The slot's selection: the groups, a bracket formation's frames of two
    // or more runners in group 3, a trifecta's multi flag at position 54.
    std::bitset<57> on;
    for (int gi = 0; gi < 3; ++gi)
        for (int n = 1; n <= kMaxHorse; ++n)
            if (has(g[static_cast<std::size_t>(gi)], n)) on.set(static_cast<std::size_t>(18 * gi + n));
    // For type 13, a frame named in group 1 or 2 that holds at least two runners is also set at
    // its group-3 position.
    if (j.type == "13")
        for (int n = 1; n <= kMaxFrame; ++n)
            if ((has(g[0], n) || has(g[1], n)) && wire::frame_runners(runners, n) >= 2)
                on.set(static_cast<std::size_t>(36 + n));
    if (multi) on.set(54);
    // Fourteen hex digits cover bits 1 to 56. Digit d takes bits 4d-3 to 4d, with the first as its
    // 8s place: bits 1 and 4 give 8|1 = 9.
    std::string mask;
    for (int d = 1; d <= 14; ++d) {
        int digit = 0;
        for (int b = 0; b < 4; ++b)
            if (on.test(static_cast<std::size_t>(4 * d - 3 + b))) digit |= 8 >> b;
        mask += "0123456789ABCDEF"[digit];
    }
    // Entry layout: "&", the slot in two digits, "=1", slot - 1 in three digits, then course and
    // race as one hex digit each (10 gives A, 12 gives C), the weekday, the type, the mask, and
    // money/100 in four hex digits (1000 yen gives 000A).
    j.entry = "&" + pad_decimal(slot, 2) + "=1" + pad_decimal(slot - 1, 3) + pad_hex(course, 1) + pad_hex(race, 1) +
              std::to_string(date->weekday()) + j.type + mask + pad_hex(j.money / 100, 4);
    return j;
}

namespace {

// Only an eight-character YYYYMMDD is accepted; anything else gives -1, which judge_date reads as
// no service day.
std::int64_t day_number(const std::string& yyyymmdd) {
    if (yyyymmdd.size() != 8) return -1;
    const std::optional<BetDate> d = parse_bet_date(yyyymmdd);
    return d ? civil::days_from_civil(d->year, d->month, d->day) : -1;
}

std::string slashed_date(std::int64_t day) {
    const civil::Date d = civil::civil_from_days(day);
    return std::to_string(d.year) + "/" + two(d.month) + "/" + two(d.day);
}

}  // namespace

// Returns no fault when the service day, the bet's date or its course cannot be read, since there
// is nothing to compare. The days offered are the bet's course's meeting day if that course meets;
// otherwise the meeting day of every course that meets; otherwise today alone.
std::optional<BetFault> judge_date(const BetItem& item, const SaleDays& days) {
    const std::int64_t today = day_number(days.service_day);
    const std::optional<BetDate> date = parse_bet_date(item.date);
    const int c = to_int(item.course, 0);
    if (today < 0 || !date || c < 1 || c > kCourses) return std::nullopt;
    const std::int64_t asked = civil::days_from_civil(date->year, date->month, date->day);
    auto meeting_day = [&](int course) {
        const int w = days.weekday[static_cast<std::size_t>(course)];
        // The next day from today (today included) that falls on weekday w; w of 0 means today.
        // With today a Friday (6) and w = 1 (Sunday), (1 - 6 + 7) % 7 = 2, which gives Sunday.
        return w > 0 ? today + (w - civil::weekday_of(today) + 7) % 7 : today;
    };
    std::vector<std::int64_t> offered;
    if (days.meeting[static_cast<std::size_t>(c)]) {
        offered.push_back(meeting_day(c));
    } else {
        for (int k = 1; k <= kCourses; ++k)
            if (days.meeting[static_cast<std::size_t>(k)]) offered.push_back(meeting_day(k));
        if (offered.empty()) offered.push_back(today);
    }
    // Sorted and made unique, so the refusal lists each offered date once and in order.
    std::sort(offered.begin(), offered.end());
    offered.erase(std::unique(offered.begin(), offered.end()), offered.end());
    if (std::find(offered.begin(), offered.end(), asked) != offered.end()) return std::nullopt;
    std::string ja, en;
    for (std::int64_t d : offered) {
        const int w = civil::weekday_of(d);
        ja += (ja.empty() ? "" : "、") + slashed_date(d) + "（" + kWeekdaysJa[w] + "）";
        en += (en.empty() ? "" : ", ") + slashed_date(d) + " (" + kWeekdaysEn[w] + ")";
    }
    // The course is named in the message only when the offered days are its own.
    const bool at_course = days.meeting[static_cast<std::size_t>(c)];
    return fault("date",
                 "日付 " + item.date + " の発売はありません。開催要項の" + (at_course ? course_ja(c) + " の" : "") +
                     "発売日は " + ja + " です",
                 "date " + item.date + " is not on sale: the outline offers " +
                     (at_course ? "the meeting at " + course_en(c) + " on " : "") + en);
}

// Returns the first weekday character found in text, trying Sunday (1) through Saturday (7), or 0
// when none is found.
int weekday_in(std::string_view text) {
    for (int d = 1; d <= 7; ++d)
        if (find_text(text, kWeekdaysJa[d]) > 0) return d;
    return 0;
}

// Copies the per-course weekday and meeting flags, indexed 1 to kCourses; entry 0 is left at its
// default.
SaleDays sale_days(const Outline& day) {
    SaleDays days;
    days.service_day = day.today;
    for (std::size_t c = 1; c <= kCourses; ++c) {
        days.weekday[c] = day.weekday[c];
        days.meeting[c] = day.meeting[c];
    }
    return days;
}

// Gives nothing when the document has no <ipat tag. Otherwise each tag is put on its own line, and
// course and race are carried from line to line as state. A <data line clears both, so day, race
// and race details apply only after their course (and race) have appeared in the same record. A
// course or race outside its range disables the lines that follow until the next one is seen.
std::optional<Outline> read_outline(std::string_view document) {
    if (find_tag(document, "<ipat") == 0) return std::nullopt;
    Outline day;
    day.given = true;
    int course = 0, race = 0;
    const std::vector<std::string> lines = split_lines(replace_all(document, "><", ">\n<"));
    for (const std::string& line : lines) {
        if (find_tag(line, "<data") > 0) {
            course = 0;
            race = 0;
        }
        if (auto v = element_value(line, "<course")) {
            const int c = to_int(remove_spaces(*v), 0);
            course = c >= 1 && c <= 10 ? c : 0;
            if (course) day.meeting[static_cast<std::size_t>(course)] = true;
        }
        if (!course) continue;
        const std::size_t c = static_cast<std::size_t>(course);
        if (auto v = element_value(line, "<day")) day.weekday[c] = weekday_in(*v);
        if (std::size_t at = find_tag(line, "<race"); at > 0) {
            int error = 0;
            const int r = to_int(extract(line.substr(at - 1), after("no=").from("\"").to("\""), error), 0);
            race = r >= 1 && r <= 12 ? r : 0;
        }
        if (!race) continue;
        OutlineRace& r = day.races[c][static_cast<std::size_t>(race)];
        if (auto v = element_value(line, "<run_num")) r.runners = to_int(remove_spaces(*v), 0);
        // A sale status containing 締切 is read as closed and one containing 発売前 as not yet on sale;
        // any other text counts as open.
        if (auto v = element_value(line, "<sale_stat")) {
            if (find_text(*v, "締切") > 0)
                r.sale = OutlineRace::Sale::kClosed;
            else if (find_text(*v, "発売前") > 0)
                r.sale = OutlineRace::Sale::kBefore;
            else
                r.sale = OutlineRace::Sale::kOpen;
        }
        if (auto v = element_value(line, "<cancel_no")) r.scratched = *v;
    }
    return day;
}

// The scratched text may run numbers together, so every way of splitting each digit run into
// strictly ascending numbers from 1 to top (one or two digits, no leading zero) is tried. Only
// numbers found in every split are returned. "1213" splits as [1,2,13] or [12,13], so only 13 is
// returned. With no valid split, the result is empty.
std::vector<int> scratched_horses(std::string_view text, int runners) {
    const int top = runners > 0 ? runners : kMaxHorse;
    std::vector<std::vector<int>> ways;
    std::vector<int> way;
    // Each way splits every run of digits into ascending numbers 1..top.
    std::function<void(std::size_t, int)> split = [&](std::size_t i, int last) {
        // Stops collecting once more than 64 splits are held, which bounds the search.
        if (ways.size() > 64) return;
        while (i < text.size() && (text[i] < '0' || text[i] > '9')) ++i;
        if (i >= text.size()) {
            ways.push_back(way);
            return;
        }
        for (std::size_t len = 1; len <= 2 && i + len <= text.size(); ++len) {
            const std::string_view piece = text.substr(i, len);
            if (piece[0] == '0' || (len == 2 && (piece[1] < '0' || piece[1] > '9'))) continue;
            const int n = to_int(piece, 0);
            if (n <= last || n > top) continue;
            way.push_back(n);
            split(i + len, n);
            way.pop_back();
        }
    };
    split(0, 0);
    if (ways.empty()) return {};
    std::vector<int> common;
    for (int n : ways[0]) {
        bool everywhere = true;
        for (const std::vector<int>& w : ways) everywhere = everywhere && std::count(w.begin(), w.end(), n) > 0;
        if (everywhere) common.push_back(n);
    }
    return common;
}

// Judges only a bet that judge_bet passed, only with an outline, and only with course and race in
// range. It checks, in order, that the course meets, that the race has runners, the weekday, the
// sale status, and then scratched picks. Every fault it returns is marked of_the_day.
std::optional<BetFault> judge_against_day(const BetItem& item, const JudgedBet& judged, const Outline& day) {
    const int c = to_int(item.course, 0), r = to_int(item.race, 0);
    if (!day.given || judged.fault || c < 1 || c > 10 || r < 1 || r > 12) return std::nullopt;
    const std::size_t ci = static_cast<std::size_t>(c);
    const std::string race_ja = std::string(wire::course_name(c)) + " " + std::to_string(r) + "R";
    const std::string race_en = "race " + std::to_string(r) + " at " + wire::course_reading(c);
    if (!day.meeting[ci])
        return fault("course", "開催要項に " + course_ja(c) + " の開催がありません",
                     "the outline holds no meeting at " + course_en(c), true);
    const OutlineRace& race = day.races[ci][static_cast<std::size_t>(r)];
    if (race.runners <= 0)
        return fault("race", "開催要項に " + race_ja + " の出走頭数がありません（行われないレースです）",
                     "the outline shows no runners for " + race_en + " (no such race)", true);
    const std::optional<BetDate> date = parse_bet_date(item.date);
    const int weekday = date ? date->weekday() : 0;
    if (day.weekday[ci] && weekday != day.weekday[ci])
        return fault("date",
                     "日付 " + item.date + " は" + kWeekdaysJa[weekday] + "曜日ですが、" + course_ja(c) + " の開催は" +
                         kWeekdaysJa[day.weekday[ci]] + "曜日です",
                     "date " + item.date + " is a " + kWeekdaysEn[weekday] + "; the meeting at " + course_en(c) +
                         " is on a " + kWeekdaysEn[day.weekday[ci]],
                     true);
    if (race.sale == OutlineRace::Sale::kClosed)
        return fault("race", race_ja + " の発売は締め切られています", "the sales of " + race_en + " have closed", true);
    if (race.sale == OutlineRace::Sale::kBefore)
        return fault("race", race_ja + " はまだ発売されていません", "the sales of " + race_en + " have not begun",
                     true);
    const std::vector<int> out = scratched_horses(race.scratched, race.runners);
    if (out.empty()) return std::nullopt;
    // A two-character type whose second character is 3 is treated as a frame bet.
    const bool frames = judged.type.size() == 2 && judged.type[1] == '3';
    // A horse 18 in group 3 of a MULTI bet is not counted as chosen when the race has fewer than
    // 18 runners.
    auto chosen = [&](int n) {
        for (std::size_t gi = 0; gi < 3; ++gi)
            if (has(judged.groups[gi], n) && !(judged.multi && gi == 2 && n == 18 && race.runners < 18)) return true;
        return false;
    };
    if (!frames) {
        for (int h : out)
            if (chosen(h))
                return fault("buy", "馬番 " + two(h) + " は取消です（" + race_ja + "）",
                             "horse " + two(h) + " is scratched (" + race_en + ")", true);
        return std::nullopt;
    }
    // Horses are numbered on through the frames in order, frame_runners giving each frame's size.
    // A frame is refused only when it has horses and every one of them is scratched.
    int first = 1;
    for (int f = 1; f <= kMaxFrame; ++f) {
        const int size = wire::frame_runners(race.runners, f);
        bool all_out = size > 0;
        for (int h = first; h < first + size; ++h) all_out = all_out && std::count(out.begin(), out.end(), h) > 0;
        first += size;
        if (all_out && chosen(f))
            return fault("buy", "枠 " + std::to_string(f) + " の馬はすべて取消です（" + race_ja + "）",
                         "every horse of frame " + std::to_string(f) + " is scratched (" + race_en + ")", true);
    }
    return std::nullopt;
}

// line is 1-based. A line past the end, or one holding <data in any case, means an earlier <data
// was never closed. Otherwise, a request whose first line does not mention xml is read as
// comma-separated, and the field count is commas + 1 ("a,b,c" is 3).
BetFault malformed_line(const std::vector<std::string>& request_list, int line) {
    const std::string at = std::to_string(line);
    const bool past_end = line < 1 || line > static_cast<int>(request_list.size());
    const std::string text = past_end ? std::string() : request_list[static_cast<std::size_t>(line - 1)];
    if (past_end || find_tag(sjis_lower(text), "<data") > 0)
        return fault("line", "リクエストの " + at + " 行目: その前の <data> が </data> で閉じられていません",
                     "line " + at + " of the request: a <data> before it is not closed by </data>");
    const bool xml_form = !request_list.empty() && contains_nocase(request_list[0], "xml");
    if (!xml_form) {
        const std::string fields = std::to_string(std::count(text.begin(), text.end(), ',') + 1);
        return fault("line",
                     "リクエストの " + at + " 行目に項目が " + fields +
                         " 個あります。1件の買い目は8項目で、1行に1件です（複数の買い目を1行に書かないでください）",
                     "line " + at + " of the request holds " + fields +
                         " fields: a bet is eight fields, one bet a line (several bets are written on one line)");
    }
    return fault("line", "リクエストの " + at + " 行目" + q(clipped(text)) + "は買い目の要素ではありません",
                 "line " + at + " of the request is no element of a bet: " + qe(clipped(text)));
}

// A line fault already names its line, so it takes no bet and batch prefix.
std::string bet_advice(int number, int batch, const BetFault& f) {
    if (f.element == "line") return f.japanese + " (" + f.english + ")";
    const std::string n = std::to_string(number), b = std::to_string(batch);
    return "買い目 " + n + "（バッチ " + b + "）の " + f.element + ": " + f.japanese + " (bet " + n + ", batch " + b +
           ", " + f.element + ": " + f.english + ")";
}

// Bets are numbered from 1, and number n falls in batch (n-1)/kBatchSize + 1 at slot
// (n-1)%kBatchSize + 1, so number kBatchSize + 1 opens batch 2 at slot 1. Only the first fault met
// becomes the advice.
RequestCheck check_request(const std::vector<std::string>& request_list, const Outline& day) {
    RequestCheck out;
    std::string& bets = out.bets;
    struct Batch {
        int bets = 0, refused = 0;
        std::int64_t combinations = 0, total = 0, refused_money = 0;
        bool valid = true;
    };
    std::vector<Batch> batches;
    int count_bets = 0, invalid = 0;
    std::int64_t combinations = 0, money = 0, refused_money = 0;
    std::optional<BetFault> line_fault;
    int line_no = 0;

    // A capacity guess per request line; the output does not depend on it.
    bets.reserve(request_list.size() * 320);
    BetReader reader(request_list);
    BetItem item;
    int number = 0;
    for (;;) {
        const BetReader::Step step = reader.next(&item, &number);
        if (step == BetReader::Step::kEnd) break;
        if (step == BetReader::Step::kMalformed) {
            line_no = reader.line();
            line_fault = malformed_line(request_list, line_no);
            if (out.advice.empty()) out.advice = bet_advice(0, 0, *line_fault);
            // The batch the reading stopped in is refused whole (a request
            // with no bet at all has none).
            if (count_bets > 0) {
                // Worked out from the bets read so far: the batch the next bet would fall in. When
                // count_bets is a multiple of kBatchSize, this adds a new, empty batch marked
                // invalid.
                const std::size_t b = static_cast<std::size_t>(count_bets / kBatchSize + 1);
                if (batches.size() < b) batches.resize(b);
                batches[b - 1].valid = false;
            }
            break;
        }
        ++count_bets;
        const int batch = (number - 1) / kBatchSize + 1;
        const int slot = (number - 1) % kBatchSize + 1;
        if (static_cast<int>(batches.size()) < batch) batches.resize(static_cast<std::size_t>(batch));
        Batch& b = batches[static_cast<std::size_t>(batch - 1)];
        const int c = to_int(item.course, 0), r = to_int(item.race, 0);
        // The field is known only from an outline with course and race in range; 0 makes judge_bet
        // skip its field checks.
        const int runners = day.given && c >= 1 && c <= 10 && r >= 1 && r <= 12
                                ? day.races[static_cast<std::size_t>(c)][static_cast<std::size_t>(r)].runners
                                : 0;
        const JudgedBet judged = judge_bet(item, slot, runners);
        std::optional<BetFault> f = judged.fault;
        // A date that is not on sale the library refuses itself, as 310 and 320 do.
        if (!f && day.given) f = judge_date(item, sale_days(day));
        // judge_against_day returns nothing for a bet judge_bet refused, so each bet carries at
        // most one fault.
        if (!f) f = judge_against_day(item, judged, day);
        ++b.bets;
        append_record_start(bets, 1, "data", number);
        append_element(bets, 2, "valid", f ? "0" : "1");
        append_element(bets, 2, "batch", std::to_string(batch));
        append_element(bets, 2, "slot", std::to_string(slot));
        append_element(bets, 2, "kind", xml_text(sjis_upper(item.kind)));
        append_element(bets, 2, "how", xml_text(sjis_upper(item.how)));
        // Written even for a refused bet, with whatever type judge_bet had reached.
        append_element(bets, 2, "type", judged.type);
        if (f) {
            // Kept apart from what can be sent.
            ++invalid;
            ++b.refused;
            b.refused_money += judged.money;
            refused_money += judged.money;
            b.valid = false;
            append_element(bets, 2, "combinations", "0");
            append_element(bets, 2, "money", std::to_string(judged.money));
            append_element(bets, 2, "element", f->element);
            append_element(bets, 2, "reason", xml_text(f->japanese));
            append_element(bets, 2, "reason_en", xml_text(f->english));
            // The library refuses what it can see in the request; the day's
            // reasons only the service sees when it is sent.
            append_element(bets, 2, "refused_by", f->of_the_day ? "service" : "library");
            if (out.advice.empty()) out.advice = bet_advice(number, batch, *f);
        } else {
            b.combinations += judged.combinations;
            b.total += judged.money;
            combinations += judged.combinations;
            money += judged.money;
            append_element(bets, 2, "combinations", std::to_string(judged.combinations));
            append_element(bets, 2, "money", std::to_string(judged.money));
        }
        append_record_end(bets, 1, "data");
    }

    // kNoBetAdvice is used only when nothing else has already explained the empty request.
    if (count_bets == 0 && !line_fault && out.advice.empty()) out.advice = kNoBetAdvice;
    // Valid needs at least one bet, no refused bet and no malformed line.
    out.valid = count_bets > 0 && invalid == 0 && !line_fault;
    std::string& body = out.summary;
    body += "  <check>\r\n";
    append_element(body, 2, "valid", out.valid ? "1" : "0");
    append_element(body, 2, "outline", day.given ? "1" : "0");
    append_element(body, 2, "bets", std::to_string(count_bets));
    append_element(body, 2, "invalid", std::to_string(invalid));
    append_element(body, 2, "combinations", std::to_string(combinations));
    append_element(body, 2, "money", std::to_string(money));
    append_element(body, 2, "refused_money", std::to_string(refused_money));
    append_element(body, 2, "batches", std::to_string(batches.size()));
    if (line_fault) {
        append_element(body, 2, "line", std::to_string(line_no));
        append_element(body, 2, "reason", xml_text(line_fault->japanese));
        append_element(body, 2, "reason_en", xml_text(line_fault->english));
    }
    // Advice is written only when the request is not valid.
    if (!out.valid) append_element(body, 2, "advice", xml_text(out.advice));
    append_record_end(body, 1, "check");
    // Batches are numbered from 1. Because they are grown by resize, a batch that no bet number
    // reached still appears, with zero counts.
    for (std::size_t i = 0; i < batches.size(); ++i) {
        append_record_start(body, 1, "batch", static_cast<int>(i + 1));
        append_element(body, 2, "bets", std::to_string(batches[i].bets));
        append_element(body, 2, "combinations", std::to_string(batches[i].combinations));
        append_element(body, 2, "total", std::to_string(batches[i].total));
        append_element(body, 2, "refused", std::to_string(batches[i].refused));
        append_element(body, 2, "refused_money", std::to_string(batches[i].refused_money));
        append_element(body, 2, "valid", batches[i].valid ? "1" : "0");
        append_record_end(body, 1, "batch");
    }
    return out;
}

}  // namespace betpilot
