/*
 * Converts text between UTF-8 and code page 932 in either direction, both public functions going
 * through one private convert. On Windows the text passes through UTF-16, and each Win32 call is
 * made twice: first with no buffer to learn the length, then into a buffer of exactly that size.
 * Elsewhere iconv writes into a buffer that grows when it fills. A conversion that cannot be
 * completed throws std::runtime_error, and empty input gives an empty string on both platforms.
 */
#include "sjis.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <cerrno>
#include <stdexcept>

namespace ipatsim {
namespace {

#if defined(_WIN32)
// Through UTF-16; a byte sequence or a character without a counterpart
// fails.
std::wstring to_wide(std::string_view in, UINT code_page, const char* from) {
    if (in.empty()) return {};
    const int n =
        MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, in.data(), static_cast<int>(in.size()), nullptr, 0);
    if (n <= 0) throw std::runtime_error(std::string("text cannot be converted from ") + from);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, in.data(), static_cast<int>(in.size()), out.data(), n);
    return out;
}

std::string from_wide(const std::wstring& in, UINT code_page, const char* to) {
    if (in.empty()) return {};
    BOOL lost = FALSE;
    // For CP_UTF8, WideCharToMultiByte requires both a null used-default pointer and zero flags,
    // so the lost-character check and WC_NO_BEST_FIT_CHARS apply only to code page 932. Without
    // WC_NO_BEST_FIT_CHARS, a character with no exact counterpart could be swapped for a
    // look-alike instead of failing.
    BOOL* lost_flag = code_page == CP_UTF8 ? nullptr : &lost;
    const DWORD flags = code_page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int n =
        WideCharToMultiByte(code_page, flags, in.data(), static_cast<int>(in.size()), nullptr, 0, nullptr, lost_flag);
    if (n <= 0 || lost) throw std::runtime_error(std::string("text cannot be converted to ") + to);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(code_page, flags, in.data(), static_cast<int>(in.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string convert(std::string_view in, const char* to, const char* from) {
    // Any name other than "UTF-8" selects code page 932.
    const UINT from_cp = std::string(from) == "UTF-8" ? CP_UTF8 : 932;
    const UINT to_cp = std::string(to) == "UTF-8" ? CP_UTF8 : 932;
    return from_wide(to_wide(in, from_cp, from), to_cp, to);
}
#else

std::string convert(std::string_view in, const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error(std::string("no converter from ") + from + " to " + to);
    }
    // The first guess is twice the input plus 16 bytes, so 10 input bytes start with a 36-byte
    // buffer.
    std::string out(in.size() * 2 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    size_t done = 0;
    while (src_left > 0) {
        char* dst = out.data() + done;
        size_t dst_left = out.size() - done;
        size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
        // done is recomputed after every call, so a resize on E2BIG keeps the converted prefix.
        // dst is rebuilt from done at the top of the loop because resize may move the buffer.
        done = out.size() - dst_left;
        if (rc == static_cast<size_t>(-1)) {
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            iconv_close(cd);
            throw std::runtime_error(std::string("text cannot be converted from ") + from + " to " + to);
        }
    }
    iconv_close(cd);
    // Trims the unused tail of the buffer.
    out.resize(done);
    return out;
}
#endif

}  // namespace

std::string utf8_to_sjis(std::string_view utf8) { return convert(utf8, "CP932", "UTF-8"); }
std::string sjis_to_utf8(std::string_view sjis) { return convert(sjis, "UTF-8", "CP932"); }

}  // namespace ipatsim
