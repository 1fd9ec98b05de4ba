// betpilot: a command line front end over the library's entry points. It
// loads the library at run time by file name, as any calling program does,
// so run it from the library's base directory (where NAVIBOT.exe and
// BETPILOT.ini lie).
//
//   betpilot config INET_ID MEMBER_NO PIN PARS
//   betpilot call CODE [--file F | --data TEXT] [--log F] [--utf8]
//   betpilot get XMLFILE KEY
//   betpilot journal [--utf8]
//   betpilot journal settle ID placed [RECEIPT] [--utf8]
//   betpilot journal settle ID not-placed [--utf8]
//
// call prints the result document on standard output as the library wrote
// it: Shift-JIS with CR LF line ends, or with --utf8 in UTF-8, its
// declaration then saying so;
// and "result: N" on standard error, followed for a non-zero N by what N
// means in Japanese and in English and, after a refusal page, the library's
// advice for it; while it runs, a terminal on standard error shows a progress
// line. The exit status is 0 only for result 0.
// A request file (call --file) and an XML file (get) that hold a NUL byte are
// refused before anything is sent: the library would read them only up to it.
// journal prints the vote journal of the base directory (the current one):
// every vote execution with what became of it and its id, and the damaged
// records. When a journal file cannot be read it says which and why, and the
// exit status is 1.
// journal settle records what a person found out about an open vote (one
// whose outcome the library could not see) among the day's receipts: placed,
// with its receipt number when known (result 0), or not-placed (result 307,
// the vote not accepted). The outcome record "by=hand" is appended and
// flushed to the disk. An unknown id or a vote settled already: exit status
// 2, nothing written.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "betpilot.h"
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

std::string shown(const std::string& text) { return g_utf8 ? to_utf8(text) : text; }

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
    std::fputs(
        "usage: betpilot config INET_ID MEMBER_NO PIN PARS\n"
        "       betpilot call CODE [--file F | --data TEXT] [--log F] [--utf8]\n"
        "       betpilot get XMLFILE KEY\n"
        "       betpilot journal [--utf8]\n"
        "       betpilot journal settle ID placed [RECEIPT] [--utf8]\n"
        "       betpilot journal settle ID not-placed [--utf8]\n",
        stderr);
    return 2;
}

// The most of a request or XML file the front end reads.
constexpr std::uint64_t kRequestBytes = std::uint64_t{64} << 20;

// A file read by the front end: what it holds, or why it could not be read.
struct FileText {
    bool ok = false;
    bool missing = false;    // there is no such file
    std::string text;        // the bytes read
    std::uint64_t size = 0;  // the file's whole size
    std::string why;         // when not ok, for a person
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
        return out;
    }
    if (!std::filesystem::is_regular_file(st)) {
        out.why = "not a plain file (a directory or a device)";
        return out;
    }
    out.size = std::filesystem::file_size(path, ec);
    if (ec) {
        out.why = ec.message();
        return out;
    }
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        out.why = errno != 0 ? std::strerror(errno) : "it cannot be opened";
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
        return out;
    }
    out.ok = true;
    return out;
}

// A request or XML file that holds a NUL byte, which the library would
// read only up to: a message, and true.
bool holds_nul(const std::string& path, const std::string& text) {
    const std::size_t nul = text.find('\0');
    if (nul == std::string::npos) return false;
    std::fprintf(stderr,
                 "betpilot: %s holds a NUL byte (at byte %llu): the library would read it only up to there; "
                 "nothing was sent\n",
                 path.c_str(), static_cast<unsigned long long>(nul));
    return true;
}

// A request file the front end cannot read is left to the library, which
// says what is wrong with it; one that holds a NUL byte or is too large is
// refused here (true).
bool refuse_request_file(const std::string& path) {
    const FileText f = read_plain_file(path, kRequestBytes + 1);
    if (!f.ok) return false;
    if (f.size > kRequestBytes) {
        std::fprintf(stderr, "betpilot: %s is larger than 64 MiB: nothing was sent\n", path.c_str());
        return true;
    }
    return holds_nul(path, f.text);
}

