// betpilot: a command line front end over the library's entry points. It
// loads the library at run time by file name, as any calling program does,
// so run it from the library's base directory (where NAVIBOT.exe and
// BETPILOT.ini lie).
//
//   betpilot config INET_ID MEMBER_NO PIN PARS [--utf8]
//   betpilot call CODE [--file F | --data TEXT] [--log F] [--utf8]
//   betpilot get XMLFILE KEY [--utf8]
//   betpilot check FILE [--outline F | --fetch-outline] [--log F] [--utf8]
//   betpilot journal [--utf8]
//   betpilot sandbox DIR [--port N] [--new-day] [--force] [--utf8]
//   betpilot journal settle ID placed [RECEIPT] [--utf8]
//   betpilot journal settle ID not-placed [--utf8]
//   betpilot --version
//
// What the front end shows is Shift-JIS, as the library writes it; with
// --utf8 it is UTF-8, a document's declaration then saying so, and on Linux
// with LF line ends where the library writes CR LF. Its own messages are in
// Japanese, then English in parentheses.
// call prints the result document on standard output as the library wrote
// it: Shift-JIS with CR LF line ends (or as --utf8 says); on standard
// error, after a vote, one line a batch with what became of it ("batch 1:
// placed 0005"), then "result: N", followed for a non-zero N by what N
// means in Japanese and in English and, after a refusal page, the library's
// advice for it; while it runs, a terminal on standard error shows a progress
// line. The exit status is 0 only for result 0. The first Ctrl+C asks the
// library to stop at its next safe point: no batch begins after it, the one
// whose execution is out is seen through; the front end then says what
// became of every batch, that it was interrupted, and for a batch whose
// outcome is unknown its vote's journal id and how to settle it; the exit
// status is then 130. A second Ctrl+C ends the program at once.
// A request file (call --file, check) in UTF-16 (with its BOM) or UTF-8
// (with its BOM or without) is converted to Shift-JIS for the library, and
// refused, naming the encoding and the line, when a character has no
// Shift-JIS form; an ASCII or Shift-JIS file goes as it is.
// config stores the credentials of the service's forms only: INET-ID 8
// letters or digits, subscriber number 8 digits, PIN and P-ARS number 4
// digits each; another value is refused with exit status 2, nothing written.
// check reads a bet request file as 310 and 320 read it and judges every bet
// without sending anything; with --outline, against the day of a saved 110
// document, with --fetch-outline against the outline fetched now with the
// stored credentials (code 110, the only page it asks for). It prints the
// check's document and, on standard error, "result: N" and for a request
// that cannot be sent the first bet at fault; exit status 0 only when every
// bet can be sent.
// sandbox starts the IPAT simulator found beside this program (ipatsim, or
// on Windows also ..\x64\ipatsim.exe) on 127.0.0.1 over plain HTTP and
// makes DIR a base directory that uses it: NAVIBOT.exe and the library
// copied there,
// BETPILOT.ini's [URL] keys set to the simulator's address and [DLL]
// ACCOUNT_DIR to "accounts" (the library's records of the simulated
// account, its lock and claims, in DIR/accounts; everything else kept), the
// simulator's account stored as with config and a
// bets.xml of three bets on the simulator's day (when there is none). It
// prints the settings and what to try, and runs until the simulator stops
// (Ctrl+C, or a POST to its /__sim/stop); the simulator ends with it. The
// simulator keeps its day in DIR/ipatsim-day.json: started again on DIR,
// the sandbox goes on with that day (its votes, receipts and balance) and
// says so. --new-day starts the day over: it removes that file, the vote
// journal of DIR and DIR/accounts first, naming each on standard output.
// When the simulator cannot start (its port taken, its day file damaged)
// its message is on standard error and the exit status is 1.
// The sandbox takes only a folder that is missing or empty, or its own: one
// whose BETPILOT.ini points the four [URL] keys at http://127.0.0.1:PORT
// with ACCOUNT_DIR=accounts, or without a BETPILOT.ini one that holds the
// mark BETPILOT-SANDBOX.txt (written first of all). Any other folder, such as
// a base directory of a real account, is refused with exit status 2 and a
// message naming the file that makes it another's, and nothing in it is
// changed (--new-day removes nothing either); --force takes it all the same.
// On Windows the library copied is the front end's own: x86\betpilot.exe
// makes a base directory for 32-bit callers, x64\betpilot.exe for 64-bit ones.
// A request file (call --file) and an XML file (get) that hold a NUL byte are
// refused before anything is sent: the library would read them only up to it.
// journal prints the vote journal of the base directory (the current one):
// every vote execution with what became of it and its id, the batches of a
// repeated call that took an earlier vote's outcome, and the damaged records
// of the journal and of the account's claims. When a file cannot be read it
// says which and why, and the exit status is 1.
// journal settle records what a person found out about an open vote (one
// whose outcome the library could not see) among the day's receipts: placed,
// with its receipt number when known (result 0; the vote claims the receipt
// for the account), or not-placed (result 307, the vote not accepted). It
// takes the locks a call takes; the outcome record "by=hand" is appended and
// flushed to the disk. An unknown id, a vote settled already or a receipt
// another vote holds: exit status 2, nothing written.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "betpilot.h"
#include "betpilot/ini_text.h"
#include "betpilot/journal.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "betpilot/cp932.h"
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

bool g_utf8 = false;

// Shift-JIS to UTF-8, for a person's terminal.
std::string to_utf8(const std::string& sjis) {
#if defined(_WIN32)
    return betpilot::win32::narrow(betpilot::win32::widen(sjis), CP_UTF8);
#else
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return sjis;
    std::string out(sjis.size() * 3 + 16, '\0');
    char* in = const_cast<char*>(sjis.data());
    size_t in_left = sjis.size();
    char* o = out.data();
    size_t out_left = out.size();
    while (in_left > 0) {
        if (iconv(cd, &in, &in_left, &o, &out_left) == static_cast<size_t>(-1)) {
            if (out_left == 0) break;
            *o++ = '?';  // a byte with no character: shown, not dropped
            --out_left;
            ++in;
            --in_left;
        }
    }
    iconv_close(cd);
    out.resize(out.size() - out_left);
    return out;
#endif
}

// What is shown of a Shift-JIS text (a document, the library's texts): as it
// is, or with --utf8 in UTF-8, and then on Linux with LF line ends, which
// the tools there split lines at (a CR left at a line's end would go into
// whatever a script takes from it). Windows keeps CR LF.
std::string shown(const std::string& text) {
    if (!g_utf8) return text;
    std::string out = to_utf8(text);
#if !defined(_WIN32)
    std::size_t kept = 0;
    for (std::size_t i = 0; i < out.size(); ++i)
        if (!(out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n')) out[kept++] = out[i];
    out.resize(kept);
#endif
    return out;
}

// The document as shown: in UTF-8 its XML declaration names that encoding.
std::string shown_document(const std::string& document) {
    std::string out = shown(document);
    if (!g_utf8 || out.compare(0, 5, "<?xml") != 0) return out;
    const std::size_t end = out.find("?>");
    const std::size_t name = out.find("encoding=\"");
    if (end == std::string::npos || name == std::string::npos || name > end) return out;
    const std::size_t value = name + 10;
    const std::size_t close = out.find('"', value);
    if (close == std::string::npos || close > end) return out;
    return out.replace(value, close - value, "utf-8");
}

// ---- Text in the encodings people have -------------------------------------

// Appends the UTF-8 form of a character.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The character of UTF-8 at bytes[*at], *at moved past it; false for bytes
// that are no UTF-8 character (a stray or missing continuation byte, an
// overlong form, a surrogate, past U+10FFFF).
bool next_utf8(std::string_view bytes, std::size_t* at, char32_t* c) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(*at);
    std::size_t length;
    char32_t value, least;
    if (lead < 0x80) {
        length = 1, value = lead, least = 0;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return false;
    }
    if (bytes.size() - *at < length) return false;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(*at + i) & 0xC0) != 0x80) return false;
        value = (value << 6) | (byte(*at + i) & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    *at += length;
    *c = value;
    return true;
}

// The line (from 1) of a byte of a text.
std::size_t line_at(std::string_view text, std::size_t at) {
    return static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n')) + 1;
}

// Where the first byte lies that is not UTF-8 (npos: none), and whether a
// character of more than one byte came before it.
std::size_t utf8_fault(std::string_view bytes, bool* multibyte) {
    *multibyte = false;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t from = at;
        char32_t c;
        if (!next_utf8(bytes, &at, &c)) return from;
        *multibyte = *multibyte || c >= 0x80;
    }
    return std::string_view::npos;
}

