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
// and "result: N" on standard error; the exit status is 0 only for result 0.
// journal prints the vote journal of the base directory (the current one):
// every vote execution with what became of it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "betpilot.h"
#include "core/journal.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <iconv.h>
#include <unistd.h>
#endif

namespace {

using IpatCallS = int32_t(BETPILOT_CALL*)(int32_t, int32_t, const char*, char*, int32_t, int32_t*, const char*);
using LastDocument = int32_t(BETPILOT_CALL*)(char*, int32_t, int32_t*);
using IpatConfig = int32_t(BETPILOT_CALL*)(const char*, const char*, const char*, const char*);
using GetXmldatS = int32_t(BETPILOT_CALL*)(const char*, const char*, char*, int32_t);
using SetHandler = void(BETPILOT_CALL*)(betpilot_message_handler, void*);

bool g_utf8 = false;

// Shift-JIS to UTF-8, for a person's terminal.
std::string to_utf8(const std::string& sjis) {
#if defined(_WIN32)
    int wn = MultiByteToWideChar(932, 0, sjis.data(), static_cast<int>(sjis.size()), nullptr, 0);
    std::wstring w(wn, L'\0');
    MultiByteToWideChar(932, 0, sjis.data(), static_cast<int>(sjis.size()), w.data(), wn);
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), wn, nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), wn, out.data(), n, nullptr, nullptr);
    return out;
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

void BETPILOT_CALL print_message(void*, const char* text, int32_t flags) {
    std::fprintf(stderr, "message (%d): %s\n", static_cast<int>(flags), shown(text).c_str());
}

class Library {
public:
    Library() {
#if defined(_WIN32)
        handle_ = LoadLibraryA("BETPILOT.DLL");
#else
        // Beside this program first, then the usual search.
        char self[4096];
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0) {
            std::string dir(self, static_cast<size_t>(n));
            dir.resize(dir.find_last_of('/') + 1);
            handle_ = dlopen((dir + "libbetpilot.so").c_str(), RTLD_NOW);
        }
        if (!handle_) handle_ = dlopen("libbetpilot.so", RTLD_NOW);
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

int finish(int32_t result) {
    std::fprintf(stderr, "result: %d\n", static_cast<int>(result));
    return result == 0 ? 0 : 1;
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
            if (a == "--log") log = argv[++i];
            else {
                type = a == "--file" ? 1 : 2;
                procdata = argv[++i];
            }
        } else {
            return usage();
        }
    }
    auto call = lib.proc<IpatCallS>("ipat_call_s");
    auto last = lib.proc<LastDocument>("betpilot_last_document");
    auto handler = lib.proc<SetHandler>("betpilot_set_message_handler");
    if (!call || !last || !handler) {
        std::fputs("betpilot: the library lacks ipat_call_s\n", stderr);
        return 1;
    }
    handler(print_message, nullptr);
    std::vector<char> buffer(1 << 20, '\0');
    int32_t length = 0;
    int32_t result = call(static_cast<int32_t>(code), type, procdata.c_str(), buffer.data(),
                          static_cast<int32_t>(buffer.size()), &length, log.c_str());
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
    return finish(result);
}

int run_config(const Library& lib, int argc, char** argv) {
    if (argc != 6) return usage();
    auto config = lib.proc<IpatConfig>("ipat_config");
    auto handler = lib.proc<SetHandler>("betpilot_set_message_handler");
    if (!config || !handler) return 1;
    handler(print_message, nullptr);
    int32_t result = config(argv[2], argv[3], argv[4], argv[5]);
    handler(nullptr, nullptr);
    return finish(result);
}

int run_get(const Library& lib, int argc, char** argv) {
    if (argc != 4) return usage();
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "betpilot: cannot read %s\n", argv[2]);
        return 1;
    }
    std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto get = lib.proc<GetXmldatS>("get_xmldat_s");
    if (!get) return 1;
    std::vector<char> value(1 << 16, '\0');
    int32_t result = get(xml.c_str(), argv[3], value.data(), static_cast<int32_t>(value.size()));
    std::printf("%s\n", value.data());
    return finish(result);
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
