// The page the login leaves behind, read as every call reads it (the
// session's hidden fields) and as codes 110 (race-meeting outline, which
// also fills the runner table) and 120 (important notices) read it.
#include "betpilot.h"
#include "betpilot/exchange.h"
#include "fuzz_input.h"
#include "ops/call_context.h"
#include "ops/outline.h"

using namespace betpilot;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string page(fuzz::as_text(data, size));
    for (const char* field : {"uh", "u", "nbc", "nbf", "mpnf", "nm", "zj"}) exchange::form_value(page, field);
    CallContext outline("", BETPILOT_CODE_OUTLINE);
    outline.login_page = page;
    run_meeting_outline(outline);
    CallContext notices("", BETPILOT_CODE_NOTICES);
    notices.login_page = page;
    run_important_notices(notices);
    return 0;
}