// UTF-8 of UTF-16 (without its BOM); false with the line of the first unit
// that is no character (a lone surrogate, an odd byte at the end).
bool utf16_to_utf8(std::string_view bytes, bool big_endian, std::string* out, std::size_t* bad_line) {
    const auto unit = [&](std::size_t i) {
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char32_t>(big_endian ? (a << 8) | b : (b << 8) | a);
    };
    const auto low = [](char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
    std::size_t line = 1, i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        char32_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size() && low(unit(i + 2))) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            break;
        }
        append_utf8(*out, c);
        if (c == '\n') ++line;
    }
    *bad_line = line;
    return i == bytes.size();
}

// A character of a text that Shift-JIS has no form for, and its line.
struct Lacking {
    std::size_t line = 0;
    char32_t character = 0;
};

// Shift-JIS (code page 932) of valid UTF-8; false with the first character
// that has none.
bool utf8_to_shift_jis(const std::string& utf8, std::string* out, Lacking* lacking) {
    const auto lacks = [&](std::size_t at) {
        lacking->line = line_at(utf8, at);
        next_utf8(utf8, &at, &lacking->character);
        return false;
    };
#if defined(_WIN32)
    // The default character marks one that has no form; the best fit (an
    // "a" for an "ä") would change what the request says.
    const auto convert = [](std::string_view text, std::string* to) {
        const std::wstring wide = betpilot::win32::widen(text, CP_UTF8);
        if (wide.empty()) return true;
        BOOL lost = FALSE;
        const int n = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                                          nullptr, 0, nullptr, &lost);
        if (lost || n <= 0) return false;
        if (to) {
            to->resize(static_cast<std::size_t>(n));
            WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), to->data(), n,
                                nullptr, nullptr);
        }
        return true;
    };
    if (convert(utf8, out)) return true;
    // The first character that has no form, looked for one by one.
    for (std::size_t at = 0, from = 0; at < utf8.size(); from = at) {
        char32_t c;
        if (!next_utf8(utf8, &at, &c)) at = from + 1;
        if (!convert(std::string_view(utf8).substr(from, at - from), nullptr)) return lacks(from);
    }
    return false;
#else
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return lacks(0);
    // Every UTF-8 character takes no more bytes in Shift-JIS.
    std::string sjis(utf8.size() + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t in_left = utf8.size();
    char* o = sjis.data();
    size_t out_left = sjis.size();
    const bool whole = iconv(cd, &in, &in_left, &o, &out_left) != static_cast<size_t>(-1);
    iconv_close(cd);
    if (!whole) return lacks(static_cast<std::size_t>(in - utf8.data()));
    sjis.resize(sjis.size() - out_left);
    *out = std::move(sjis);
    return true;
#endif
}

// The front end's own messages: Japanese, then the English in parentheses,
// as the library's texts are. Written here in UTF-8 and shown as those are:
// in Shift-JIS, or with --utf8 in UTF-8. Values put into them (paths, ids)
// go as they are.
std::string own(const char* utf8) {
    std::string sjis;
    Lacking none;
    return g_utf8 || !utf8_to_shift_jis(utf8, &sjis, &none) ? std::string(utf8) : sjis;
}

#if defined(__GNUC__) && !defined(_WIN32)
__attribute__((format(printf, 1, 2)))
#endif
void complain(const char* utf8_format, ...) {
    const std::string format = "betpilot: " + own(utf8_format) + "\n";
    va_list args;
    va_start(args, utf8_format);
    std::vfprintf(stderr, format.c_str(), args);
    va_end(args);
}

// The line end of what the front end writes itself on standard output: the
// one of the documents it prints.
#if defined(_WIN32)
constexpr const char* kLineEnd = "\r\n";
#else
constexpr const char* kLineEnd = "\n";
#endif

bool stderr_is_terminal() {
#if defined(_WIN32)
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

void BETPILOT_CALL print_message(void*, const char* text, int32_t flags) {
    std::fprintf(stderr, "message (%d): %s\n", static_cast<int>(flags), shown(text).c_str());
}

// The progress line on a terminal: bar, percentage, the step's label, the
// number of steps and the time so far, redrawn in place and wiped at the end.
class ProgressLine {
  public:
    static void BETPILOT_CALL step(void* context, const char* text, int32_t percent) {
        static_cast<ProgressLine*>(context)->draw(text ? text : "", percent);
    }
    ~ProgressLine() {
        if (width_ > 0) std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
    }

  private:
    void draw(const std::string& text, int32_t percent) {
        if (percent >= 0) percent_ = percent > 100 ? 100 : percent;
        ++steps_;
        const long seconds = static_cast<long>(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_).count());
        const int filled = percent_ / 5;
        std::string line = "[" + std::string(static_cast<size_t>(filled), '#') +
                           std::string(static_cast<size_t>(20 - filled), '.') + "] ";
        char figures[64];
        std::snprintf(figures, sizeof figures, "%3d%%  step %d, %ld s  ", percent_, steps_, seconds);
        line += figures + shown(text);
        const size_t width = line.size();
        if (line.size() < width_) line.append(width_ - line.size(), ' ');
        width_ = width;
        std::fprintf(stderr, "\r%s", line.c_str());
        std::fflush(stderr);
    }

    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    int percent_ = 0;
    int steps_ = 0;
    size_t width_ = 0;
};

class Library {
  public:
    Library() {
#if defined(_WIN32)
        handle_ = LoadLibraryA("BETPILOT.DLL");
#else
        // Beside this program first, then the usual search (which includes
        // the installation's library folder).
        char self[4096];
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0) {
            std::string dir(self, static_cast<size_t>(n));
            dir.resize(dir.find_last_of('/') + 1);
            for (const char* name : {BETPILOT_SONAME, "libbetpilot.so"})
                if (!handle_) handle_ = dlopen((dir + name).c_str(), RTLD_NOW);
        }
        if (!handle_) handle_ = dlopen(BETPILOT_SONAME, RTLD_NOW);
#endif
    }
    ~Library() {
#if defined(_WIN32)
        if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
#else
        if (handle_) dlclose(handle_);
#endif
    }
    bool loaded() const { return handle_ != nullptr; }
    template <typename F>
    F proc(const char* name) const {
#if defined(_WIN32)
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name)));
#else
        return reinterpret_cast<F>(dlsym(handle_, name));
#endif
    }

  private:
    void* handle_ = nullptr;
};

int usage() {
    const std::string text = own("使い方 (usage):\n") +
                             "  betpilot config INET_ID MEMBER_NO PIN PARS [--utf8]\n"
                             "  betpilot call CODE [--file F | --data TEXT] [--log F] [--utf8]\n"
                             "  betpilot get XMLFILE KEY [--utf8]\n"
                             "  betpilot check FILE [--outline F | --fetch-outline] [--log F] [--utf8]\n"
                             "  betpilot sandbox DIR [--port N] [--new-day] [--force] [--utf8]\n"
                             "  betpilot journal [--utf8]\n"
                             "  betpilot journal settle ID placed [RECEIPT] [--utf8]\n"
                             "  betpilot journal settle ID not-placed [--utf8]\n"
                             "  betpilot --version\n";
    std::fputs(text.c_str(), stderr);
    return 2;
}

// The most of a request or XML file the front end reads.
constexpr std::uint64_t kRequestBytes = std::uint64_t{64} << 20;

// A file read by the front end: what it holds, or why it could not be read.
struct FileText {
    bool ok = false;
    bool missing = false;     // there is no such file
    std::string text;         // the bytes read
    std::uint64_t size = 0;   // the file's whole size
    std::string why;          // when not ok, for a person
    const char* why_ja = "";  // the same in Japanese (UTF-8)
};

// Reads the last max_bytes bytes of a plain file (all of it when smaller).
// A directory, a device or a link to one is not read.
FileText read_plain_file(const std::string& path, std::uint64_t max_bytes) {
    FileText out;
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(st)) {
        out.missing = !std::filesystem::exists(st);
        out.why = out.missing ? "no such file" : ec.message();
        out.why_ja = out.missing ? "ファイルがありません" : "状態を調べられません";
        return out;
    }
    if (!std::filesystem::is_regular_file(st)) {
        out.why = "not a plain file (a directory or a device)";
        out.why_ja = "通常のファイルではありません（ディレクトリかデバイス）";
        return out;
    }
    out.size = std::filesystem::file_size(path, ec);
    if (ec) {
        out.why = ec.message();
        out.why_ja = "大きさを調べられません";
        return out;
    }
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        out.why = errno != 0 ? std::strerror(errno) : "it cannot be opened";
        out.why_ja = "開けません";
        return out;
    }
    if (out.size > max_bytes) in.seekg(static_cast<std::streamoff>(out.size - max_bytes));
    char buf[65536];
    while (in && out.text.size() < max_bytes) {
        const std::uint64_t left = max_bytes - out.text.size();
        in.read(buf, static_cast<std::streamsize>(left < sizeof buf ? left : sizeof buf));
        out.text.append(buf, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) {
        out.why = "it could not be read";
        out.why_ja = "読み取れません";
        return out;
    }
    out.ok = true;
    return out;
}

