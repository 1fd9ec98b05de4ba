// One run of the driver, as the executable carries it out.
#pragma once

#include <string>

namespace navibot {

// Exit codes of NAVIBOT.exe.
enum ExitCode : int {
    kExitOk = 0,           // every line carried out, NAVIBOT.html written
    kExitFetchFailed = 1,  // a line could not be fetched; no NAVIBOT.html
    kExitNothingToDo = 2,  // no NAVIBOT.dat, no line in it, or no line carried out
    kExitCannotWrite = 3,  // NAVIBOT.html could not be written
    kExitSetupFailed = 4,  // the HTTP client could not be set up (CA_FILE unreadable)
    kExitNoAnswer = 5,     // a line's request went out and no answer came in time (it may still
                           // be carried out); no NAVIBOT.html
    kExitBroken = 6,       // a line's request went out and the connection broke or the answer was
                           // cut off; no NAVIBOT.html
};
// kExitFetchFailed says that no request of the failed line reached the
// server whole: a vote execution that ends so was certainly not placed.

// The file names beside the executable.
inline constexpr const char* kRequestFile = "NAVIBOT.dat";
inline constexpr const char* kPageFile = "NAVIBOT.html";
inline constexpr const char* kSettingsFile = "NAVIBOT.ini";
inline constexpr const char* kCookieFile = "NAVIBOT.cookies";
// Window mode without a browser: what the caller is to tell the person, as
// INI text: [NOTICE] URL= the address to open, WAIT_MS= how long the session
// waits for it. The caller removes it.
inline constexpr const char* kNoticeFile = "NAVIBOT.notice";

// Carries out base_dir + "NAVIBOT.dat" and returns the exit code.
int run_driver(const std::string& base_dir, bool window_mode);

// A driver that stays for the caller's whole call. Asked for by the caller
// with this variable set to "1" in the driver's environment (hidden mode
// only); a driver that does not know it simply carries out one request and
// ends, which the caller takes as a run of its own.
inline constexpr const char* kServeVariable = "NAVIBOT_SERVE";
// The control lines on standard input and output, each ended by LF.
inline constexpr const char* kServeDone = "DONE ";  // + the exit code of the request just carried out
inline constexpr const char* kServeNext = "NEXT";   // NAVIBOT.dat holds the next request

// Carries out base_dir + "NAVIBOT.dat" as run_driver does, says "DONE"
// and the exit code on standard output, and does so again for every "NEXT"
// read from standard input; returns at the end of the input (the caller
// has closed it or is gone) or at any other line. The HTTP client and its
// connections stay from one request to the next; everything else
// (NAVIBOT.html, the cookie jar) is read and written for each request as a
// run does, so the files are the record of each request and page. A vote
// execution still goes out on a connection of its own.
int serve_driver(const std::string& base_dir);

}  // namespace navibot
