// Fuzz target: every reader of text the library has (the scanning
// primitives, get_xmldat, form fields, error pages, the outline and
// vote-contents pages, bet and receipt requests) on arbitrary bytes. None
// may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "betpilot.h"
#include "bets/bet_encoding.h"
#include "bridge/error_pages.h"
#include "bridge/form.h"
#include "core/state.h"
#include "core/text.h"
#include "core/xmldat.h"
#include "ops/call_context.h"
#include "ops/inquiries.h"
#include "ops/outline.h"
#include "ops/receipts.h"

using namespace betpilot;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    // The first bytes pick markers, the rest is the text.
    const std::size_t cut = size > 8 ? 8 : size;
    const std::string marker = input.substr(0, cut / 2), other = input.substr(cut / 2, cut - cut / 2);
    const std::string text = input.substr(cut);

    find_text(text, marker);
    text_before(text, marker);
    replace_all(text, marker, other);
    strip_tags(text);
    remove_spaces(remove_breaks_and_tabs(text));
    int error = size % 3 == 0 ? 0 : static_cast<int>(size % 5);
    extract_between(text, marker, static_cast<int>(size % 25) - 12, other, "<", static_cast<int>(size & 1), 0, error);

    lookup_xml_value(text, "/ipat/" + marker);
    char value[64];
    get_xmldat_s(text.c_str(), marker.c_str(), value, sizeof value);
    get_form_value(text, marker);
    check_ipat_error(text);
    parse_vote_contents(text);

    LibraryState& st = library_state();
    st.last_page = text;
    CallContext ctx;
    run_meeting_outline(ctx);
    run_important_notices(ctx);

    const std::vector<std::string> lines = split_lines(text);
    encode_bets(lines, 1 + static_cast<int>(size % 3));
    read_receipt_number(lines, 1 + static_cast<int>(size % 4));
    return 0;
}