// Why a file the front end reads cannot be used: it could not be read, or
// (read) it is larger than the front end reads.
void cannot_read(const std::string& path, const FileText& f) {
    if (f.ok)
        complain("%s は 64 MiB を超えています (%s is larger than 64 MiB)", path.c_str(), path.c_str());
    else
        complain("%s を読めません。%s (cannot read %s: %s)", path.c_str(), own(f.why_ja).c_str(), path.c_str(),
                 f.why.c_str());
}

// A request or XML file that holds a NUL byte, which the library would
// read only up to: a message, and true.
bool holds_nul(const std::string& path, const std::string& text) {
    const std::size_t nul = text.find('\0');
    if (nul == std::string::npos) return false;
    complain(
        "%s は NUL バイトを含みます（%llu バイト目）。ライブラリはそこまでしか読まないため、何も送っていません "
        "(%s holds a NUL byte (at byte %llu): the library would read it only up to there; nothing was sent)",
        path.c_str(), static_cast<unsigned long long>(nul), path.c_str(), static_cast<unsigned long long>(nul));
    return true;
}

// A bet request file as the library is to get it.
struct Request {
    enum class Kind {
        kLeft,       // not readable here: the library reads it and says what is wrong
        kAsIs,       // ASCII or Shift-JIS: the library reads the file itself
        kConverted,  // UTF-8 or UTF-16, in Shift-JIS in text
        kRefused,    // said why; nothing goes to the library
    } kind = Kind::kLeft;
    std::string text;
};

// Reads a request file (call --file, check). The library reads Shift-JIS:
// a file in UTF-16 (told by its BOM) or in UTF-8 (with its BOM, or valid
// UTF-8 holding a character of more than one byte) is handed over converted
// to it, and refused when a character has no Shift-JIS form. UTF-8 wins
// over Shift-JIS for a file valid as both: the lead bytes of Shift-JIS's
// kana and most kanji are UTF-8's continuation bytes, so Shift-JIS text
// is next to never valid UTF-8, while Japanese in UTF-8 often is valid
// Shift-JIS; and as the elements and values of a request are ASCII, only a
// comment would read differently. Any other file (ASCII, Shift-JIS) goes to
// the library byte for byte, as do files of no encoding, for it to judge.
Request read_request(const std::string& path) {
    Request out;
    const FileText f = read_plain_file(path, kRequestBytes + 1);
    if (!f.ok) return out;
    out.kind = Request::Kind::kRefused;
    if (f.size > kRequestBytes) {
        complain("%s は 64 MiB を超えています。何も送っていません (%s is larger than 64 MiB: nothing was sent)",
                 path.c_str(), path.c_str());
        return out;
    }
    const std::string_view bytes = f.text;
    const char* encoding = nullptr;
    std::string utf8;
    std::size_t bad_line = 0;
    bool valid = true;
    if (bytes.rfind("\xFF\xFE", 0) == 0 || bytes.rfind("\xFE\xFF", 0) == 0) {
        const bool big_endian = bytes[0] == '\xFE';
        encoding = big_endian ? "UTF-16BE" : "UTF-16LE";
        valid = utf16_to_utf8(bytes.substr(2), big_endian, &utf8, &bad_line);
    } else {
        const bool bom = bytes.rfind("\xEF\xBB\xBF", 0) == 0;
        const std::string_view body = bytes.substr(bom ? 3 : 0);
        bool multibyte = false;
        const std::size_t fault = utf8_fault(body, &multibyte);
        if (!bom && (fault != std::string_view::npos || !multibyte)) {
            out.kind = holds_nul(path, f.text) ? Request::Kind::kRefused : Request::Kind::kAsIs;
            return out;
        }
        encoding = "UTF-8";
        valid = fault == std::string_view::npos;
        if (!valid) bad_line = line_at(body, fault);
        utf8 = body;
    }
    if (!valid) {
        const std::string line = std::to_string(bad_line);
        complain(
            "%s は %s ですが、第%s行がその符号化として正しくありません。何も送っていません "
            "(%s is %s but its line %s is not valid %s: nothing was sent)",
            path.c_str(), encoding, line.c_str(), path.c_str(), encoding, line.c_str(), encoding);
        return out;
    }
    if (const std::size_t nul = utf8.find('\0'); nul != std::string::npos) {
        const std::string line = std::to_string(line_at(utf8, nul));
        complain(
            "%s の第%s行は NUL 文字を含みます。ライブラリはそこまでしか読まないため、何も送っていません "
            "(%s holds a NUL character on line %s: the library would read it only up to there; nothing was sent)",
            path.c_str(), line.c_str(), path.c_str(), line.c_str());
        return out;
    }
    Lacking lacking;
    if (!utf8_to_shift_jis(utf8, &out.text, &lacking)) {
        const std::string line = std::to_string(lacking.line);
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(lacking.character));
        complain(
            "%s は %s で、第%s行の文字 %s は Shift-JIS にありません。何も送っていません "
            "(%s is %s and its line %s holds %s, a character Shift-JIS lacks: nothing was sent)",
            path.c_str(), encoding, line.c_str(), code, path.c_str(), encoding, line.c_str(), code);
        return out;
    }
    out.kind = Request::Kind::kConverted;
    return out;
}

// What the votes document says of one batch.
struct Batch {
    std::string no, status, receipt;
    std::string earlier;  // the vote whose outcome it took, for a repeated call
};

// The batches of the last vote (310, 320); none after any other call.
std::vector<Batch> last_batches(const Library& lib) {
    std::vector<Batch> batches;
    auto votes = lib.proc<betpilot_last_votes_fn>("betpilot_last_votes");
    int32_t length = 0;
    if (!votes || votes(nullptr, 0, &length) != BETPILOT_ERR_BUFFER_SMALL || length <= 0) return batches;
    std::vector<char> text(static_cast<size_t>(length) + 1);
    if (votes(text.data(), length + 1, nullptr) != 0) return batches;
    const std::string doc(text.data());
    for (size_t at = 0; (at = doc.find("<vote no=\"", at)) != std::string::npos;) {
        at += 10;
        const size_t end = std::min(doc.find("</vote>", at), doc.size());
        Batch b;
        b.no = doc.substr(at, doc.find('"', at) - at);
        auto inner = [&](const char* name) {
            const std::string open = std::string("<") + name + ">";
            const size_t from = doc.find(open, at);
            if (from >= end) return std::string();
            return doc.substr(from + open.size(), doc.find('<', from + open.size()) - from - open.size());
        };
        b.status = inner("status");
        b.receipt = inner("receipt");
        b.earlier = inner("earlier");
        batches.push_back(b);
        at = end;
    }
    return batches;
}

// After a vote (310, 320): one line a batch with what became of it,
// "batch K: placed 0005", "not_placed", "unknown" or "not_sent".
void print_votes(const Library& lib) {
    for (const Batch& b : last_batches(lib))
        std::fprintf(stderr, "batch %s: %s%s%s\n", b.no.c_str(), b.status.c_str(), b.receipt.empty() ? "" : " ",
                     b.receipt.c_str());
}

// "result: N" and, for a non-zero N, its meaning in both languages and the
// advice of the refusal page behind it (when the call met one).
int finish(const Library& lib, int32_t result) {
    print_votes(lib);
    std::fprintf(stderr, "result: %d\n", static_cast<int>(result));
    if (result == 0) return 0;
    if (auto text = lib.proc<betpilot_result_text_fn>("betpilot_result_text")) {
        std::fprintf(stderr, "  %s\n", shown(text(result, BETPILOT_TEXT_JAPANESE)).c_str());
        std::fprintf(stderr, "  %s\n", text(result, BETPILOT_TEXT_ENGLISH));
    }
    // The advice of a refusal page, or of a bet request that cannot be sent.
    auto advice = lib.proc<betpilot_last_advice_fn>("betpilot_last_advice");
    int32_t length = 0;
    if (advice && advice(nullptr, 0, &length) == BETPILOT_ERR_BUFFER_SMALL && length > 0) {
        std::vector<char> text(static_cast<size_t>(length) + 1);
        if (advice(text.data(), length + 1, nullptr) == 0)
            std::fprintf(stderr, "  advice: %s\n", shown(text.data()).c_str());
    }
    return 1;
}

// Text the library hands out through a buffer function (length first).
template <typename F>
std::string fetched_text(F fetch) {
    int32_t length = 0;
    fetch(nullptr, 0, &length);
    if (length <= 0) return {};
    std::vector<char> text(static_cast<size_t>(length) + 1);
    if (fetch(text.data(), length + 1, nullptr) != 0) return {};
    return std::string(text.data(), static_cast<size_t>(length));
}

std::string last_advice(const Library& lib) {
    auto advice = lib.proc<betpilot_last_advice_fn>("betpilot_last_advice");
    return advice ? fetched_text(advice) : std::string();
}

