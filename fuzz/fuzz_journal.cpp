// The vote journal read back: its entries, retries, calls and damaged
// records (a torn or foreign line), the description for a person, and the
// records written again from what was read, which must read back as the same
// with nothing damaged; the same for the input read as an account's claims.
#include <string>
#include <vector>

#include "betpilot/journal.h"
#include "fuzz_input.h"

using namespace betpilot::journal;

namespace {

// Equal in every listed field. A field left out here is not required to survive being written and
// read again below.
bool same(const Intent& a, const Intent& b) {
    return a.time == b.time && a.id == b.id && a.at == b.at && a.batch == b.batch && a.total == b.total &&
           a.known == b.known && a.day == b.day && a.request == b.request && a.t == b.t && a.bets == b.bets;
}

bool same(const Retry& a, const Retry& b) {
    return a.time == b.time && a.id == b.id && a.batch == b.batch && a.of == b.of && a.result == b.result &&
           a.receipt == b.receipt && a.request == b.request;
}

bool same(const Call& a, const Call& b) {
    return a.time == b.time && a.id == b.id && a.code == b.code && a.result == b.result && a.request == b.request &&
           a.results == b.results;
}

bool same(const Claim& a, const Claim& b) {
    return a.time == b.time && a.day == b.day && a.receipt == b.receipt && a.id == b.id;
}

bool same(const Outcome& a, const Outcome& b) {
    return a.time == b.time && a.id == b.id && a.result == b.result && a.receipt == b.receipt && a.by == b.by;
}

}  // namespace

// Reads the input as a journal, writes each entry's intent followed by its outcomes, then the
// retries, then the calls, and reads that text back. The counts must match and every record must
// compare equal at the same index, so order is part of the property.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Journal journal = read_journal(fuzz::as_text(data, size));
    const std::vector<Entry>& entries = journal.entries;
    // Called only to run on arbitrary input; its result is not checked.
    describe(journal);
    // The text is rebuilt only from records that were read, so damaged records of the input drop
    // out.
    std::string again;
    for (const Entry& e : entries) {
        again += intent_line(e.intent);
        for (const Outcome& o : e.outcomes) again += outcome_line(o);
    }
    for (const Retry& r : journal.retries) again += retry_line(r);
    for (const Call& c : journal.calls) again += call_line(c);
    const Journal read_again = read_journal(again);
    const std::vector<Entry>& back = read_again.entries;
    // Every line the writers produce must be read without damage.
    FUZZ_CHECK(read_again.damaged.empty());
    FUZZ_CHECK(back.size() == entries.size());
    for (std::size_t i = 0; i < back.size(); ++i) {
        FUZZ_CHECK(same(back[i].intent, entries[i].intent));
        FUZZ_CHECK(back[i].outcomes.size() == entries[i].outcomes.size());
        for (std::size_t k = 0; k < back[i].outcomes.size(); ++k)
            FUZZ_CHECK(same(back[i].outcomes[k], entries[i].outcomes[k]));
    }
    FUZZ_CHECK(read_again.retries.size() == journal.retries.size());
    for (std::size_t i = 0; i < journal.retries.size(); ++i)
        FUZZ_CHECK(same(read_again.retries[i], journal.retries[i]));
    FUZZ_CHECK(read_again.calls.size() == journal.calls.size());
    for (std::size_t i = 0; i < journal.calls.size(); ++i) FUZZ_CHECK(same(read_again.calls[i], journal.calls[i]));

    // The same bytes are read a second time as claims, independently of the journal reading. Only
    // the claims that were read are written back, so the rewrite must contain no damaged claims
    // and must give the same claims in the same order.
    const Claims claims = read_claims(fuzz::as_text(data, size));
    describe_damaged_claims(claims, "x.claims");
    std::string claims_again;
    for (const Claim& c : claims.claims) claims_again += claim_line(c);
    const Claims claims_back = read_claims(claims_again);
    FUZZ_CHECK(claims_back.damaged.empty() && claims_back.claims.size() == claims.claims.size());
    for (std::size_t i = 0; i < claims.claims.size(); ++i) FUZZ_CHECK(same(claims_back.claims[i], claims.claims[i]));
    return 0;
}
