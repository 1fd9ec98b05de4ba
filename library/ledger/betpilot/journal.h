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
//   YYYY/MM/DD HH:NN:SS intent id=ID at=MS batch=K total=YEN known=N [day=YYYYMMDD] [request=R] t=T bets=SLOTS sum=CRC
//   YYYY/MM/DD HH:NN:SS outcome id=ID result=CODE [receipt=NNNN] by=HOW sum=CRC
//   YYYY/MM/DD HH:NN:SS retry id=ID batch=K of=VOTE result=CODE [receipt=NNNN] request=R sum=CRC
//   YYYY/MM/DD HH:NN:SS call id=CALL code=CODE result=CODE request=R results=CODE,CODE,... sum=CRC
// each ended by CR LF. MS is the time in milliseconds since 1970 (UTC), SLOTS
// the batch text, day the service's day of the vote. CRC is the CRC-32 (the
// one of zip) of the line's bytes before " sum=", in 8 lower-case hex digits.
//
// A vote call (310, 320) has an id CALL; its batch K that reached the service
// or took an earlier vote's outcome has the id CALL-K. R names the call's
// request by the combinations of its bets, batch by batch (the same bets in
// another notation give the same R). A retry record is a batch that took the
// outcome of the earlier vote VOTE instead of voting (a call repeated after
// it was told 980): the result and receipt it was reported with. A call
// record ends a vote call: the code it was made with, the result it returned
// and the result reported for each batch it handled, in order. Records of a
// call that has no call record (it died, or its end could not be written)
// are of a call whose caller was told nothing.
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
// a crash, foreign bytes, an outcome whose HOW is none of the above) is a
// damaged record: it is reported where it is
// and never taken for a vote, and the lines after it read as they are.
//
// Only text is handled here; the library reads and appends the file.
#pragma once

#include <cstdint>
#include <optional>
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
    std::string request;     // the call's request (R); empty in journals of earlier versions
    std::string t;           // the confirmation's t
    std::string bets;        // the batch text
};

// A batch that took an earlier vote's outcome.
struct Retry {
    std::string time;
    std::string id;  // CALL-K
    int batch = 0;
    std::string of;  // the vote whose outcome it took
    std::int32_t result = 0;
    std::string receipt;
    std::string request;
    std::size_t line = 0;
};

// The end of a vote call.
struct Call {
    std::string time;
    std::string id;
    std::int32_t code = 0;
    std::int32_t result = 0;
    std::string request;
    std::vector<std::int32_t> results;  // batch 1, 2, ... as reported
    std::size_t line = 0;
};

// The call of a batch id (CALL-K): the id without its last "-K"; the id
// itself when it has none.
std::string call_of(const std::string& batch_id);

// What settled a vote: the HOW of an outcome record (see above).
enum class By {
    kPage,     // "page"
    kCheck,    // "check"
    kUnknown,  // "unknown": not settled, the intent stays open
    kExpired,  // "expired"
    kHand,     // "hand"
    kClosed,   // "closed"
    kWindow,   // "window"
};

// The word of the record, and back (nothing for a word that is none).
const char* by_text(By by);
std::optional<By> by_of(std::string_view text);

struct Outcome {
    std::string time;
    std::string id;
    std::int32_t result = 0;
    std::string receipt;  // when placed
    By by = By::kUnknown;
    // True when the outcome is known or given up for good.
    bool final() const { return by != By::kUnknown; }
};

// The records as written: one line with its checksum and CR LF.
std::string intent_line(const Intent& intent);
std::string outcome_line(const Outcome& outcome);
std::string retry_line(const Retry& retry);
std::string call_line(const Call& call);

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
    std::vector<Retry> retries;  // in file order
    std::vector<Call> calls;     // in file order
};

Journal read_journal(std::string_view text);

// The entries alone.
std::vector<Entry> read(std::string_view text);

// A text for a person: one line a batch with its time, bets, amount, what
// became of it and its id, one line a batch that took an earlier vote's
// outcome, and one line for each damaged record, in file order (Shift-JIS).
std::string describe(const Journal& journal);
std::string describe(const std::vector<Entry>& entries);

// ---- The account's claims ------------------------------------------------
//
// Which receipt of the service each vote has taken for its own, in the
// account's claims file beside its lock, for every base directory of the
// account: a receipt claimed by one vote is never taken for another. The
// records are framed and sealed as the journal's:
//   YYYY/MM/DD HH:NN:SS claim day=YYYYMMDD receipt=NNNN id=ID sum=CRC
// (day: the service's day of the receipt; ID: the journal vote that claimed
// it). A damaged record is reported and passed over, the others read on.
struct Claim {
    std::string time;
    std::string day;
    std::string receipt;
    std::string id;
};

std::string claim_line(const Claim& claim);

struct Claims {
    std::vector<Claim> claims;  // in file order
    std::vector<Damaged> damaged;
};

Claims read_claims(std::string_view text);

// The damaged records of a claims file for a person, one line each
// (Shift-JIS), the file named.
std::string describe_damaged_claims(const Claims& claims, const std::string& path);

}  // namespace betpilot::journal
