// The vote-contents page of codes 710, 730 and 731 read into the result's
// XML lines.
#include "fuzz_input.h"
#include "ops/inquiries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    betpilot::parse_vote_contents(fuzz::as_text(data, size));
    return 0;
}
