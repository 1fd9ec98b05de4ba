// NAVIBOT's request file: its lines, each read as a request line, the
// placeholders of its query and form data filled from the fields of a page
// (the text after the input's first zero byte), the credentials masked for
// the log (in any text: no credential value is left in a masked one), and
// the filled address parsed and put on the wire.
#include <string>

#include "fuzz_input.h"
#include "html.h"
#include "request_line.h"
#include "url.h"

using namespace navibot;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Parts parts = fuzz::first_zero(fuzz::as_text(data, size));
    const FieldLookup from_page = [&](std::string_view name) { return find_form_value(parts.rest, name); };
    // A lookup that gives every placeholder back as written.
    const FieldLookup as_written = [](std::string_view name) { return "[" + std::string(name) + "]"; };
    for (const std::string& text : split_request_lines(parts.first)) {
        FUZZ_CHECK(!text.empty() && text.find('\n') == std::string::npos);
        for (const std::string& value : secret_values_in_text(mask_text(text))) FUZZ_CHECK(value == kMask);
        const std::optional<RequestLine> line = parse_request_line(text);
        if (!line) continue;
        FUZZ_CHECK(!line->address.empty() && line->address.find(' ') == std::string::npos);
        FUZZ_CHECK(fill_address(line->address, as_written) == line->address);
        FUZZ_CHECK(fill_placeholders(line->form_data, as_written) == line->form_data);

        const std::string address = fill_address(line->address, from_page);
        const std::string body = fill_placeholders(line->form_data, from_page);
        mask_address(address);
        mask_params(body);
        secret_values(body);
        const std::optional<Url> url = parse_url(address);
        if (!url) continue;
        // An address once parsed reads back the same.
        const std::optional<Url> again = parse_url(url->str());
        FUZZ_CHECK(again && again->str() == url->str());
        for (char c : wire_target(url->target)) FUZZ_CHECK(c > 0x20 && c < 0x7F);
        resolve_url(*url, parts.rest.substr(0, parts.rest.find('\n')));
    }
    return 0;
}