// "result: N" and, for a non-zero N, its meaning in both languages and the
// advice of the refusal page behind it (when the call met one).
int finish(const Library& lib, int32_t result) {
    std::fprintf(stderr, "result: %d\n", static_cast<int>(result));
    if (result == 0) return 0;
    if (auto text = lib.proc<betpilot_result_text_fn>("betpilot_result_text")) {
        std::fprintf(stderr, "  %s\n", shown(text(result, BETPILOT_TEXT_JAPANESE)).c_str());
        std::fprintf(stderr, "  %s\n", text(result, BETPILOT_TEXT_ENGLISH));
    }
    auto advice = lib.proc<betpilot_last_advice_fn>("betpilot_last_advice");
    int32_t length = 0;
    if (result >= BETPILOT_ERR_CLOSED && result <= BETPILOT_ERR_LOGIN_IMPOSSIBLE && advice &&
        advice(nullptr, 0, &length) == BETPILOT_ERR_BUFFER_SMALL && length > 0) {
        std::vector<char> text(static_cast<size_t>(length) + 1);
        if (advice(text.data(), length + 1, nullptr) == 0)
            std::fprintf(stderr, "  advice: %s\n", shown(text.data()).c_str());
    }
    return 1;
}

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
    if (type == 1 && refuse_request_file(procdata)) return 1;
    auto call = lib.proc<betpilot_ipat_call_s_fn>("ipat_call_s");
    auto last = lib.proc<betpilot_last_document_fn>("betpilot_last_document");
    auto handler = lib.proc<betpilot_set_message_handler_fn>("betpilot_set_message_handler");
    auto progress = lib.proc<betpilot_set_progress_handler_fn>("betpilot_set_progress_handler");
    if (!call || !last || !handler || !progress) {
        std::fputs("betpilot: the library lacks ipat_call_s\n", stderr);
        return 1;
    }
    handler(print_message, nullptr);
    std::vector<char> buffer(1 << 20, '\0');
    int32_t length = 0;
    int32_t result;
    {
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
    return finish(lib, result);
}

int run_config(const Library& lib, int argc, char** argv) {
    if (argc != 6) return usage();
    auto config = lib.proc<betpilot_ipat_config_fn>("ipat_config");
    auto handler = lib.proc<betpilot_set_message_handler_fn>("betpilot_set_message_handler");
    if (!config || !handler) return 1;
    handler(print_message, nullptr);
    int32_t result = config(argv[2], argv[3], argv[4], argv[5]);
    handler(nullptr, nullptr);
    return finish(lib, result);
}

int run_get(const Library& lib, int argc, char** argv) {
    if (argc != 4) return usage();
    const FileText file = read_plain_file(argv[2], kRequestBytes);
    if (!file.ok || file.size > kRequestBytes) {
        std::fprintf(stderr, "betpilot: cannot read %s: %s\n", argv[2],
                     file.ok ? "larger than 64 MiB" : file.why.c_str());
        return 1;
    }
    if (holds_nul(argv[2], file.text)) return 1;
    const std::string& xml = file.text;
    auto get = lib.proc<betpilot_get_xmldat_s_fn>("get_xmldat_s");
    if (!get) return 1;
    // The buffer grows until the value fits; no value is longer than the
    // document it comes from.
    std::vector<char> value(1 << 16, '\0');
    int32_t result;
    while ((result = get(xml.c_str(), argv[3], value.data(), static_cast<int32_t>(value.size()))) ==
               BETPILOT_ERR_BUFFER_SMALL &&
           value.size() <= xml.size())
        value.assign(value.size() * 2, '\0');
    std::printf("%s%s", value.data(), kLineEnd);
    return finish(lib, result);
}

// The journal is a file of the base directory: no library is needed.
namespace journal = betpilot::journal;

// The most of a journal file that is read: its last bytes, this many.
constexpr std::uint64_t kJournalBytes = std::uint64_t{16} << 20;

// A journal file read from its first whole line among its last
// kJournalBytes bytes on. False, with a message naming the file and the
// reason, when it exists and cannot be read.
bool read_journal_file(const std::string& path, FileText* out) {
    *out = read_plain_file(path, kJournalBytes + 1);
    if (out->missing) return true;
    if (!out->ok) {
        std::fprintf(stderr, "betpilot: cannot read the journal %s: %s\n", path.c_str(), out->why.c_str());
        return false;
    }
    if (out->text.size() > kJournalBytes) {
        const std::size_t line_start = out->text.find('\n');
        out->text.erase(0, line_start == std::string::npos ? out->text.size() : line_start + 1);
        std::fprintf(stderr, "betpilot: %s is larger than 16 MiB: its first %llu bytes are not shown\n", path.c_str(),
                     static_cast<unsigned long long>(out->size - out->text.size()));
    }
    return true;
}

