// get_xmldat and get_xmldat_s, the lookup of one value in an XML document:
// the input's first line is the key, the rest the document. A value that is
// found is written with its terminating zero when it fits the caller's
// buffer; otherwise the answer is BETPILOT_ERR_BUFFER_SMALL and the buffer is
// left as it was.
#include <cstring>
#include <string>
#include <vector>

#include "betpilot.h"
#include "fuzz_input.h"

namespace {

constexpr char kUntouched = '\x7F';

bool holds_zero(const std::vector<char>& buffer, std::size_t n) { return std::memchr(buffer.data(), 0, n) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Parts parts = fuzz::first_line(fuzz::as_text(data, size));
    const std::string key(parts.first), xml(parts.rest);
    // A buffer as large as the document always holds the value.
    std::vector<char> whole(xml.size() + 1, kUntouched);
    const std::int32_t rc = get_xmldat(xml.c_str(), key.c_str(), whole.data());
    const bool found = holds_zero(whole, whole.size());
    FUZZ_CHECK(rc == BETPILOT_OK || (rc == BETPILOT_ERR_XML_STRUCTURE && !found));
    const std::size_t length = found ? std::strlen(whole.data()) : 0;

    // The same lookup into a small buffer (0 to 7 bytes).
    const std::size_t small = size % 8;
    std::vector<char> buffer(small + 1, kUntouched);
    const std::int32_t rc_s = get_xmldat_s(xml.c_str(), key.c_str(), buffer.data(), static_cast<std::int32_t>(small));
    FUZZ_CHECK(buffer[small] == kUntouched);  // nothing past the size given
    if (!found) {
        FUZZ_CHECK(rc_s == rc && !holds_zero(buffer, small));
    } else if (length + 1 > small) {
        FUZZ_CHECK(rc_s == BETPILOT_ERR_BUFFER_SMALL && !holds_zero(buffer, small));
    } else {
        FUZZ_CHECK(rc_s == 0 && std::strlen(buffer.data()) == length &&
                   std::memcmp(buffer.data(), whole.data(), length) == 0);
    }
    return 0;
}
