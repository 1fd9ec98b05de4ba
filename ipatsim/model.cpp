/*
 * Holds the day model: calendar arithmetic on Date through the civil-date library, lookups of
 * meetings, races and accounts, an account's running purchase and refund sums, number texts, and
 * the two ways a World is built. default_world assembles a fixed three-meeting day in code.
 * world_from_json reads the data file, checks each value as it goes, and turns every JSON library
 * error into the same std::runtime_error that bad throws. Texts shown on pages are kept as
 * Shift-JIS: UTF-8 from the data file is converted when read, and this file's own literals are
 * used as they stand.
 */
#include "model.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "betpilot/civil_date.h"
#include "sjis.h"

namespace ipatsim {

// ---------------------------------------------------------------- dates

namespace {

// Converts between a date and the library's day count, so weekday, previous and parse all share
// one arithmetic.
long days_from_civil(int y, int m, int d) { return static_cast<long>(betpilot::civil::days_from_civil(y, m, d)); }

// Narrows the library's year to int; month and day are taken over as they are.
Date civil_from_days(long z) {
    const betpilot::civil::Date c = betpilot::civil::civil_from_days(z);
    return Date{static_cast<int>(c.year), c.month, c.day};
}

}  // namespace

// The weekday is weekday_of applied to the day number; the default date, 2009-03-29, is a Sunday.
int Date::weekday() const { return betpilot::civil::weekday_of(days_from_civil(year, month, day)); }

// Goes through the day number, so stepping back crosses month and year boundaries: the day before
// 2009-03-01 comes out as 2009-02-28.
Date Date::previous() const { return civil_from_days(days_from_civil(year, month, day) - 1); }

// Both formats are zero-padded: the default date prints as 2009-03-29 here and as 2009/03/29 from
// slashed.
std::string Date::iso() const {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    return buf;
}

std::string Date::slashed() const {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", year, month, day);
    return buf;
}

std::optional<Date> Date::parse(std::string_view text) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    const std::string str(text);
    // sscanf returns 4 when any character follows the day, so only exactly three conversions with
    // nothing after them pass; "2009-03-29x" is refused. The widths stop each field at four, two
    // and two digits.
    if (std::sscanf(str.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3) return std::nullopt;
    const Date date{y, m, d};
    // Round-tripping through the day count refuses any date that does not come back as the same
    // year, month and day, such as a day past the end of its month; the month range is checked
    // explicitly as well.
    const Date back = civil_from_days(days_from_civil(y, m, d));
    if (m < 1 || m > 12 || d < 1 || back.year != y || back.month != m || back.day != d) return std::nullopt;
    return date;
}

std::string weekday_kanji(int weekday) {
    static const char* const names[] = {"日", "月", "火", "水", "木", "金", "土"};
    // Only 1..7 index the table; any other value gives an empty string instead of reading outside
    // it.
    if (weekday < 1 || weekday > 7) return "";
    return names[weekday - 1];
}

// ---------------------------------------------------------------- courses

const Race* Meeting::race(int number) const {
    // Races are numbered from 1 but stored from index 0; 0 or a number above the race count gives
    // nullptr, which menu_page shows as a dash.
    if (number < 1 || number > static_cast<int>(races.size())) return nullptr;
    return &races[static_cast<size_t>(number - 1)];
}

// ---------------------------------------------------------------- bet types

std::string kind_label(int kind_digit) {
    std::string name = betpilot::wire::kind_name(kind_digit);
    // A two-character Shift-JIS name is four bytes, so one full-width space of two bytes pads it
    // to six; empty names and names of six bytes or more are returned unchanged.
    if (!name.empty() && name.size() < 6) name += "　";  // two-character names take a full-width space
    return name;
}

std::string method_label(const BetType& type) { return betpilot::wire::method_name(type); }

// ---------------------------------------------------------------- accounts

long Receipt::total() const {
    // Sums yen() of each bet, that is stake times 100; a receipt without bets totals 0.
    long sum = 0;
    for (const auto& b : bets) sum += b.yen();
    return sum;
}

namespace {
long sum_total(const std::vector<Receipt>& rs) {
    long s = 0;
    for (const auto& r : rs) s += r.total();
    return s;
}
long sum_refund(const std::vector<Receipt>& rs) {
    long s = 0;
    for (const auto& r : rs) s += r.refund;
    return s;
}
}  // namespace

// Day figures count only today's receipts; the cumulative ones add the earlier totals, the
// previous day's receipts and today. For the default account this gives a cumulative buy of 1,500
// yen and a cumulative refund of 2,400 yen.
long Account::day_buy() const { return sum_total(today); }
long Account::day_refund() const { return sum_refund(today); }
long Account::cumulative_buy() const { return earlier_buy + sum_total(previous_day) + day_buy(); }
long Account::cumulative_refund() const { return earlier_refund + sum_refund(previous_day) + day_refund(); }
// Counts bets, not receipts: two receipts of one and two bets give 3.
int Account::day_bets() const {
    int n = 0;
    for (const auto& r : today) n += static_cast<int>(r.bets.size());
    return n;
}
// The lower of balance and what is left of the daily limit, never below 0: balance 100000, limit
// 100000 and 3000 bought today give 97000; buying past the limit gives 0.
long Account::remaining_limit() const { return std::max(0L, std::min(balance, purchase_limit - day_buy())); }
std::string Account::next_receipt_no() const {
    // After the highest of the day, so that no number comes twice even when
    // the day began with receipts of its own (data file, state file).
    int highest = 0;
    // atoi reads the leading digits, so "0007" counts as 7 and a number without digits counts as
    // 0.
    for (const auto& r : today) highest = std::max(highest, std::atoi(r.no.c_str()));
    char buf[16];
    // The modulo wraps after 9999: a highest of 9998 gives "9999", a highest of 9999 gives "0001",
    // and a day without receipts starts at "0001".
    std::snprintf(buf, sizeof buf, "%04d", highest % 9999 + 1);
    return buf;
}

const Meeting* World::meeting(int course) const {
    // Linear search that returns the first match or nullptr; world_from_json uses the nullptr case
    // to refuse a second meeting at a racecourse.
    for (const auto& m : meetings)
        if (m.course == course) return &m;
    return nullptr;
}

Account* World::account(std::string_view inetid) {
    // First account whose INET-ID matches exactly, or nullptr; world_from_json uses it to refuse
    // duplicate INET-IDs.
    for (auto& a : accounts)
        if (a.inetid == inetid) return &a;
    return nullptr;
}

// ---------------------------------------------------------------- texts

std::string with_separators(long value) {
    // The sign is stripped first and a comma goes before every digit that has a multiple of three
    // digits after it: for 1234567 (seven digits) commas go before index 1 and index 4, giving
    // 1,234,567.
    std::string digits = std::to_string(value < 0 ? -value : value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    // The minus sign goes back in front of the grouped digits: -1234 gives -1,234.
    return value < 0 ? "-" + out : out;
}

std::string yen_text(long yen) { return with_separators(yen) + "円"; }

nlohmann::json bet_to_json(const Bet& bet) {
    // Type details come from the bet-type table. An unknown code gives empty kind and how and -1
    // for method and kind_digit, so the object always has the same keys. yen is derived from
    // stake.
    const BetType* type = find_bet_type(bet.type);
    nlohmann::json groups = nlohmann::json::array();
    for (const auto& g : bet.groups) groups.push_back(g);
    return {{"slot", bet.slot},
            {"course", bet.course},
            {"race", bet.race},
            {"weekday", bet.weekday},
            {"type", bet.type},
            {"kind", type ? type->kind : ""},
            {"how", type ? type->how : ""},
            {"method", type ? type->method : -1},
            {"kind_digit", type ? type->kind_digit : -1},
            {"groups", groups},
            {"multi", bet.multi},
            {"mask", bet.mask},
            {"stake", bet.stake},
            {"yen", bet.yen()}};
}

// ---------------------------------------------------------------- default day

namespace {

// Builds a Race in the struct's field order; most races of the built-in day use the defaults, open
// and with nothing scratched.
Race race(int runners, std::string close, std::vector<int> scratched = {}, Sale sale = Sale::Open) {
    return Race{runners, std::move(close), sale, std::move(scratched)};
}

std::string close_time(int first_minutes, int race_number) {
    // Races close 30 minutes apart, with 45 extra minutes from race 6 on: a first close of 9:55
    // (595) gives race 6 at 595 + 150 + 45 = 790, printed as 13:10.
    const int t = first_minutes + 30 * (race_number - 1) + (race_number >= 6 ? 45 : 0);
    char buf[16];
    // The hour is taken modulo 100 so it always fits two digits.
    std::snprintf(buf, sizeof buf, "%02d:%02d", (t / 60) % 100, t % 60);
    return buf;
}

Meeting meeting(int course, int kai, int nichi, const char* weather, const char* turf, const char* dirt,
                const std::array<int, 12>& runners, int first_close_minutes) {
    Meeting m{course, kai, nichi, weather, turf, dirt, {}};
    // Always twelve races, race r taking runners[r - 1] and its close time from the shared
    // schedule.
    for (int r = 1; r <= 12; ++r)
        m.races.push_back(race(runners[static_cast<size_t>(r - 1)], close_time(first_close_minutes, r)));
    return m;
}

Bet stored_bet(int course, int race_no, int weekday, const char* code, std::array<std::vector<int>, 3> groups,
               long stake, const char* hit) {
    // Only the fields a stored receipt needs are set; slot, multi and mask keep Bet's defaults.
    Bet b;
    b.course = course;
    b.race = race_no;
    b.weekday = weekday;
    b.type = code;
    b.groups = std::move(groups);
    b.stake = stake;
    b.hit = hit;
    return b;
}

}  // namespace

World default_world() {
    World w;
    // Meetings are added east to west, courses 6, 9 and 7, and meetings[i] below follows that
    // order.
    w.date = Date{2009, 3, 29};  // a Sunday
    // Page order is east to west, not racecourse-number order.
    w.meetings.push_back(
        meeting(6, 3, 2, "晴", "良", "良", {16, 14, 16, 12, 15, 16, 13, 16, 14, 12, 18, 16}, 9 * 60 + 55));
    w.meetings.push_back(
        meeting(9, 2, 2, "曇", "稍重", "重", {9, 16, 14, 16, 12, 10, 16, 14, 13, 16, 16, 15}, 10 * 60 + 5));
    w.meetings.push_back(
        meeting(7, 1, 4, "小雨", "重", "不良", {12, 13, 16, 14, 11, 16, 15, 12, 16, 14, 18, 13}, 10 * 60 + 15));
    // Indices are zero-based: races[2] of meetings[0] is race 3 at course 6, and races[6] is race
    // 7.
    w.meetings[0].races[2].scratched = {4};
    w.meetings[0].races[6].scratched = {2, 11};
    w.meetings[1].races[4].scratched = {3, 12};
    w.meetings[2].races[7].scratched = {7};
    // Race 1 at course 7 starts the day closed, so the menu shows one closed race from the start.
    w.meetings[2].races[0].sale = Sale::Closed;

    w.notices = {
        "本日は３場で開催いたします。発売締切時刻にご注意ください。",
        "システムメンテナンスのため、3月31日（火）2時から6時まではご利用いただけません。",
    };

    Account a;
    a.inetid = "A1B2C3D4";
    a.subscriber = "12345678";
    a.pin = "1234";
    a.pars = "5678";
    a.balance = 100000;
    a.purchase_limit = 100000;
    // Previous-day bets carry the weekday of the day before w.date, 2009-03-28, a Saturday (7).
    const int saturday = w.date.previous().weekday();
    // r1 buys 10 units, 1,000 yen, and refunds 2,400 yen; r2 buys 2 + 3 units, 500 yen, with no
    // refund. The account starts with 1,500 yen bought in total and nothing today.
    Receipt r1{"0001", "10:12:45", {stored_bet(6, 1, saturday, "01", {{{3}, {}, {}}}, 10, "的中")}, 2400};
    Receipt r2{"0002",
               "14:30:08",
               {stored_bet(9, 11, saturday, "36", {{{5}, {}, {1, 2, 3}}}, 2, "－"),
                stored_bet(9, 11, saturday, "24", {{{1, 5, 9}, {}, {}}}, 3, "－")},
               0};
    a.previous_day = {r1, r2};
    w.accounts.push_back(a);
    return w;
}

// ---------------------------------------------------------------- JSON data

namespace {

// Each validation failure passes through here; the prefix tells the caller that the data file, not
// the program, is at fault.
[[noreturn]] void bad(const std::string& what) { throw std::runtime_error("data file: " + what); }

// fallback is a literal of this file, already Shift-JIS.
std::string sjis_field(const nlohmann::json& j, const char* key, const char* fallback) {
    // A missing key gives the fallback without conversion; a present value must be a string and is
    // converted from UTF-8.
    if (!j.contains(key)) return fallback;
    if (!j.at(key).is_string()) bad(std::string("\"") + key + "\" must be a string");
    return utf8_to_sjis(j.at(key).get<std::string>());
}

std::string ascii_field(const nlohmann::json& j, const char* key) {
    // A required string kept byte for byte; missing and non-string values are both refused.
    if (!j.contains(key) || !j.at(key).is_string()) bad(std::string("\"") + key + "\" must be a string");
    return j.at(key).get<std::string>();
}

Sale sale_from(const std::string& s) {
    if (s == "open") return Sale::Open;
    if (s == "closed") return Sale::Closed;
    if (s == "before") return Sale::Before;
    // bad never returns, so the function needs no final return.
    bad("\"sale\" must be \"open\", \"closed\" or \"before\"");
}

Bet bet_from(const nlohmann::json& j, int weekday) {
    Bet b;
    b.course = j.value("course", 0);
    b.race = j.value("race", 0);
    // Only the ranges are checked; the bet may name a course or race that no meeting of the World
    // has.
    if (b.course < 1 || b.course > 10 || b.race < 1 || b.race > 12) bad("a bet needs course 1..10 and race 1..12");
    b.weekday = weekday;
    const BetType* type = nullptr;
    // A "type" code takes precedence; without it the type is looked up by kind and how, how
    // defaulting to NORMAL.
    if (j.contains("type")) {
        type = find_bet_type(ascii_field(j, "type"));
    } else {
        type = find_bet_type(j.value("kind", std::string()), j.value("how", std::string("NORMAL")));
    }
    if (!type) bad("a bet has no valid \"type\" (or \"kind\" and \"how\")");
    // The table's code is stored, so a bet given by kind and how carries the same code as one
    // given directly.
    b.type = type->code;
    const auto& groups = j.value("groups", nlohmann::json::array());
    // At most three groups; groups not given stay empty, and a non-numeric entry makes the JSON
    // library throw, which world_from_json reports through bad.
    if (!groups.is_array() || groups.size() > 3) bad("\"groups\" must be up to three arrays of numbers");
    for (size_t g = 0; g < groups.size(); ++g) b.groups[g] = groups[g].get<std::vector<int>>();
    b.multi = j.value("multi", false);
    // stake is in hundreds of yen. Given only money, it is divided with integer division, so 250
    // yen becomes 2 units and a bet with neither key gets 1 unit.
    if (j.contains("stake")) {
        b.stake = j.at("stake").get<long>();
    } else {
        b.stake = j.value("money", 100L) / 100;
    }
    b.hit = sjis_field(j, "hit", "－");
    return b;
}

Receipt receipt_from(const nlohmann::json& j, int weekday) {
    Receipt r;
    r.no = ascii_field(j, "no");
    // Only the length is checked, not that the four characters are digits.
    if (r.no.size() != 4) bad("a receipt number must have four digits");
    r.time = ascii_field(j, "time");
    r.refund = j.value("refund", 0L);
    // Every bet of the receipt carries the weekday of the receipt's day.
    for (const auto& b : j.value("bets", nlohmann::json::array())) r.bets.push_back(bet_from(b, weekday));
    return r;
}

}  // namespace

World world_from_json(const nlohmann::json& data) {
    try {
        World w;
        // Without "date" the World keeps Date's default, 2009-03-29.
        if (data.contains("date")) {
            auto d = Date::parse(ascii_field(data, "date"));
            if (!d) bad("\"date\" must be YYYY-MM-DD");
            w.date = *d;
        }
        // Each setting missing from the data keeps its Settings default, except closed, which is
        // false unless given.
        w.settings.session_timeout_ms = data.value("session_timeout_ms", w.settings.session_timeout_ms);
        w.settings.wrong_inetid_refusal = data.value("wrong_inetid_refusal", w.settings.wrong_inetid_refusal);
        w.settings.wrong_credentials_refusal =
            data.value("wrong_credentials_refusal", w.settings.wrong_credentials_refusal);
        w.settings.closed = data.value("closed", false);
        // Both configured refusals must name a row of the refusal table, 1 to kRefusalRows.
        for (int row : {w.settings.wrong_inetid_refusal, w.settings.wrong_credentials_refusal})
            if (row < 1 || row > kRefusalRows) bad("refusal rows are 1..13");

        // Each notice must be a JSON string, or the library throws.
        for (const auto& n : data.value("notices", nlohmann::json::array()))
            w.notices.push_back(utf8_to_sjis(n.get<std::string>()));

        for (const auto& jm : data.value("meetings", nlohmann::json::array())) {
            Meeting m;
            m.course = jm.value("course", 0);
            if (m.course < 1 || m.course > 10) bad("a meeting needs \"course\" 1..10");
            // Searches only the meetings read so far, so the second meeting with a course number
            // is refused.
            if (w.meeting(m.course)) bad("two meetings at one racecourse");
            m.kai = jm.value("kai", 1);
            m.nichi = jm.value("nichi", 1);
            m.weather = sjis_field(jm, "weather", "晴");
            m.turf = sjis_field(jm, "turf", "良");
            m.dirt = sjis_field(jm, "dirt", "良");
            const auto& races = jm.value("races", nlohmann::json::array());
            // Up to twelve races, because pages show twelve race columns; a meeting without races
            // is refused.
            if (races.empty() || races.size() > 12) bad("a meeting has 1 to 12 races");
            int number = 0;
            for (const auto& jr : races) {
                // Races are numbered in file order. Without "close", race n closes on the schedule
                // from 10:00: race 1 at 10:00 and race 6 at 600 + 150 + 45 = 795, 13:15.
                ++number;
                Race r;
                r.runners = jr.value("runners", 0);
                if (r.runners < 1 || r.runners > 18) bad("\"runners\" must be 1..18");
                r.close_time = jr.value("close", close_time(10 * 60, number));
                r.sale = sale_from(jr.value("sale", std::string("open")));
                r.scratched = jr.value("scratched", std::vector<int>{});
                // Scratched horses are checked against this race's runners, so runners must be
                // read first.
                for (int h : r.scratched)
                    if (h < 1 || h > r.runners) bad("a scratched horse is not among the runners");
                m.races.push_back(r);
            }
            w.meetings.push_back(m);
        }

        // Computed after the date is read, so previous-day receipts take the weekday before the
        // file's date.
        const int prev_weekday = w.date.previous().weekday();
        for (const auto& ja : data.value("accounts", nlohmann::json::array())) {
            Account a;
            a.inetid = ascii_field(ja, "inetid");
            a.subscriber = ascii_field(ja, "subscriber");
            a.pin = ascii_field(ja, "pin");
            a.pars = ascii_field(ja, "pars");
            a.balance = ja.value("balance", a.balance);
            a.purchase_limit = ja.value("purchase_limit", a.purchase_limit);
            a.max_bets_per_day = ja.value("max_bets_per_day", a.max_bets_per_day);
            a.locked = ja.value("locked", false);
            a.earlier_buy = ja.value("earlier_buy", 0L);
            a.earlier_refund = ja.value("earlier_refund", 0L);
            for (const auto& jr : ja.value("previous_day", nlohmann::json::array()))
                a.previous_day.push_back(receipt_from(jr, prev_weekday));
            for (const auto& jr : ja.value("today", nlohmann::json::array()))
                a.today.push_back(receipt_from(jr, w.date.weekday()));
            // Checked after the account's receipts are read, so a receipt error is reported before
            // a duplicate INET-ID.
            if (w.account(a.inetid)) bad("two accounts with one INET-ID");
            w.accounts.push_back(a);
        }
        return w;
    } catch (const nlohmann::json::exception& e) {
        bad(e.what());
    }
}

}  // namespace ipatsim
