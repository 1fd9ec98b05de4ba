// NAVIBOT's handling of a page's character set: the input's first line is
// the Content-Type header, the rest the page. The declared charset is found
// and the page converted from it to Shift-JIS, as the driver does before
// saving it; the page is also converted as UTF-8 and as EUC-JP, where
// broken sequences take the converter's recovery path.
#include <string>

#include "fuzz_input.h"
#include "html.h"
#include "platform.h"

using namespace navibot;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Parts parts = fuzz::first_line(fuzz::as_text(data, size));
    const std::string charset = declared_charset(parts.first, parts.rest);
    for (char c : charset) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
    if (!charset.empty() && !is_shift_jis_name(charset)) sys::to_shift_jis(parts.rest, charset);
    for (const char* known : {"utf-8", "euc-jp"}) FUZZ_CHECK(sys::to_shift_jis(parts.rest, known).has_value());
    return 0;
}
