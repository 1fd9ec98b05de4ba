// NAVIBOT.exe [-window]: carries out "NAVIBOT.dat" beside itself and leaves
// the last page as "NAVIBOT.html" beside itself; with NAVIBOT_SERVE=1 in its
// environment (hidden mode) it stays for the next request (navibot.h).
#include <cstdlib>
#include <cstring>
#include <string>

#include "html.h"
#include "navibot.h"
#include "platform.h"

int main(int argc, char** argv) {
    // The caller does not quote the path, so a path with spaces arrives in
    // pieces: any argument "-window" asks for the window.
    bool window_mode = false;
    for (int i = 1; i < argc; ++i) {
        if (navibot::iequals(argv[i], navibot::exchange::kWindowOption)) window_mode = true;
    }
    navibot::sys::restrict_new_files();
    std::string dir = navibot::sys::exe_dir();
    if (dir.empty()) return navibot::exchange::kExitNothingToDo;
    const char* serve = std::getenv(navibot::exchange::kStayVariable);
    if (!window_mode && serve && std::strcmp(serve, "1") == 0) return navibot::serve_driver(dir);
    return navibot::run_driver(dir, window_mode);
}
