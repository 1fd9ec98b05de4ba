// The receipt numbers of a 730/731 request (an XML document such as a 720
// result, or one number a line), read record by record until none is left.
#include <string>
#include <vector>

#include "betpilot/text.h"
#include "fuzz_input.h"
#include "ops/receipts.h"

using namespace betpilot;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> request =
        split_lines(replace_all(join_lines(split_lines(fuzz::as_text(data, size))), "><", ">\n<"));
    for (int n = 1;; ++n) {
        const std::string number = read_receipt_number(request, n);
        if (number.empty()) break;
        FUZZ_CHECK(number == "ERR" || (number.size() == 4 && number != "0000"));
    }
    return 0;
}
