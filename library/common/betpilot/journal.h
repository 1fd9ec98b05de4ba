// The vote journal, "BETPILOT.journal" in the base directory.
//
// Before the library sends a vote execution it writes an intent record and
// makes sure it is on the disk; once it knows what became of the vote it
// writes an outcome record. An intent without a final outcome is a vote
// whose fate nobody has seen (the caller crashed, or the service could not
// be asked): the next call settles it against the day's receipts.
//
// One record a line, ASCII, fields "name=value" separated by one space:
//   YYYY/MM/DD HH:NN:SS intent id=ID at=MS batch=K total=YEN known=N t=T bets=SLOTS
//   YYYY/MM/DD HH:NN:SS outcome id=ID result=CODE [receipt=NNNN] by=HOW
// MS is the time in milliseconds since 1970 (UTC), SLOTS the batch text. HOW is "page"
// (the execution's own page), "check" (found out from the day's receipts
// afterwards), "unknown" (could not be found out: the intent stays open) or
// "expired" (too old to be checked: given up). No credential is written.
//
// Only text is handled here; the library reads and appends the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace betpilot::journal {

constexpr char kFileName[] = "BETPILOT.journal";
// A journal whose votes are all settled and that has grown past this size
// is moved to kFileName + kOldSuffix (replacing the one there) and begun anew.
constexpr std::size_t kRotateBytes = 1 << 20;
constexpr char kOldSuffix[] = ".old";

struct Intent {
    std::string time;  // "YYYY/MM/DD HH:NN:SS", local time of the record
    std::string id;
    std::int64_t at = 0;  // milliseconds since 1970, UTC
    int batch = 0;
    std::int64_t total = 0;  // yen
    int known = 0;           // receipts of the day known before the execution went out
    std::string t;           // the confirmation's t
    std::string bets;        // the batch text
    std::string day;         // the service's day of the vote, "YYYYMMDD" (empty: not recorded)
};

struct Outcome {
    std::string time;
    std::string id;
    std::int32_t result = 0;
    std::string receipt;  // when placed
    std::string by;       // "page", "check", "unknown" or "expired"
    // True when the outcome is known or given up for good.
    bool final() const { return by != "unknown"; }
};

std::string intent_line(const Intent& intent);
std::string outcome_line(const Outcome& outcome);

// An intent with the outcomes written for it, in file order.
struct Entry {
    Intent intent;
    std::vector<Outcome> outcomes;
    // True when the last outcome is final.
    bool settled() const { return !outcomes.empty() && outcomes.back().final(); }
};

// The entries of a journal text in the order of their intents. Lines that
// are not records (a torn last line) are passed over.
std::vector<Entry> read(std::string_view text);

// A text for a person: one line a batch with its time, bets, amount and
// what became of it (Shift-JIS).
std::string describe(const std::vector<Entry>& entries);

}  // namespace betpilot::journal
