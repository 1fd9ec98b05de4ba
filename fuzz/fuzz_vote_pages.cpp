// The other pages that show votes: the day's receipt numbers (codes 720
// and 721, and the check of a vote whose execution page was lost) and the
// acceptance page of a vote execution.
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "bridge/vote_pages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view page = fuzz::as_text(data, size);
    for (const std::string& number : betpilot::read_receipt_list(page)) FUZZ_CHECK(number.size() <= 4);
    betpilot::accepted_receipt_number(page);
    return 0;
}