// ---- Ctrl+C during a call --------------------------------------------------
//
// The first Ctrl+C asks the library to stop the call at its next safe point
// (betpilot_interrupt only sets a flag): no batch of a vote begins after it,
// and one whose execution is out is seen through, so that what became of
// every batch can be said. The driver runs in a process group of its own and
// does not get the terminal's Ctrl+C. The second Ctrl+C ends the program at
// once, as it would without this.

std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set in a signal handler");
betpilot_interrupt_fn g_interrupt = nullptr;
// Said on standard error when the first Ctrl+C comes: made beforehand, as
// the handler may only write it.
std::string g_interrupt_note;

#if defined(_WIN32)
BOOL WINAPI on_ctrl_c(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    if (g_interrupted.exchange(true)) return FALSE;  // the second: the default handler ends the program
    g_interrupt();
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), g_interrupt_note.data(), static_cast<DWORD>(g_interrupt_note.size()),
              &written, nullptr);
    return TRUE;
}
#else
void on_sigint(int) {
    const int saved = errno;
    g_interrupted = true;
    g_interrupt();
    if (write(STDERR_FILENO, g_interrupt_note.data(), g_interrupt_note.size()) < 0) {
        // nothing more can be done about it here
    }
    errno = saved;
}
#endif

// Ctrl+C handled as above while it lives.
class InterruptWatch {
  public:
    explicit InterruptWatch(betpilot_interrupt_fn interrupt) {
        g_interrupt = interrupt;
        // On a terminal the progress line is left where it stands.
        g_interrupt_note =
            std::string(stderr_is_terminal() ? "\n" : "") +
            own("中断します。送信中の投票があればその結果を確かめてから止まり、残りのバッチは送りません。すぐに終える"
                "にはもう一度 Ctrl+C を押してください (stopping: a vote execution that is out is seen through, no "
                "batch "
                "begins after it; Ctrl+C again ends the program at once)\n");
#if defined(_WIN32)
        SetConsoleCtrlHandler(on_ctrl_c, TRUE);
#else
        struct sigaction on {};
        on.sa_handler = on_sigint;
        sigemptyset(&on.sa_mask);
        // The second Ctrl+C meets the default action again.
        on.sa_flags = SA_RESETHAND | SA_RESTART;
        sigaction(SIGINT, &on, &before_);
#endif
    }
    ~InterruptWatch() {
#if defined(_WIN32)
        SetConsoleCtrlHandler(on_ctrl_c, FALSE);
#else
        sigaction(SIGINT, &before_, nullptr);
#endif
    }
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

  private:
#if !defined(_WIN32)
    struct sigaction before_ {};
#endif
};

// The ids the journal's lines end with ("  id=ID"), each with its line.
std::vector<std::pair<std::string, std::string>> journal_lines(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t id = line.rfind("  id=");
        if (id != std::string::npos) lines.emplace_back(line.substr(id + 5), line);
    }
    return lines;
}

std::string journal_now(const Library& lib) {
    auto text = lib.proc<betpilot_journal_text_fn>("betpilot_journal_text");
    return text ? fetched_text(text) : std::string();
}

// What became of an interrupted vote: the batches are listed above (those
// not sent too); a batch whose outcome is unknown is named with its vote's
// journal id and line, for a person to settle once the day's receipts tell.
// journal_before: the journal as it was before the call, whose votes are
// not this call's.
void report_interrupt(const Library& lib, const std::string& journal_before) {
    const std::vector<Batch> batches = last_batches(lib);
    if (batches.empty()) {
        complain("Ctrl+C で中断しました (interrupted by Ctrl+C)");
        return;
    }
    const bool unknown =
        std::any_of(batches.begin(), batches.end(), [](const Batch& b) { return b.status == "unknown"; });
    if (!unknown)
        complain(
            "Ctrl+C で中断しました。各バッチの結果は上のとおりです。同じ要求でもう一度呼び出すと、送っていない"
            "バッチを送り、投票済みのバッチは買い直しません (interrupted by Ctrl+C: each batch is as above; the "
            "same request called again sends the batches not sent and does not buy the placed ones again)");
    else
        complain(
            "Ctrl+C で中断しました。各バッチの結果は上のとおりです。結果不明のバッチは、受付で分かるか人が確定する"
            "まで、同じ要求の再呼び出しを 980 で止めます（下を見てください） (interrupted by Ctrl+C: each batch "
            "is as above; a batch of unknown outcome stops the same request called again with 980 until the "
            "receipts tell or a person settles it: see below)");
    std::set<std::string> earlier_ids;
    for (const auto& [id, line] : journal_lines(journal_before)) earlier_ids.insert(id);
    const auto lines = journal_lines(journal_now(lib));
    for (const Batch& b : batches) {
        if (b.status != "unknown") continue;
        // A batch of a repeated call stands for the earlier vote whose outcome
        // it took; any other is this call's vote CALL-K, new in the journal.
        std::string id = b.earlier, shown_line;
        for (const auto& [line_id, line] : lines) {
            const bool ours =
                id.empty() ? !earlier_ids.count(line_id) && line_id.size() > b.no.size() + 1 &&
                                 line_id.compare(line_id.size() - b.no.size() - 1, std::string::npos, "-" + b.no) == 0
                           : line_id == id;
            if (!ours) continue;
            id = line_id;
            shown_line = line;
        }
        if (id.empty()) {
            complain(
                "バッチ %s の結果は不明です。betpilot journal でその投票の id を確かめ、当日の受付（betpilot call "
                "720）で確かめてから betpilot journal settle ID placed [受付番号] または not-placed で確定して"
                "ください (batch %s: outcome unknown; find its vote's id with betpilot journal, check the day's "
                "receipts (betpilot call 720) and settle it: betpilot journal settle ID placed [RECEIPT] or "
                "betpilot journal settle ID not-placed)",
                b.no.c_str(), b.no.c_str());
            continue;
        }
        complain(
            "バッチ %s の結果は不明です。当日の受付（betpilot call 720）で確かめてから betpilot journal settle %s "
            "placed [受付番号] または betpilot journal settle %s not-placed で確定してください (batch %s: outcome "
            "unknown; check the day's receipts (betpilot call 720) and settle it: betpilot journal settle %s "
            "placed [RECEIPT] or betpilot journal settle %s not-placed)",
            b.no.c_str(), id.c_str(), id.c_str(), b.no.c_str(), id.c_str(), id.c_str());
        if (!shown_line.empty()) std::fprintf(stderr, "  journal: %s\n", shown(shown_line).c_str());
    }
}

// The exit status after an interrupted call, whatever it returned: as for a
// program ended by SIGINT.
constexpr int kInterruptedStatus = 130;

int run_call(const Library& lib, int argc, char** argv) {
    if (argc < 3) return usage();
    char* end = nullptr;
    long code = std::strtol(argv[2], &end, 10);
    if (*end != '\0') return usage();
    int32_t type = 1;
    std::string procdata, log;
    for (int i = 3; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--utf8") {
            g_utf8 = true;
        } else if ((a == "--file" || a == "--data" || a == "--log") && i + 1 < argc) {
            if (a == "--log")
                log = argv[++i];
            else {
                type = a == "--file" ? 1 : 2;
                procdata = argv[++i];
            }
        } else {
            return usage();
        }
    }
    if (type == BETPILOT_TYPE_FILE) {
        Request request = read_request(procdata);
        if (request.kind == Request::Kind::kRefused) return 1;
        if (request.kind == Request::Kind::kConverted) {
            // The library reads the request as text just as it reads a file.
            type = BETPILOT_TYPE_TEXT;
            procdata = std::move(request.text);
        }
    }
    auto call = lib.proc<betpilot_ipat_call_s_fn>("ipat_call_s");
    auto last = lib.proc<betpilot_last_document_fn>("betpilot_last_document");
    auto handler = lib.proc<betpilot_set_message_handler_fn>("betpilot_set_message_handler");
    auto progress = lib.proc<betpilot_set_progress_handler_fn>("betpilot_set_progress_handler");
    auto interrupt = lib.proc<betpilot_interrupt_fn>("betpilot_interrupt");
    if (!call || !last || !handler || !progress || !interrupt) {
        complain(
            "ライブラリに ipat_call_s または betpilot_interrupt がありません (the library lacks ipat_call_s or "
            "betpilot_interrupt)");
        return 1;
    }
    const bool vote = code == BETPILOT_CODE_VOTE || code == BETPILOT_CODE_VOTE_SEMI_AUTOMATIC;
    const std::string journal_before = vote ? journal_now(lib) : std::string();
    handler(print_message, nullptr);
    std::vector<char> buffer(1 << 20, '\0');
    int32_t length = 0;
    int32_t result;
    {
        InterruptWatch watch(interrupt);
        ProgressLine line;
        if (stderr_is_terminal()) progress(ProgressLine::step, &line);
        result = call(static_cast<int32_t>(code), type, procdata.c_str(), buffer.data(),
                      static_cast<int32_t>(buffer.size()), &length, log.c_str());
        progress(nullptr, nullptr);
    }
    std::string document;
    if (length > 0 && length <= static_cast<int32_t>(buffer.size())) {
        document.assign(buffer.data(), static_cast<size_t>(length));
    } else if (length > 0) {  // larger than the buffer: fetched again, never asked twice
        std::vector<char> whole(static_cast<size_t>(length) + 1);
        if (last(whole.data(), length + 1, nullptr) == 0) document.assign(whole.data(), static_cast<size_t>(length));
    }
    handler(nullptr, nullptr);
    std::string out = shown_document(document);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    const int status = finish(lib, result);
    if (!g_interrupted) return status;
    report_interrupt(lib, journal_before);
    return kInterruptedStatus;
}

