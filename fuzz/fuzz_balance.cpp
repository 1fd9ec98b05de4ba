// The balance page of code 740 read into the result's XML lines.
#include "fuzz_input.h"
#include "ops/inquiries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int extract_error = 0;
    betpilot::parse_balance(fuzz::as_text(data, size), extract_error);
    return 0;
}
