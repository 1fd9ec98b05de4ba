// The simulator's state: the race day, the accounts, receipts and the
// ledger. Texts that appear on pages are Shift-JIS bytes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "betpilot/bet_wire.h"

namespace ipatsim {

struct Date {
    int year = 2009;
    int month = 3;
    int day = 29;

    // 1 = Sunday ... 7 = Saturday, as on the vote wire.
    int weekday() const;
    Date previous() const;
    std::string iso() const;      // YYYY-MM-DD
    std::string slashed() const;  // YYYY/MM/DD
    static std::optional<Date> parse(std::string_view iso);
};

// The day of week as one full-width character ("日" .. "土"), Shift-JIS.
std::string weekday_kanji(int weekday);

enum class Sale { Before, Open, Closed };

struct Race {
    int runners = 0;
    std::string close_time;  // "HH:MM"
    Sale sale = Sale::Open;
    std::vector<int> scratched;
};

struct Meeting {
    int course = 0;                   // 1..10
    int kai = 1;                      // meeting number
    int nichi = 1;                    // day of the meeting
    std::string weather, turf, dirt;  // Shift-JIS
    std::vector<Race> races;          // races 1..12

    const Race* race(int number) const;
};

// Racecourses, bet types and frames are the library's own tables: what
// the simulator reads is what the library writes.
using betpilot::wire::BetType;
using betpilot::wire::find_bet_type;
using betpilot::wire::frame_runners;

// Racecourse name, two double-byte characters (Shift-JIS), or empty.
inline std::string course_name(int course) { return betpilot::wire::course_name(course); }

// Kind name padded to six bytes, and the method name (both Shift-JIS), as
// the vote-contents page prints them.
std::string kind_label(int kind_digit);
std::string method_label(const BetType& type);

// One bet of a vote, decoded from the wire.
struct Bet {
    int slot = 0;
    int course = 0;
    int race = 0;
    int weekday = 0;
    std::string type;  // bet type code
    std::array<std::vector<int>, 3> groups;
    bool multi = false;
    std::string mask;  // the 14 hex digits as sent
    long stake = 0;    // in hundreds of yen
    std::string hit;   // Shift-JIS text of the hit column

    long yen() const { return stake * 100; }
};

struct Receipt {
    std::string no;    // four digits
    std::string time;  // HH:MM:SS
    std::vector<Bet> bets;
    long refund = 0;  // yen

    long total() const;
};

struct Account {
    std::string inetid, subscriber, pin, pars;
    long balance = 100000;         // yen
    long purchase_limit = 100000;  // yen a day
    int max_bets_per_day = 1000;
    bool locked = false;
    std::vector<Receipt> today;
    std::vector<Receipt> previous_day;
    long earlier_buy = 0;     // cumulative purchases before the previous day
    long earlier_refund = 0;  // cumulative refunds before the previous day

    std::string credentials() const { return subscriber + pin + pars; }
    long day_buy() const;
    long day_refund() const;
    long cumulative_buy() const;
    long cumulative_refund() const;
    int day_bets() const;
    // What may still be bought today, in yen.
    long remaining_limit() const;
    std::string next_receipt_no() const;
};

// The rows of the service's refusal table (pages.h, refusal_page): which
// refusal a page says, each by the row whose texts make it up.
enum RefusalRow : int {
    kRefusalClosed = 1,              // closing hours
    kRefusalRelogin = 2,             // start again from the top page
    kRefusalAuthError = 3,           // authentication error (INET-ID)
    kRefusalInetIdMistaken = 4,      // the INET-ID is mistaken
    kRefusalCredentialsWrong = 5,    // member number, PIN or P-ARS number wrong
    kRefusalInetIdWrong = 6,         // the INET-ID is wrong
    kRefusalNoRaceInfo = 7,          // no information for the race asked
    kRefusalOddsNotAnnounced = 8,    // the race's odds are not out yet
    kRefusalSessionTimeout = 9,      // no session, or it timed out
    kRefusalInvalidTransition = 10,  // a request no page of the session leads to
    kRefusalLimitExceeded = 11,      // over the purchase limit
    kRefusalVoteNotAccepted = 12,    // the vote was not accepted
    kRefusalCannotLogin = 13,        // the account cannot log in
};
inline constexpr int kRefusalRows = 13;

struct Settings {
    long session_timeout_ms = 20 * 60 * 1000;
    int wrong_inetid_refusal = kRefusalInetIdMistaken;         // row of the refusal table
    int wrong_credentials_refusal = kRefusalCredentialsWrong;  // row of the refusal table
    bool closed = false;                                       // closing hours
};

struct World {
    Date date;
    std::vector<Meeting> meetings;     // in page order
    std::vector<std::string> notices;  // Shift-JIS; none: no notices page
    std::vector<Account> accounts;
    Settings settings;

    const Meeting* meeting(int course) const;
    Account* account(std::string_view inetid);
};

// The built-in day.
World default_world();
// A day from the JSON data file format (texts in UTF-8); throws
// std::runtime_error with a readable message on bad data.
World world_from_json(const nlohmann::json& data);
nlohmann::json bet_to_json(const Bet& bet);

// "12,345円" (Shift-JIS).
std::string yen_text(long yen);
std::string with_separators(long value);

}  // namespace ipatsim
