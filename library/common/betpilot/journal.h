// The vote journal, "BETPILOT.journal" in the base directory.
//
// Before the library sends a vote execution it writes an intent record and
// makes sure it is on the disk; once it knows what became of the vote it
// writes an outcome record. An intent without a final outcome is a vote
// whose fate nobody has seen (the caller crashed, or the service could not
// be asked): the next call settles it against the day's receipts.
//
// One record a line, ASCII, fields "name=value" separated by one space, the
// last field a checksum:
//   YYYY/MM/DD HH:NN:SS intent id=ID at=MS batch=K total=YEN known=N [day=YYYYMMDD] t=T bets=SLOTS sum=CRC
//   YYYY/MM/DD HH:NN:SS outcome id=ID result=CODE [receipt=NNNN] by=HOW sum=CRC
// each ended by CR LF. MS is the time in milliseconds since 1970 (UTC), SLOTS
// the batch text, day the service's day of the vote. CRC is the CRC-32 (the
// one of zip) of the line's bytes before " sum=", in 8 lower-case hex digits.
// HOW is "page" (the execution's own page), "check" (found out from the
// day's receipts afterwards), "unknown" (could not be found out: the intent
// stays open), "expired" (too old to be checked: given up), "hand" (settled
// by a person), "closed" (proven not placed: a receipt list read after
// every race of the batch had stopped selling did not hold it) or "window"
// (a batch shown to a person in the driver's window, 310: result 0 with the
// receipt when the receipts hold it, else not voted). A 310 intent has no t.
// No credential is written.
//
// Every record begins on a line of its own: a writer that finds the file not
// ending with a line end writes one first. A line that is not a well-formed
// record with a correct checksum (a write cut short, a tail of zeros left by
// a crash, foreign bytes) is a damaged record: it is reported where it is
// and never taken for a vote, and the lines after it read as they are.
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
    std::string day;         // "YYYYMMDD", the service's day of the vote; empty when not recorded
    std::string t;           // the confirmation's t
    std::string bets;        // the batch text
};

struct Outcome {
    std::string time;
    std::string id;
    std::int32_t result = 0;
    std::string receipt;  // when placed
    std::string by;       // "page", "check", "unknown", "expired", "hand" or "closed"
    // True when the outcome is known or given up for good.
    bool final() const { return by != "unknown"; }
};

// The records as written: one line with its checksum and CR LF.
std::string intent_line(const Intent& intent);
std::string outcome_line(const Outcome& outcome);

// CRC-32 of bytes (the one of zip and PNG: reflected, polynomial 0xEDB88320).
std::uint32_t crc32(std::string_view bytes);

// An intent with the outcomes written for it, in file order.
struct Entry {
    Intent intent;
    std::vector<Outcome> outcomes;
    std::size_t line = 0;  // the intent's line in the text, from 1
    // True when the last outcome is final.
    bool settled() const { return !outcomes.empty() && outcomes.back().final(); }
};

// Lines in a row that are not records: a damaged record, or several.
struct Damaged {
    std::size_t line = 0;   // its first line in the text, from 1
    std::size_t lines = 0;  // how many lines in a row
    std::size_t bytes = 0;  // their bytes, line ends left out
    std::string excerpt;    // the first bytes, printable ASCII ("\xNN" for the others)
};

// A journal text read: the entries in the order of their intents and the
// damaged records in file order. Empty lines are passed over; an outcome
// without its intent (or a second intent of one id) is left out.
struct Journal {
    std::vector<Entry> entries;
    std::vector<Damaged> damaged;
};

Journal read_journal(std::string_view text);

// The entries alone.
std::vector<Entry> read(std::string_view text);

// A text for a person: one line a batch with its time, bets, amount, what
// became of it and its id, and one line for each damaged record, in file
// order (Shift-JIS).
std::string describe(const Journal& journal);
std::string describe(const std::vector<Entry>& entries);

}  // namespace betpilot::journal
