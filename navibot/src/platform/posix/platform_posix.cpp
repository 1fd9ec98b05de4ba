/*
 * Gives the driver its POSIX plumbing: where the executable lives, private permissions for new
 * files, a line-based control channel over stdin and stdout, local timestamps, and conversion of
 * text into Shift-JIS through iconv. load_settings joins the INI parser to read_settings by
 * passing the parsed IniFile as an opaque context that the lookup callback casts back.
 */
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>

#include "platform.h"
#include "settings.h"

namespace navibot {

namespace sys {

namespace {

// Compared exactly and case-sensitively, so "UTF-8" in capitals is not matched; this only decides
// how far to_shift_jis skips past a bad character.
bool charset_is_utf8(std::string_view charset) { return charset == "utf-8" || charset == "utf8"; }

}  // namespace

std::string exe_dir() {
    char buf[PATH_MAX];
    // readlink writes no terminating NUL, so the length it returns builds the string;
    // "/opt/nb/navibot" gives "/opt/nb/", with the trailing slash kept.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string path(buf, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// From here on new files and folders get no group or other permissions.
void restrict_new_files() { ::umask(077); }

bool read_control_line(std::string& line) {
    line.clear();
    for (;;) {
        char c = 0;
        // One byte per read, so nothing after the newline is taken from stdin for a later reader.
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (c == '\n') break;
        // The check comes before the append, so a line may hold 4097 bytes; one more fails the
        // read.
        if (line.size() > 4096) return false;
        line += c;
    }
    // A CRLF line yields the same text as an LF line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

bool write_control_line(std::string_view line) {
    std::string text(line);
    text += '\n';
    for (size_t at = 0; at < text.size();) {
        // Loops over partial writes; a zero or failed write ends it with false.
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string timestamp() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ts.tv_nsec / 1000000));
    return buf;
}

std::optional<std::string> to_shift_jis(std::string_view bytes, std::string_view charset) {
    // Returns nullopt only when iconv cannot convert from charset; empty input gives an empty
    // string.
    iconv_t cd = iconv_open("CP932", std::string(charset).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    out.reserve(bytes.size());
    char* in = const_cast<char*>(bytes.data());
    size_t in_left = bytes.size();
    char buf[4096];
    while (true) {
        char* o = buf;
        size_t o_left = sizeof buf;
        size_t r = iconv(cd, in_left ? &in : nullptr, &in_left, &o, &o_left);
        out.append(buf, static_cast<size_t>(o - buf));
        if (r != static_cast<size_t>(-1)) {
            if (in_left == 0) break;
            continue;
        }
        // The full chunk is already appended, so the next pass starts with an empty buf.
        if (errno == E2BIG) continue;
        if (errno == EILSEQ || errno == EINVAL) {
            // No Shift-JIS form, or a broken or cut-off sequence: one "?" and on
            // past the rest of that character.
            out += '?';
            bool utf8 = charset_is_utf8(charset);
            ++in;
            --in_left;
            // For UTF-8 the continuation bytes (10xxxxxx) are skipped too, so a three-byte
            // character gives one "?" instead of three; other charsets skip a single byte.
            while (in_left && (static_cast<unsigned char>(*in) & 0xC0) == 0x80 && utf8) {
                ++in;
                --in_left;
            }
            if (in_left == 0) break;
            continue;
        }
        // Any other error ends the conversion, returning what was converted so far.
        break;
    }
    iconv_close(cd);
    return out;
}

}  // namespace sys

namespace {

std::optional<std::string> ini_lookup(const void* context, const char* section, const char* key) {
    return static_cast<const IniFile*>(context)->get(section, key);
}

}  // namespace

// The IniFile lives only for this call, so the lookup context is valid only inside read_settings.
Settings load_settings(const std::string& ini_path, const std::string& base_dir) {
    std::string text;
    sys::read_file(ini_path, text);
    IniFile ini(text);
    return read_settings(ini_lookup, &ini, base_dir);
}

}  // namespace navibot