// The document of the last call or check, however long.
std::string last_document(const Library& lib, const std::vector<char>& buffer, int32_t length) {
    if (length > 0 && length <= static_cast<int32_t>(buffer.size()))
        return std::string(buffer.data(), static_cast<size_t>(length));
    auto last = lib.proc<betpilot_last_document_fn>("betpilot_last_document");
    std::vector<char> whole(static_cast<size_t>(length > 0 ? length : 0) + 1);
    if (length > 0 && last && last(whole.data(), length + 1, nullptr) == 0)
        return std::string(whole.data(), static_cast<size_t>(length));
    return {};
}

int run_check(const Library& lib, int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string request = argv[2];
    std::string outline_path, log;
    bool fetch = false;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--utf8")
            g_utf8 = true;
        else if (a == "--fetch-outline")
            fetch = true;
        else if ((a == "--outline" || a == "--log") && i + 1 < argc)
            (a == "--log" ? log : outline_path) = argv[++i];
        else
            return usage();
    }
    if (fetch && !outline_path.empty()) return usage();
    const Request read = read_request(request);
    if (read.kind == Request::Kind::kRefused) return 1;
    auto check = lib.proc<betpilot_check_bets_fn>("betpilot_check_bets");
    auto call = lib.proc<betpilot_ipat_call_s_fn>("ipat_call_s");
    auto handler = lib.proc<betpilot_set_message_handler_fn>("betpilot_set_message_handler");
    if (!check || !call || !handler) {
        complain("ライブラリに betpilot_check_bets がありません (the library lacks betpilot_check_bets)");
        return 1;
    }
    std::vector<char> buffer(1 << 20, '\0');
    int32_t length = 0;
    std::string outline;
    if (!outline_path.empty()) {
        const FileText f = read_plain_file(outline_path, kRequestBytes);
        if (!f.ok || f.size > kRequestBytes) {
            cannot_read(outline_path, f);
            return 1;
        }
        if (holds_nul(outline_path, f.text)) return 1;
        outline = f.text;
    } else if (fetch) {
        handler(print_message, nullptr);
        const int32_t rc =
            call(110, BETPILOT_TYPE_TEXT, "", buffer.data(), static_cast<int32_t>(buffer.size()), &length, log.c_str());
        handler(nullptr, nullptr);
        if (rc != 0) {
            complain("開催要項 (110) を取得できませんでした (the outline (110) could not be fetched)");
            return finish(lib, rc);
        }
        outline = last_document(lib, buffer, length);
        if (outline.empty()) outline = "<ipat>\r\n</ipat>\r\n";  // a day without meetings
    }
    std::fill(buffer.begin(), buffer.end(), '\0');
    handler(print_message, nullptr);
    const bool converted = read.kind == Request::Kind::kConverted;
    const int32_t result =
        check(converted ? BETPILOT_TYPE_TEXT : BETPILOT_TYPE_FILE, converted ? read.text.c_str() : request.c_str(),
              outline.c_str(), buffer.data(), static_cast<int32_t>(buffer.size()), &length);
    handler(nullptr, nullptr);
    const std::string out = shown_document(last_document(lib, buffer, length));
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    return finish(lib, result);
}

// The forms of the credentials as the service issues them. A value of
// another form is never stored: every login with it would fail, and the
// service locks an account after repeated wrong logins.
struct CredentialForm {
    const char* name_ja;
    const char* name_en;
    std::size_t length;
    bool letters;  // letters too, not only digits
};
const CredentialForm kCredentialForms[] = {
    {"INET-ID", "INET-ID", 8, true},
    {"加入者番号", "subscriber number", 8, false},
    {"暗証番号", "PIN", 4, false},
    {"P-ARS番号", "P-ARS number", 4, false},
};

bool of_form(const std::string& value, const CredentialForm& form) {
    if (value.size() != form.length) return false;
    for (const char c : value) {
        const bool digit = c >= '0' && c <= '9';
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!digit && !(form.letters && letter)) return false;
    }
    return true;
}

// The arguments after the command's name, --utf8 taken out (it sets the
// output to UTF-8 wherever it stands).
std::vector<std::string> command_args(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "--utf8")
            g_utf8 = true;
        else
            args.emplace_back(argv[i]);
    }
    return args;
}

// config INET_ID MEMBER_NO PIN PARS: a value not of its form is refused
// before the library is asked (exit status 2, nothing written); the value
// is not repeated, as it may be a secret.
int run_config(const Library& lib, int argc, char** argv) {
    const std::vector<std::string> values = command_args(argc, argv);
    if (values.size() != 4) return usage();
    bool refused = false;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const CredentialForm& form = kCredentialForms[i];
        if (of_form(values[i], form)) continue;
        const std::string n = std::to_string(form.length);
        const std::string message = std::string(form.name_ja) + " は" + (form.letters ? "英数字 " : "数字 ") + n +
                                    (form.letters ? " 文字" : " 桁") + "です。何も保存していません (" + form.name_en +
                                    ": " + n + (form.letters ? " letters or digits" : " digits") +
                                    "; nothing was stored)";
        complain("%s", own(message.c_str()).c_str());
        refused = true;
    }
    if (refused) return 2;
    auto config = lib.proc<betpilot_ipat_config_fn>("ipat_config");
    auto handler = lib.proc<betpilot_set_message_handler_fn>("betpilot_set_message_handler");
    if (!config || !handler) return 1;
    handler(print_message, nullptr);
    int32_t result = config(values[0].c_str(), values[1].c_str(), values[2].c_str(), values[3].c_str());
    handler(nullptr, nullptr);
    return finish(lib, result);
}

int run_get(const Library& lib, int argc, char** argv) {
    const std::vector<std::string> args = command_args(argc, argv);
    if (args.size() != 2) return usage();
    const std::string& path = args[0];
    const std::string& key = args[1];
    const FileText file = read_plain_file(path, kRequestBytes);
    if (!file.ok || file.size > kRequestBytes) {
        cannot_read(path, file);
        return 1;
    }
    if (holds_nul(path, file.text)) return 1;
    const std::string& xml = file.text;
    auto get = lib.proc<betpilot_get_xmldat_s_fn>("get_xmldat_s");
    if (!get) return 1;
    // The buffer grows until the value fits; no value is longer than the
    // document it comes from. A key that names no element leaves the buffer
    // as it was (result 0): filled with 0xFF, it then holds no zero, where a
    // value found, even an empty one, ends with its terminating zero.
    std::vector<char> value(1 << 16, '\xff');
    int32_t result;
    while ((result = get(xml.c_str(), key.c_str(), value.data(), static_cast<int32_t>(value.size()))) ==
               BETPILOT_ERR_BUFFER_SMALL &&
           value.size() <= xml.size())
        value.assign(value.size() * 2, '\xff');
    if (result == BETPILOT_OK && std::memchr(value.data(), '\0', value.size()) == nullptr) {
        complain("文書に %s の要素がありません (the document holds no element %s)", key.c_str(), key.c_str());
        return 1;
    }
    if (result == BETPILOT_OK) std::printf("%s%s", shown(value.data()).c_str(), kLineEnd);
    return finish(lib, result);
}

// The journal and its settling are the library's: it reads the journal and
// the account's claims, and settles under the locks a call takes.

// journal settle ID placed [RECEIPT] | settle ID not-placed (args from "settle" on)
int settle(const Library& lib, const std::vector<std::string>& args) {
    if (args.size() < 3) return usage();
    const std::string& id = args[1];
    const std::string& how = args[2];
    const bool placed = how == "placed";
    if ((!placed && how != "not-placed") || args.size() > (placed ? 4u : 3u)) return usage();
    const std::string receipt = args.size() == 4 ? args[3] : "";
    auto settle_vote = lib.proc<betpilot_settle_vote_fn>("betpilot_settle_vote");
    if (!settle_vote) return 1;
    const int32_t result = settle_vote(id.c_str(), placed ? 1 : 0, receipt.c_str());
    const std::string said = shown(last_advice(lib));
    if (result == BETPILOT_OK) {
        std::fwrite(said.data(), 1, said.size(), stdout);
        return 0;
    }
    std::fprintf(stderr, "betpilot: %s\n", said.c_str());
    // A vote that cannot be settled so (unknown, settled already, another's
    // receipt): 2; anything that stopped the settling itself: 1.
    return result == BETPILOT_ERR_ARGUMENT ? 2 : 1;
}

