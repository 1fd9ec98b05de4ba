// NAVIBOT's cookie jar: the input's first line is the address of a
// response, every further line one of its Set-Cookie headers. The jar's
// Cookie header for the same address is built, and the jar saved between
// runs must load back to what was saved.
#include <string>

#include "cookies.h"
#include "fuzz_input.h"
#include "url.h"

using namespace navibot;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Parts parts = fuzz::first_line(fuzz::as_text(data, size));
    const std::optional<Url> from = parse_url(parts.first);
    if (!from) return 0;
    constexpr int64_t kNow = 1238284800;  // 2009-03-29 00:00 UTC
    CookieJar jar;
    std::string_view headers = parts.rest;
    while (!headers.empty()) {
        const fuzz::Parts header = fuzz::first_line(headers);
        std::string_view value = header.first;
        if (!value.empty() && value.back() == '\r') value.remove_suffix(1);
        jar.store(*from, value, kNow);
        headers = header.rest;
    }
    jar.header_for(*from, kNow);
    const std::string saved = jar.serialize();
    CookieJar loaded;
    loaded.load(saved);
    FUZZ_CHECK(loaded.serialize() == saved);
    return 0;
}
