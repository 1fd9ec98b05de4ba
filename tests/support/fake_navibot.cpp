// A scripted stand-in for the browser driver, for tests. Installed into a
// test's base directory as "NAVIBOT.exe", it
//   - appends a record of what it received to "transcript.bin" beside it:
//     "ARGS <n>\n" + the arguments joined by one space, "\nDAT <n>\n" + the
//     bytes of "NAVIBOT.dat" + "\n";
//   - answers with the next canned page: the lowest-numbered file of
//     "pages/" beside it is moved to "NAVIBOT.html"; with no page left it
//     saves nothing; a file that holds "EXIT n" stands for a run that saves
//     nothing and exits with n (a driver whose request failed), and one
//     that holds "EXIT n", a line end and a page saves that page and exits
//     with n;
//   - with "fixed.html" beside it, copies that page every time instead and
//     keeps no transcript (for benchmarks);
//   - with "wait-for.txt" beside it, first waits (at most ten seconds) until
//     the file it names exists, and without it saves no page;
//   - with "stays" beside it and NAVIBOT_SERVE=1 in its environment, stays
//     as the real driver does: after each request it writes "DONE " and the
//     exit code as a line on its standard output and takes the next one for
//     every "NEXT" line on its standard input, until that input ends; it
//     appends "start" to "starts.txt" when it starts and "end" when its
//     input has ended. A page "VANISH" stands for a
//     driver that dies during the request: it exits with 9 at once.
#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "betpilot/exchange.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace fs = std::filesystem;
namespace exchange = betpilot::exchange;

static fs::path own_directory(const char* argv0) {
#if defined(_WIN32)
    char buf[MAX_PATH * 2];
    DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    return fs::path(std::string(buf, n)).parent_path();
#else
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::absolute(argv0).parent_path() : self.parent_path();
#endif
}

static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One request: the transcript, then the next canned page. Returns the exit
// code of the request.
static int one_request(const fs::path& dir, const std::string& args) {
    std::error_code ec;
    if (fs::exists(dir / "wait-for.txt", ec)) {
        const fs::path awaited = dir / slurp(dir / "wait-for.txt");
        bool seen = false;
        for (int i = 0; i < 1000 && !(seen = fs::exists(awaited, ec)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!seen) return 1;
    }
    std::string dat = slurp(dir / exchange::kRequestFile);
    {
        std::ofstream t(dir / "transcript.bin", std::ios::binary | std::ios::app);
        t << "ARGS " << args.size() << "\n" << args << "\nDAT " << dat.size() << "\n" << dat << "\n";
    }
    std::vector<fs::path> pages;
    for (const auto& entry : fs::directory_iterator(dir / "pages", ec))
        if (entry.is_regular_file()) pages.push_back(entry.path());
    if (pages.empty()) return 0;
    std::sort(pages.begin(), pages.end());
    const std::string page = slurp(pages.front());
    if (page.rfind("EXIT ", 0) == 0) {
        fs::remove(pages.front(), ec);
        // "EXIT n" alone saves nothing; a page after its line is saved.
        const size_t end = page.find('\n');
        if (end != std::string::npos) {
            std::ofstream(dir / exchange::kPageFile, std::ios::binary) << page.substr(end + 1);
        }
        return std::atoi(page.c_str() + 5);
    }
    if (page == "VANISH") {
        fs::remove(pages.front(), ec);
        std::_Exit(9);
    }
    fs::rename(pages.front(), dir / exchange::kPageFile, ec);
    return ec ? 1 : 0;
}

int main(int argc, char** argv) {
    fs::path dir = own_directory(argv[0]);
    std::error_code ec;
    if (fs::exists(dir / "fixed.html", ec)) {
        fs::copy_file(dir / "fixed.html", dir / exchange::kPageFile, fs::copy_options::overwrite_existing, ec);
        return ec ? 1 : 0;
    }
    std::string args;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) args += ' ';
        args += argv[i];
    }
    const char* serve = std::getenv(exchange::kStayVariable);
    const bool stays = serve && std::string(serve) == "1" && fs::exists(dir / "stays", ec);
    if (!stays) return one_request(dir, args);
    std::ofstream(dir / "starts.txt", std::ios::binary | std::ios::app) << "start\n";
    for (;;) {
        const std::string done = exchange::kStayDone + std::to_string(one_request(dir, args)) + "\n";
        std::fwrite(done.data(), 1, done.size(), stdout);
        std::fflush(stdout);
        std::string line;
        int c;
        while ((c = std::getchar()) != EOF && c != '\n') line += static_cast<char>(c);
        if (c == EOF || line != exchange::kStayNext) {
            std::ofstream(dir / "starts.txt", std::ios::binary | std::ios::app) << "end\n";
            return 0;
        }
    }
}