int run_journal(const Library& lib, int argc, char** argv) {
    const std::vector<std::string> args = command_args(argc, argv);
    if (!args.empty() && args[0] == "settle") return settle(lib, args);
    if (!args.empty()) return usage();
    auto journal_text = lib.proc<betpilot_journal_text_fn>("betpilot_journal_text");
    if (!journal_text) return 1;
    int32_t length = 0;
    int32_t result = journal_text(nullptr, 0, &length);
    std::string text;
    if (length > 0) {
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        result = journal_text(buffer.data(), length + 1, nullptr);
        text.assign(buffer.data(), static_cast<size_t>(length));
    }
    const std::string out = shown(text);
    std::fwrite(out.data(), 1, out.size(), stdout);
    const std::string problem = last_advice(lib);
    if (!problem.empty()) std::fprintf(stderr, "betpilot: %s\n", shown(problem).c_str());
    if (text.empty() && result == BETPILOT_OK)
        complain(
            "現在のディレクトリに BETPILOT.journal はありません。ここでは投票を実行していません (no "
            "BETPILOT.journal in the current directory: no vote was executed here)");
    return result == BETPILOT_OK || result == BETPILOT_ERR_BUFFER_SMALL ? 0 : 1;
}

// ---- The sandbox ------------------------------------------------------------

// The simulator's account (its built-in day) and three bets on that day.
const char* const kSandboxAccount[] = {"A1B2C3D4", "12345678", "1234", "5678"};
const char kSandboxBets[] =
    "<?xml version=\"1.0\" encoding=\"shift-jis\"?>\r\n"
    "<ipat>\r\n"
    "<data><date>20090329</date><course>6</course><race>11</race><kind>UMATAN</kind><how>WHEEL1</how>"
    "<money>100</money><buy>05-0102030708</buy></data>\r\n"
    "<data><date>20090329</date><course>6</course><race>1</race><kind>TAN</kind><how>NORMAL</how>"
    "<money>200</money><buy>03</buy></data>\r\n"
    "<data><date>20090329</date><course>9</course><race>2</race><kind>SANFUKU</kind><how>BOX</how>"
    "<money>300</money><buy>010203</buy></data>\r\n"
    "</ipat>\r\n";

// The sandbox's files in its base directory: the simulator's day, and the
// account folder ([DLL] ACCOUNT_DIR, relative to the base directory).
const char kSandboxDayFile[] = "ipatsim-day.json";
const char kSandboxAccountDir[] = "accounts";
// The file that marks a folder as a sandbox's own, written before anything
// else goes into it.
const char kSandboxMark[] = "BETPILOT-SANDBOX.txt";
const char kSandboxMarkText[] =
    "\xEF\xBB\xBF"
    "このフォルダは betpilot sandbox が IPAT シミュレータのために用意したベースディレクトリです。\r\n"
    "このファイルがあり、BETPILOT.ini がシミュレータ (http://127.0.0.1:ポート) を指している限り、\r\n"
    "betpilot sandbox はこのフォルダでその日を続けます。\r\n"
    "(This folder is a base directory that betpilot sandbox made for the IPAT simulator. While it\r\n"
    "holds this file and its BETPILOT.ini points at the simulator (http://127.0.0.1:PORT), betpilot\r\n"
    "sandbox goes on with its day here.)\r\n";
const char* const kUrlKeys[] = {"IPAT_TOP", "IPAT", "INFO", "ACCOUNT"};

// Whether an address is one the sandbox writes: http://127.0.0.1:PORT.
bool simulator_address(const std::string& url) {
    const std::string head = "http://127.0.0.1:";
    if (url.compare(0, head.size(), head) != 0 || url.size() == head.size() || url.size() > head.size() + 5)
        return false;
    return url.find_first_not_of("0123456789", head.size()) == std::string::npos;
}

// Why a folder is not the sandbox's own: the file (or folder) that makes it
// another's, and why, in Japanese and in English (UTF-8).
struct Foreign {
    std::filesystem::path what;
    std::string why_ja, why_en;
};

// Why the settings of a BETPILOT.ini are not a sandbox's (no reason given
// when they are): a sandbox's point the four [URL] keys at a simulator on
// 127.0.0.1 and keep the account's records in its own folder ([DLL]
// ACCOUNT_DIR=accounts).
Foreign foreign_settings(const std::string& text) {
    namespace ini_text_ns = betpilot::platform;
    Foreign out;
    std::string keys;
    for (const char* key : kUrlKeys) {
        const auto url = ini_text_ns::ini_text_find(text, "URL", key);
        if (!url || !simulator_address(*url)) keys += std::string(keys.empty() ? "" : " ") + key;
    }
    if (!keys.empty()) {
        out.why_ja = "[URL] の " + keys +
                     " がシミュレータ (http://127.0.0.1:ポート) を指していません（ないキーはサービスのアドレスです）";
        out.why_en = "its [URL] " + keys +
                     " do not point at a simulator (http://127.0.0.1:PORT; a key not set is the service's address)";
    }
    const auto accounts = ini_text_ns::ini_text_find(text, "DLL", "ACCOUNT_DIR");
    if (!accounts || *accounts != kSandboxAccountDir) {
        out.why_ja += std::string(out.why_ja.empty() ? "" : "、") + "[DLL] ACCOUNT_DIR が " + kSandboxAccountDir +
                      " ではありません";
        out.why_en +=
            std::string(out.why_en.empty() ? "" : ", ") + "its [DLL] ACCOUNT_DIR is not " + kSandboxAccountDir;
    }
    const auto inet_id = ini_text_ns::ini_text_find(text, "IPAT", "INET_ID");
    if (!out.why_en.empty() && inet_id && !inet_id->empty()) {
        out.why_ja += "。認証情報が保存されています";
        out.why_en += ", and it holds stored credentials";
    }
    return out;
}

// Whether the sandbox may use dir: a folder that is missing or empty, or its
// own. Its own holds the sandbox's BETPILOT.ini, or no BETPILOT.ini and the
// sandbox's mark; a folder made before the mark was written is known by its
// BETPILOT.ini alone. Otherwise what makes it another's, read without
// changing anything.
std::optional<Foreign> another_folder(const std::filesystem::path& dir) {
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(dir, ec);
    if (st.type() == std::filesystem::file_type::not_found) return std::nullopt;
    if (ec) return Foreign{dir, "状態を調べられません", ec.message()};
    if (!std::filesystem::is_directory(st)) return Foreign{dir, "フォルダではありません", "it is not a folder"};
    const std::filesystem::path ini = dir / "BETPILOT.ini";
    if (std::filesystem::exists(std::filesystem::symlink_status(ini, ec))) {
        const FileText f = read_plain_file(ini.string(), kRequestBytes);
        if (!f.ok)
            return Foreign{ini, std::string("このファイルを読めません: ") + f.why_ja, "it cannot be read: " + f.why};
        Foreign why = foreign_settings(f.text);
        if (why.why_en.empty()) return std::nullopt;
        why.what = ini;
        return why;
    }
    if (std::filesystem::is_regular_file(dir / kSandboxMark, ec)) return std::nullopt;
    std::vector<std::filesystem::path> entries;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    if (ec) return Foreign{dir, "中を読めません", "its entries cannot be read: " + ec.message()};
    if (entries.empty()) return std::nullopt;
    std::sort(entries.begin(), entries.end());
    const std::string more = std::to_string(entries.size() - 1);
    Foreign out{entries.front(),
                "サンドボックスのものではありません（" + std::string(kSandboxMark) + " も BETPILOT.ini もなく",
                "it is not the sandbox's (the folder holds neither " + std::string(kSandboxMark) + " nor BETPILOT.ini"};
    if (entries.size() > 1) {
        out.why_ja += "、ほかに " + more + " 個あります";
        out.why_en += "; " + more + " other entr" + (entries.size() == 2 ? "y" : "ies") + " besides";
    }
    out.why_ja += "）";
    out.why_en += ")";
    return out;
}

// Copies a program file into the base directory over the one there, which a
// restart on the folder finds. The Windows toolchain's copy_file refuses to
// replace a file even with overwrite_existing, and a program that still runs
// keeps its file there: the same bytes in place will do then. On POSIX the
// copy is renamed over the old file, so that a program running from it
// keeps its own.
bool put_copy(const std::filesystem::path& from, const std::filesystem::path& to) {
#if defined(_WIN32)
    if (CopyFileA(from.string().c_str(), to.string().c_str(), FALSE)) return true;
#else
    std::error_code ec;
    const std::filesystem::path fresh = to.string() + ".new";
    if (std::filesystem::copy_file(from, fresh, std::filesystem::copy_options::overwrite_existing, ec)) {
        std::filesystem::rename(fresh, to, ec);
        if (!ec) return true;
    }
    std::filesystem::remove(fresh, ec);
#endif
    const FileText a = read_plain_file(from.string(), kRequestBytes), b = read_plain_file(to.string(), kRequestBytes);
    return a.ok && b.ok && a.size == b.size && a.text == b.text;
}

