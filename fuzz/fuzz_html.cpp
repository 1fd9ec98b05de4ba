// NAVIBOT's reading of a page: the tags in order, a form field's value (the
// input's first line names the field, the rest is the page), the title and
// the declared character set.
#include <string>

#include "fuzz_input.h"
#include "html.h"

using namespace navibot;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Parts parts = fuzz::first_line(fuzz::as_text(data, size));
    const std::string_view page = parts.rest;
    HtmlScanner scanner(page);
    HtmlTag tag;
    std::string text;
    std::size_t last_end = 0;
    while (scanner.next(tag, &text)) {
        FUZZ_CHECK(tag.begin >= last_end && tag.begin < tag.end && tag.end <= page.size());
        last_end = tag.end;
    }
    const std::string value = find_form_value(page, parts.first);
    FUZZ_CHECK(value.empty() || page.find(value) != std::string_view::npos);
    page_title(page);
    declared_charset(parts.first, page);
    contains_sjis(page, parts.first);
    return 0;
}
