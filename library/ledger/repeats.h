// What the journal says of earlier vote calls: what became of a vote, and
// which votes a call repeating an earlier request takes over.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "betpilot/journal.h"

namespace betpilot {

// What became of a vote of the journal, as far as it is known now.
struct VoteFate {
    enum class State { kPlaced, kNotPlaced, kOpen, kMissing } state = State::kMissing;
    std::string receipt;  // when placed
    const journal::Entry* entry = nullptr;
};
VoteFate fate_of(const journal::Journal& journal, const std::string& vote_id);

// What the calls with the request `request` left untold: the votes, by
// batch number, of a call whose caller was not told how it ended (it
// returned 980, was interrupted or died), as later calls with that request
// took them over. A call with that request repeats them: nothing when none
// is left. id is the latest call with that request.
struct RepeatedCall {
    std::string id;
    std::map<int, std::string> votes;
};
std::optional<RepeatedCall> repeated_call(const journal::Journal& journal, const std::string& request);

}  // namespace betpilot
