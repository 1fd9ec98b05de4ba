/*
 * Windows versions of the platform helpers: line-based control over the standard handles, file and
 * path queries, local timestamps, conversion of page text into code page 932, and settings read
 * from an INI file. read_control_line and write_control_line exchange one newline-ended line at a
 * time over standard input and output. to_shift_jis goes through UTF-16: it finds the code page of
 * the declared charset, widens the bytes, then narrows them to code page 932. load_settings gives
 * read_settings a lookup callback that reads each key from the INI path passed as its context.
 */
#include <windows.h>

#include <cstdio>

#include "platform.h"
#include "settings.h"

namespace navibot {

namespace sys {

// Does nothing on Windows.
void restrict_new_files() {}

bool read_control_line(std::string& line) {
    line.clear();
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE) return false;
    for (;;) {
        char c = 0;
        DWORD got = 0;
        // Reading one byte per call means nothing past the newline is taken from the stream; end
        // of input or a read error gives false, even when part of a line was already read.
        if (!ReadFile(in, &c, 1, &got, nullptr) || got == 0) return false;
        if (c == '\n') break;
        // A line that runs past about 4096 bytes without a newline is rejected rather than grown
        // without bound.
        if (line.size() > 4096) return false;
        line += c;
    }
    // Drops the carriage return of a CRLF ending, so "go\r\n" yields "go".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

bool write_control_line(std::string_view line) {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return false;
    std::string text(line);
    text += '\n';
    // WriteFile may write less than asked, so the loop resumes where the last call stopped; a call
    // that writes nothing ends it with false.
    for (size_t at = 0; at < text.size();) {
        DWORD put = 0;
        if (!WriteFile(out, text.data() + at, static_cast<DWORD>(text.size() - at), &put, nullptr) || put == 0)
            return false;
        at += put;
    }
    return true;
}

bool is_directory(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string exe_dir() {
    char buf[MAX_PATH * 2];
    DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    // n equal to the buffer size means the path was cut off, so an empty string is returned rather
    // than a wrong directory.
    if (n == 0 || n >= sizeof buf) return {};
    std::string path(buf, n);
    size_t sep = path.find_last_of("\\/");
    // The trailing separator is kept: C:\app\bot.exe gives C:\app\.
    return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

std::string timestamp() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04u/%02u/%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond, t.wMilliseconds);
    return buf;
}

namespace {

// Windows code pages of the character sets pages declare.
UINT code_page_of(std::string_view charset) {
    static const struct {
        std::string_view name;
        UINT cp;
    } table[] = {
        {"utf-8", CP_UTF8},     {"utf8", CP_UTF8},   {"euc-jp", 20932}, {"x-euc-jp", 20932},   {"iso-2022-jp", 50220},
        {"csiso2022jp", 50220}, {"us-ascii", 20127}, {"ascii", 20127},  {"iso-8859-1", 28591}, {"latin1", 28591},
        {"windows-1252", 1252}, {"euc-kr", 51949},   {"gb2312", 936},   {"gbk", 936},          {"big5", 950},
        {"utf-16le", 1200},     {"utf-16", 1200},
    };
    for (const auto& e : table) {
        if (charset == e.name) return e.cp;
    }
    // Matching is exact, so the case must agree; an unlisted charset gives 0, which to_shift_jis
    // turns into nullopt.
    return 0;
}

}  // namespace

std::optional<std::string> to_shift_jis(std::string_view bytes, std::string_view charset) {
    UINT cp = code_page_of(charset);
    if (cp == 0) return std::nullopt;
    if (bytes.empty()) return std::string();
    std::wstring wide;
    // UTF-16LE bytes are taken as wide characters directly; an odd last byte is dropped.
    if (cp == 1200) {
        wide.assign(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
    } else {
        // The first call measures the wide length and the second fills the sized buffer.
        int n = MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
        if (n <= 0) return std::nullopt;
        wide.resize(static_cast<size_t>(n));
        MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
    }
    // Characters that code page 932 cannot hold become '?'.
    int m = WideCharToMultiByte(932, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, "?", nullptr);
    if (m <= 0) return std::nullopt;
    std::string out(static_cast<size_t>(m), '\0');
    WideCharToMultiByte(932, 0, wide.data(), static_cast<int>(wide.size()), out.data(), m, "?", nullptr);
    return out;
}

}  // namespace sys

namespace {

// GetPrivateProfileStringA gives no way to tell a missing key from an empty
// one but its default: a text no settings file holds stands for "missing".
constexpr char kMissing[] = "\x01navibot-missing\x01";

// context must point to the std::string path given by load_settings; values longer than the
// 2048-byte buffer come back truncated.
std::optional<std::string> profile_lookup(const void* context, const char* section, const char* key) {
    const auto* path = static_cast<const std::string*>(context);
    char buf[2048];
    DWORD n = GetPrivateProfileStringA(section, key, kMissing, buf, sizeof buf, path->c_str());
    std::string value(buf, n);
    if (value == kMissing) return std::nullopt;
    return value;
}

}  // namespace

Settings load_settings(const std::string& ini_path, const std::string& base_dir) {
    return read_settings(profile_lookup, &ini_path, base_dir);
}

}  // namespace navibot