namespace journal = betpilot::journal;

// Removes what holds the sandbox's day: the simulator's day file, the vote
// journal of the base directory and the library's account folder, naming
// each on standard output. False, with a message, when one stays.
bool start_new_day(const std::filesystem::path& dir, const std::filesystem::path& day_file) {
    const struct {
        std::filesystem::path path;
        const char* what;
    } records[] = {
        {day_file, "the simulator's day"},
        {dir / journal::kFileName, "the vote journal"},
        {dir / (std::string(journal::kFileName) + journal::kOldSuffix), "the vote journal's older part"},
        {dir / kSandboxAccountDir, "the library's records of the sandbox account: its lock and claims"},
    };
    bool any = false;
    for (const auto& r : records) {
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(r.path, ec))) continue;
        std::filesystem::remove_all(r.path, ec);
        if (ec) {
            complain("%s を削除できません。日は始め直していません (cannot remove %s: %s; the day is not started over)",
                     r.path.string().c_str(), r.path.string().c_str(), ec.message().c_str());
            return false;
        }
        std::printf("new day: removed %s (%s)\n", r.path.string().c_str(), r.what);
        any = true;
    }
    if (!any) std::printf("new day: nothing of an earlier day in %s\n", dir.string().c_str());
    std::fflush(stdout);
    return true;
}

