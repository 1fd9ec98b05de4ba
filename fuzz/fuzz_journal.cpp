// The vote journal read back: its entries and damaged records (a torn or
// foreign line), the description for a person, and the records written
// again from the entries, which must read back as the same entries with
// nothing damaged.
#include <string>
#include <vector>

#include "betpilot/journal.h"
#include "fuzz_input.h"

using namespace betpilot::journal;

namespace {

bool same(const Intent& a, const Intent& b) {
    return a.time == b.time && a.id == b.id && a.at == b.at && a.batch == b.batch && a.total == b.total &&
           a.known == b.known && a.day == b.day && a.t == b.t && a.bets == b.bets;
}

bool same(const Outcome& a, const Outcome& b) {
    return a.time == b.time && a.id == b.id && a.result == b.result && a.receipt == b.receipt && a.by == b.by;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Journal journal = read_journal(fuzz::as_text(data, size));
    const std::vector<Entry>& entries = journal.entries;
    describe(journal);
    std::string again;
    for (const Entry& e : entries) {
        again += intent_line(e.intent);
        for (const Outcome& o : e.outcomes) again += outcome_line(o);
    }
    const Journal read_again = read_journal(again);
    const std::vector<Entry>& back = read_again.entries;
    FUZZ_CHECK(read_again.damaged.empty());
    FUZZ_CHECK(back.size() == entries.size());
    for (std::size_t i = 0; i < back.size(); ++i) {
        FUZZ_CHECK(same(back[i].intent, entries[i].intent));
        FUZZ_CHECK(back[i].outcomes.size() == entries[i].outcomes.size());
        for (std::size_t k = 0; k < back[i].outcomes.size(); ++k)
            FUZZ_CHECK(same(back[i].outcomes[k], entries[i].outcomes[k]));
    }
    return 0;
}
