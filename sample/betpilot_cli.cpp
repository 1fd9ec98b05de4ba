// betpilot: a command line front end over the library's entry points. It
// loads the library at run time by file name, as any calling program does,
// so run it from the library's base directory (where NAVIBOT.exe and
// BETPILOT.ini lie).
//
//   betpilot config INET_ID MEMBER_NO PIN PARS
//   betpilot call CODE [--file F | --data TEXT] [--log F] [--utf8]
//   betpilot get XMLFILE KEY
//   betpilot journal [--utf8]
//
// call prints the result document (in UTF-8 with --utf8) on standard output
// and "result: N" on standard error, followed for a non-zero N by what N
// means in Japanese and in English and, after a refusal page, the library's
// advice for it; while it runs, a terminal on standard error shows a progress
// line. The exit status is 0 only for result 0.
// journal prints the vote journal of the base directory (the current one):
// every vote execution with what became of it.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "betpilot.h"
#include "betpilot/journal.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>

#include "betpilot/cp932.h"
#else
#include <dlfcn.h>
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
        "       betpilot journal [--utf8]\n",
        stderr);
    return 2;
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
    std::string out = shown(document);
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
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "betpilot: cannot read %s\n", argv[2]);
        return 1;
    }
    std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
    std::printf("%s\n", value.data());
    return finish(lib, result);
}

// The journal is a file of the base directory: no library is needed.
int run_journal(int argc, char** argv) {
    if (argc > 3 || (argc == 3 && std::string(argv[2]) != "--utf8")) return usage();
    g_utf8 = argc == 3;
    // The journal made way for a new one keeps its last part beside it.
    std::string text;
    for (std::string name : {std::string(betpilot::journal::kFileName) + betpilot::journal::kOldSuffix,
                             std::string(betpilot::journal::kFileName)}) {
        std::ifstream in(name, std::ios::binary);
        text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (text.empty()) {
        std::fprintf(stderr, "betpilot: no %s in the current directory: no vote was executed here\n",
                     betpilot::journal::kFileName);
        return 0;
    }
    const std::string out = shown(betpilot::journal::describe(betpilot::journal::read(text)));
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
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
