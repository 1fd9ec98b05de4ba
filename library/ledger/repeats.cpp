#include "ledger/repeats.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "betpilot.h"

namespace betpilot {

VoteFate fate_of(const journal::Journal& journal, const std::string& vote_id) {
    VoteFate f;
    for (const journal::Entry& e : journal.entries) {
        if (e.intent.id != vote_id) continue;
        f.entry = &e;
        f.state = VoteFate::State::kOpen;
        if (!e.settled()) return f;
        const journal::Outcome& o = e.outcomes.back();
        // Too old to be checked: nobody knows, and nobody will.
        if (o.by == journal::By::kExpired) return f;
        if (o.result == 0) {
            f.state = VoteFate::State::kPlaced;
            f.receipt = o.receipt;
        } else {
            f.state = VoteFate::State::kNotPlaced;
        }
        return f;
    }
    return f;
}

std::optional<RepeatedCall> repeated_call(const journal::Journal& journal, const std::string& request) {
    // The vote calls in the order of their first record, each with the votes
    // of its batches (sent, or whose outcome it took) and, once it ended,
    // what it reported of each batch.
    struct Seen {
        std::size_t first = 0;
        std::string request;
        const journal::Call* end = nullptr;
        std::map<int, std::string> votes;
    };
    std::map<std::string, Seen> calls;
    auto seen = [&](const std::string& call, std::size_t line, const std::string& request_of) -> Seen& {
        Seen& s = calls[call];
        if (s.first == 0 || line < s.first) s.first = line;
        if (s.request.empty()) s.request = request_of;
        return s;
    };
    for (const journal::Entry& e : journal.entries)
        seen(journal::call_of(e.intent.id), e.line, e.intent.request).votes[e.intent.batch] = e.intent.id;
    for (const journal::Retry& r : journal.retries)
        seen(journal::call_of(r.id), r.line, r.request).votes[r.batch] = r.of;
    for (const journal::Call& c : journal.calls) seen(c.id, c.line, c.request).end = &c;
    std::vector<std::pair<std::size_t, const std::string*>> order;
    for (const auto& [id, s] : calls) order.emplace_back(s.first, &id);
    std::sort(order.begin(), order.end());
    // Per request, the votes whose outcome its caller has not been told yet,
    // by batch, as the calls with that request followed one another. The
    // unit is the call: a call that returned 980, was interrupted or died
    // leaves every vote of its batches untold (its caller repeats the whole
    // request, the batches it was told 0 included); a call that returned
    // anything else told the batches it reported, and leaves those after
    // them as they were.
    std::map<std::string, std::pair<std::string, std::map<int, std::string>>> untold;
    for (const auto& [first, id] : order) {
        const Seen& s = calls[*id];
        if (s.request.empty()) continue;  // a journal of an earlier version
        auto& [latest, votes] = untold[s.request];
        latest = *id;
        const bool told =
            s.end && s.end->result != BETPILOT_ERR_OUTCOME_UNKNOWN && s.end->result != BETPILOT_ERR_INTERRUPTED;
        if (told) {
            for (std::size_t k = 1; k <= s.end->results.size(); ++k) votes.erase(static_cast<int>(k));
        } else {
            for (const auto& [k, vote] : s.votes) votes[k] = vote;
        }
    }
    const auto it = untold.find(request);
    if (request.empty() || it == untold.end() || it->second.second.empty()) return std::nullopt;
    return RepeatedCall{it->second.first, it->second.second};
}

}  // namespace betpilot
