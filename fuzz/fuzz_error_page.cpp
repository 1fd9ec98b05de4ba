// The classifier of the service's error pages: a refusal code or none,
// and the advice of the same signature.
#include <string>

#include "bridge/error_pages.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view page = fuzz::as_text(data, size);
    const std::int32_t code = betpilot::check_ipat_error(page);
    FUZZ_CHECK(code == 0 || betpilot::is_refusal(code));
    betpilot::ipat_error_advice(page);
    return 0;
}