std::filesystem::path program_dir() {
#if defined(_WIN32)
    char self[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    return std::filesystem::path(std::string(self, n)).parent_path();
#else
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    return n > 0 ? std::filesystem::path(std::string(self, static_cast<size_t>(n))).parent_path()
                 : std::filesystem::current_path();
#endif
}

#if defined(_WIN32)
// Console events are the simulator's to act on: this program waits for it.
BOOL WINAPI wait_for_the_simulator(DWORD) { return TRUE; }
#endif

// The simulator as a child process whose standard output is read here.
class Simulator {
  public:
    // Starts the simulator on port (0: a free one) with its day kept in the
    // file state.
    bool start(const std::filesystem::path& program, const std::string& port, const std::filesystem::path& state) {
#if defined(_WIN32)
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE write_end = nullptr;
        if (!CreatePipe(&read_, &write_end, &inherit, 0)) return false;
        SetHandleInformation(read_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOA si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = write_end;
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        std::string line =
            "\"" + program.string() + "\" --http-port " + port + " --bind 127.0.0.1 --state \"" + state.string() + "\"";
        PROCESS_INFORMATION pi{};
        // The simulator ends with this program, however it ends.
        job_ = CreateJobObjectA(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (job_) SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        const BOOL ok =
            CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi);
        CloseHandle(write_end);
        if (!ok) return false;
        if (job_) AssignProcessToJobObject(job_, pi.hProcess);
        ResumeThread(pi.hThread);
        CloseHandle(pi.hThread);
        process_ = pi.hProcess;
        // Ctrl+C reaches every program of the console, the simulator too:
        // from now on this one waits for it to stop.
        SetConsoleCtrlHandler(wait_for_the_simulator, TRUE);
        return true;
#else
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            execl(program.c_str(), program.c_str(), "--http-port", port.c_str(), "--bind", "127.0.0.1", "--state",
                  state.c_str(), "--exit-with-parent", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        read_fd_ = fds[0];
        // A stop asked of this program (Ctrl+C, SIGTERM) goes to the
        // simulator from now on, also before wait() and where SIGINT came
        // ignored (a program started in the background by a shell script).
        static pid_t child;
        child = pid_;
        struct sigaction forward {};
        forward.sa_handler = [](int) { kill(child, SIGTERM); };
        sigaction(SIGINT, &forward, nullptr);
        sigaction(SIGTERM, &forward, nullptr);
        return true;
#endif
    }

    // The next line the simulator writes ("ipatsim state ...", then
    // "ipatsim http=PORT"), or "" when it ended without one.
    std::string read_line() {
        std::string line;
        char c;
        for (;;) {
#if defined(_WIN32)
            DWORD n = 0;
            if (!ReadFile(read_, &c, 1, &n, nullptr) || n == 0) break;
#else
            if (read(read_fd_, &c, 1) != 1) break;
#endif
            if (c == '\n') break;
            if (c != '\r') line += c;
        }
        return line;
    }

    // Waits for the simulator to end; a stop asked of this program (Ctrl+C,
    // SIGTERM) is passed on to it (on POSIX since start()). Its exit status.
    int wait() {
#if defined(_WIN32)
        WaitForSingleObject(process_, INFINITE);
        DWORD code = 1;
        GetExitCodeProcess(process_, &code);
        return static_cast<int>(code);
#else
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
#endif
    }

  private:
#if defined(_WIN32)
    HANDLE read_ = nullptr;
    HANDLE process_ = nullptr;
    HANDLE job_ = nullptr;
#else
    pid_t pid_ = -1;
    int read_fd_ = -1;
#endif
};

int run_sandbox(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::filesystem::path dir = std::filesystem::absolute(argv[2]);
    std::string port = "0";
    bool new_day = false, force = false;
    for (int i = 3; i < argc; ++i) {
        if (std::string(argv[i]) == "--port" && i + 1 < argc)
            port = argv[++i];
        else if (std::string(argv[i]) == "--new-day")
            new_day = true;
        else if (std::string(argv[i]) == "--force")
            force = true;
        else if (std::string(argv[i]) == "--utf8")
            g_utf8 = true;
        else
            return usage();
    }
    if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos) return usage();
    // Another's folder (a base directory of a real account, say) is left as
    // it is: nothing written, nothing removed.
    if (const std::optional<Foreign> other = force ? std::nullopt : another_folder(dir)) {
        complain(
            "%s はサンドボックスのフォルダではありません。%s: %s。何も変更していません (%s is not a sandbox's "
            "folder: %s: %s; nothing was changed)",
            dir.string().c_str(), other->what.string().c_str(), own(other->why_ja.c_str()).c_str(),
            dir.string().c_str(), other->what.string().c_str(), other->why_en.c_str());
        complain(
            "空のフォルダか新しいフォルダを指定してください。このフォルダをそれでもサンドボックスにするには --force "
            "を付けます（NAVIBOT.exe とライブラリを置き、BETPILOT.ini の [URL]、ACCOUNT_DIR、認証情報をシミュレータの"
            "ものにします） (name an empty or new folder; --force makes this one a sandbox all the same: NAVIBOT.exe "
            "and the library put there, BETPILOT.ini's [URL] keys, ACCOUNT_DIR and credentials made the "
            "simulator's)");
        return 2;
    }
#if defined(_WIN32)
    const char* const sim_name = "ipatsim.exe";
#else
    const char* const sim_name = "ipatsim";
#endif
    const std::filesystem::path here = program_dir();
#if defined(_WIN32)
    const std::string self = (here / "betpilot.exe").string();
#else
    const std::string self = (here / "betpilot").string();
#endif
    std::filesystem::path sim = here / sim_name;
    // The Windows package has the simulator in its 64-bit folder only.
    if (!std::filesystem::exists(sim)) sim = here.parent_path() / "x64" / sim_name;
    if (!std::filesystem::exists(sim)) {
        complain("このプログラムの隣 (%s) に %s がありません (no %s beside this program (%s))", here.string().c_str(),
                 sim_name, sim_name, here.string().c_str());
        return 1;
    }
    const std::filesystem::path navibot = here / "NAVIBOT.exe";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // The mark first: a start that stops half way leaves a folder the next
    // start knows as the sandbox's.
    const std::filesystem::path mark = dir / kSandboxMark;
    if (!std::filesystem::is_regular_file(mark, ec)) {
        std::ofstream out(mark, std::ios::binary | std::ios::trunc);
        out << kSandboxMarkText;
        if (!out) {
            complain("%s に書き込めません (cannot write %s)", mark.string().c_str(), mark.string().c_str());
            return 1;
        }
    }
    if (!std::filesystem::exists(navibot) || !put_copy(navibot, dir / "NAVIBOT.exe")) {
        complain("%s を %s に置けません (cannot put %s into %s)", navibot.string().c_str(), dir.string().c_str(),
                 navibot.string().c_str(), dir.string().c_str());
        return 1;
    }

    // The library too, where the progress window reads its date from.
#if defined(_WIN32)
    const char* const library_name = "BETPILOT.DLL";
#else
    const char* const library_name = "libbetpilot.so";
#endif
    // A library of the other architecture must not stay behind (a folder
    // made by the other Windows front end, one that a program still holds).
    if (std::filesystem::exists(here / library_name) && !put_copy(here / library_name, dir / library_name)) {
        complain(
            "%s を %s に置けません。使っているプログラムを終了してください (cannot put %s into %s: end the "
            "programs that use it)",
            (here / library_name).string().c_str(), dir.string().c_str(), (here / library_name).string().c_str(),
            dir.string().c_str());
        return 1;
    }

    // The simulator's day lives in the base directory, from one start to the
    // next; a new day also drops what the library recorded of the old one.
    const std::filesystem::path day_file = dir / kSandboxDayFile;
    if (new_day && !start_new_day(dir, day_file)) return 1;
    const bool had_day = std::filesystem::exists(day_file, ec);

    Simulator simulator;
    if (!simulator.start(sim, port, day_file)) {
        complain("%s を起動できません (cannot start %s)", sim.string().c_str(), sim.string().c_str());
        return 1;
    }
    std::string ready = simulator.read_line();
    std::string day_line;
    if (ready.rfind("ipatsim state ", 0) == 0) {
        day_line = ready;
        ready = simulator.read_line();
    }
    const std::size_t at = ready.find("http=");
    if (ready.rfind("ipatsim ", 0) != 0 || at == std::string::npos) {
        // The simulator said why on standard error (this program's).
        const int status = simulator.wait();
        complain("シミュレータが起動しませんでした（終了ステータス %d） (the simulator did not start (exit status %d))",
                 status, status);
        if (had_day && status == 2)
            complain(
                "サンドボックスの日を始め直すには: %s sandbox %s --new-day (to start the sandbox's day over: %s "
                "sandbox %s --new-day)",
                self.c_str(), dir.string().c_str(), self.c_str(), dir.string().c_str());
        return 1;
    }
    const std::string url = "http://127.0.0.1:" + ready.substr(at + 5, ready.find(' ', at) - at - 5);
    // "ipatsim state kept DATE votes=N last=RECEIPT" when the day goes on.
    char day[16] = "", last[16] = "";
    unsigned votes = 0;
    const bool goes_on =
        std::sscanf(day_line.c_str(), "ipatsim state kept %15s votes=%u last=%15s", day, &votes, last) == 3;

    // The settings: [URL] pointed at the simulator, the rest of the file kept.
    const std::filesystem::path ini = dir / "BETPILOT.ini";
    FileText old = read_plain_file(ini.string(), kRequestBytes);
    std::string text = old.ok ? old.text : std::string();
    namespace ini_text = betpilot::platform;
    if (!ini_text::ini_text_find(text, "DLL", "MODE")) text = ini_text::ini_text_write(text, "DLL", "MODE", "1");
    for (const char* key : kUrlKeys) text = ini_text::ini_text_write(text, "URL", key, url);
    // The simulated account's lock and claims stay in the sandbox: never
    // mixed with another sandbox's or a real account's in the user's folder.
    text = ini_text::ini_text_write(text, "DLL", "ACCOUNT_DIR", kSandboxAccountDir);
    {
        std::ofstream out(ini, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) {
            complain("%s に書き込めません (cannot write %s)", ini.string().c_str(), ini.string().c_str());
            return 1;
        }
    }
    const std::filesystem::path bets = dir / "bets.xml";
    const bool wrote_bets = !std::filesystem::exists(bets);
    if (wrote_bets) std::ofstream(bets, std::ios::binary) << kSandboxBets;

    // The account, stored by the library of this base directory.
    std::filesystem::current_path(dir, ec);
    int32_t stored = -1;
    {
        Library lib;
        auto config = lib.proc<betpilot_ipat_config_fn>("ipat_config");
        if (config) stored = config(kSandboxAccount[0], kSandboxAccount[1], kSandboxAccount[2], kSandboxAccount[3]);
    }
    if (stored != 0) {
        complain("シミュレータの口座を %s に保存できませんでした (the simulator's account could not be stored in %s)",
                 ini.string().c_str(), ini.string().c_str());
        return 1;
    }

    const std::string accounts = (dir / kSandboxAccountDir).string();
    // A program loads only a library of its own architecture: the folder
    // serves the callers of this front end's.
#if defined(_WIN32)
    const bool x86 = sizeof(void*) == 4;
    const std::string architecture = std::string("                ") + library_name +
                                     (x86 ? " 32-bit (x86)" : " 64-bit (x64)") + ": for " +
                                     (x86 ? "32-bit" : "64-bit") + " programs only; a " + (x86 ? "64-bit" : "32-bit") +
                                     " program needs the sandbox of " + (x86 ? "x64" : "x86") + "\\betpilot.exe\n";
#else
    const std::string architecture;
#endif
    std::printf(
        "BETPILOT sandbox: the IPAT simulator runs at %s (plain HTTP, this computer only)\n"
        "base directory: %s\n"
        "  NAVIBOT.exe   copied there (and %s)\n"
        "%s"
        "  BETPILOT.ini  [URL]\n"
        "                IPAT_TOP=%s\n"
        "                IPAT=%s\n"
        "                INFO=%s\n"
        "                ACCOUNT=%s\n"
        "                [DLL] ACCOUNT_DIR=%s: the simulated account's lock and claims stay in\n"
        "                %s\n"
        "                [IPAT] the simulator's account %s %s %s %s, stored as by betpilot config\n"
        "  bets.xml      %s\n"
        "  %s\n"
        "                the simulator's day (votes, receipts, balance), kept from one start to the next\n"
        "  %s  marks the folder as the sandbox's own\n",
        url.c_str(), dir.string().c_str(), library_name, architecture.c_str(), url.c_str(), url.c_str(), url.c_str(),
        url.c_str(), kSandboxAccountDir, accounts.c_str(), kSandboxAccount[0], kSandboxAccount[1], kSandboxAccount[2],
        kSandboxAccount[3], wrote_bets ? "three bets on the simulator's day (Sunday 29 March 2009)" : "kept as it was",
        kSandboxDayFile, kSandboxMark);
    if (goes_on)
        std::printf(
            "the simulator goes on with its day of %s: %u vote%s, the last receipt %s\n"
            "  to start the day over: %s sandbox %s --new-day\n",
            day, votes, votes == 1 ? "" : "s", std::strcmp(last, "-") == 0 ? "none" : last, self.c_str(),
            dir.string().c_str());
    else
        std::printf("the simulator begins a new day\n");
    std::printf(
        "try it, from the base directory:\n"
        "  %s check bets.xml\n"
        "  %s call 320 --file bets.xml --utf8\n"
        "what the simulator recorded: %s/__sim/ledger\n"
        "Ctrl+C stops the simulator; started again on this folder, the sandbox goes on with the day. For the\n"
        "service, remove the four [URL] keys (their defaults are its addresses) and ACCOUNT_DIR, and store your\n"
        "own credentials with betpilot config.\n",
        self.c_str(), self.c_str(), url.c_str());
    std::fflush(stdout);
    return simulator.wait() == 0 ? 0 : 1;
}

// betpilot --version: this program's version and the library's it loads
// (they differ when a library of another version lies beside it).
int run_version() {
    std::printf("betpilot %s%s", BETPILOT_VERSION, kLineEnd);
    Library lib;
    auto version = lib.loaded() ? lib.proc<betpilot_version_fn>("betpilot_version") : nullptr;
    if (!version) {
        complain("BETPILOT ライブラリのバージョンが分かりません (cannot tell the version of the BETPILOT library)");
        return 1;
    }
    std::printf("library %s%s", version(), kLineEnd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    // Standard output carries the documents byte for byte: their CR LF must
    // not become CR CR LF when it goes to a file or a pipe.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    if (argc < 2) return usage();
    if (std::string(argv[1]) == "--version") return run_version();
    // The messages of every step in the encoding asked for.
    for (int i = 2; i < argc; ++i) g_utf8 = g_utf8 || std::string(argv[i]) == "--utf8";
    std::string command = argv[1];
    if (command == "sandbox") return run_sandbox(argc, argv);
    if (command != "call" && command != "config" && command != "get" && command != "check" && command != "journal")
        return usage();
        // No message of the library waits in a box, not even one of its load
        // (before any handler is set): it is kept for the first call, which
        // passes it to the handler below. The commands that need no driver
        // (get, check, config, journal) are not told that it is missing.
#if defined(_WIN32)
    SetEnvironmentVariableA("BETPILOT_UNATTENDED", "1");
#else
    setenv("BETPILOT_UNATTENDED", "1", 1);
#endif
    Library lib;
    if (!lib.loaded()) {
        complain("BETPILOT ライブラリを読み込めません (cannot load the BETPILOT library)");
        return 1;
    }
    if (auto handler = lib.proc<betpilot_set_message_handler_fn>("betpilot_set_message_handler"))
        handler(print_message, nullptr);
    if (command == "journal") return run_journal(lib, argc, argv);
    if (command == "call") return run_call(lib, argc, argv);
    if (command == "config") return run_config(lib, argc, argv);
    if (command == "check") return run_check(lib, argc, argv);
    return run_get(lib, argc, argv);
}