// Appends bytes to an existing file with one write and returns once they
// are on the disk.
bool append_durably(const std::string& path, const std::string& bytes) {
#if defined(_WIN32)
    HANDLE h = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size() && FlushFileBuffers(h);
    CloseHandle(h);
    return ok;
#else
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    return ok;
#endif
}

std::string local_time_stamp() {
    const std::time_t now = std::time(nullptr);
    char stamp[32] = "";
    if (const std::tm* t = std::localtime(&now)) std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", t);
    return stamp;
}

// journal settle ID placed [RECEIPT] | settle ID not-placed (args from "settle" on)
int settle(const std::vector<std::string>& args) {
    if (args.size() < 3) return usage();
    const std::string& id = args[1];
    const std::string& how = args[2];
    const bool placed = how == "placed";
    if ((!placed && how != "not-placed") || args.size() > (placed ? 4u : 3u)) return usage();
    const std::string receipt = args.size() == 4 ? args[3] : "";
    if (receipt.size() > 16 ||
        receipt.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") !=
            std::string::npos) {
        std::fprintf(stderr, "betpilot: a receipt number is letters and digits (at most 16): %s\n", receipt.c_str());
        return 2;
    }
    const std::string path = journal::kFileName;
    FileText file;
    if (!read_journal_file(path, &file)) return 1;
    const journal::Journal read = journal::read_journal(file.text);
    const journal::Entry* entry = nullptr;
    for (const journal::Entry& e : read.entries)
        if (e.intent.id == id) entry = &e;
    if (!entry) {
        std::fprintf(stderr, "betpilot: no vote with id %s in %s: nothing written\n", id.c_str(), path.c_str());
        return 2;
    }
    if (entry->settled()) {
        std::fprintf(stderr, "betpilot: the vote %s is settled already: nothing written\n  %s", id.c_str(),
                     shown(journal::describe(std::vector<journal::Entry>{*entry})).c_str());
        return 2;
    }
    journal::Outcome o;
    o.time = local_time_stamp();
    o.id = id;
    // Not placed: as the service's refusal of a vote (307).
    o.result = placed ? BETPILOT_OK : BETPILOT_ERR_VOTE_REFUSED;
    o.receipt = receipt;
    o.by = "hand";
    // The record begins a line of its own, whatever the file's end holds.
    const bool at_line_start = file.size == 0 || (!file.text.empty() && file.text.back() == '\n');
    if (!append_durably(path, (at_line_start ? "" : "\r\n") + journal::outcome_line(o))) {
        std::fprintf(stderr, "betpilot: cannot write to %s: nothing written\n", path.c_str());
        return 1;
    }
    journal::Entry settled = *entry;
    settled.outcomes.push_back(o);
    const std::string out = shown(journal::describe(std::vector<journal::Entry>{settled}));
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

int run_journal(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "--utf8")
            g_utf8 = true;
        else
            args.emplace_back(argv[i]);
    }
    if (!args.empty() && args[0] == "settle") return settle(args);
    if (!args.empty()) return usage();
    // The journal made way for a new one keeps its last part beside it:
    // each file is read on its own, so a torn end of one is no part of the other.
    bool readable = true, any = false;
    for (const std::string& name :
         {std::string(journal::kFileName) + journal::kOldSuffix, std::string(journal::kFileName)}) {
        FileText file;
        if (!read_journal_file(name, &file)) {
            readable = false;
            continue;
        }
        if (file.text.empty()) continue;
        any = true;
        const std::string out = shown(journal::describe(journal::read_journal(file.text)));
        std::fwrite(out.data(), 1, out.size(), stdout);
    }
    if (!any && readable)
        std::fprintf(stderr, "betpilot: no %s in the current directory: no vote was executed here\n",
                     journal::kFileName);
    return readable ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    // Standard output carries the documents byte for byte: their CR LF must
    // not become CR CR LF when it goes to a file or a pipe.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    if (argc < 2) return usage();
    std::string command = argv[1];
    if (command == "journal") return run_journal(argc, argv);
    if (command != "call" && command != "config" && command != "get") return usage();
    Library lib;
    if (!lib.loaded()) {
        std::fputs("betpilot: cannot load the BETPILOT library\n", stderr);
        return 1;
    }
    if (command == "call") return run_call(lib, argc, argv);
    if (command == "config") return run_config(lib, argc, argv);
    return run_get(lib, argc, argv);
}
