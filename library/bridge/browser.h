// Page requests through the browser driver NAVIBOT: the request text goes to
// "NAVIBOT.dat", the driver runs and saves the last page to "NAVIBOT.html",
// which becomes LastPage and is classified.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace betpilot {

constexpr char kDriverProgram[] = "NAVIBOT.exe";
constexpr char kRequestFile[] = "NAVIBOT.dat";
constexpr char kPageFile[] = "NAVIBOT.html";
// Written by the driver in window mode when it could start no browser:
// "[NOTICE]" with URL (the address to open) and WAIT_MS (how long it waits).
constexpr char kNoticeFile[] = "NAVIBOT.notice";

// A driver that stays: asked for with this assignment in its environment,
// it carries out the request file it was started on, writes "DONE " and its
// exit code as a line on its standard output, and carries out the request
// file again for each "NEXT" line on its standard input, until that input
// ends. A driver that does not know it ends after one request, as ever.
constexpr char kStayAssignment[] = "NAVIBOT_SERVE=1";
constexpr char kStayDone[] = "DONE ";
constexpr char kStayNext[] = "NEXT\n";

// While one lives (the frame of a call holds one), the hidden requests of
// browser_request go to one driver that stays from the first of them to the
// end of the DriverStay, so that its connections are kept from one request
// to the next. The exchange files are written and read for each request as
// for a run of its own. Window mode always gets a run of its own.
class DriverStay {
  public:
    DriverStay();
    ~DriverStay();  // ends the driver (its input closed; killed when it lingers)
    DriverStay(const DriverStay&) = delete;
    DriverStay& operator=(const DriverStay&) = delete;
};

// Starts program (exact path) with argument (empty: none) hidden and waits
// for its end while window messages are processed (and while_waiting runs
// about every second). BETPILOT_OK when it ran (or program is empty),
// BETPILOT_ERR_DRIVER with a message when it could not be started or waited
// for.
std::int32_t run_program(const std::string& program, const std::string& argument,
                         const std::function<void()>& while_waiting = nullptr);

// One run of the driver: shows label and percent, writes request + CR LF to
// "NAVIBOT.dat", runs "NAVIBOT.exe" (with "-window" when window_flag is "1"),
// loads "NAVIBOT.html" into LastPage and classifies it. Returns BETPILOT_OK,
// a refusal page's code (is_refusal), BETPILOT_ERR_NO_PAGE (no page saved),
// BETPILOT_ERR_EXCEPTION (an error, shown) or BETPILOT_ERR_DRIVER (the driver
// failed).
std::int32_t browser_request(std::string_view label, int percent, std::string_view request,
                             std::string_view window_flag);

// How the driver's last run went, beyond the page it saved.
struct DriverRun {
    bool started = false;  // the driver was started (the request may have gone out)
    bool ended = false;    // ... and its end was seen
    int exit_code = 0;     // its exit code when it ended
};
const DriverRun& last_driver_run();

// Exit codes of the driver that say what became of a request that failed.
constexpr int kDriverNothingSent = 1;  // no request of the failed line reached the service
constexpr int kDriverNoAnswer = 5;     // the request went out; no answer came in time
constexpr int kDriverBroken = 6;       // the request went out; the connection broke without an answer

// What the caller is told when the driver's notice says no browser could be
// started: the address to open and how long the driver waits (wait_ms).
std::string browser_notice_text(const std::string& address, long long wait_ms);

// The page file's text as LastPage keeps it: every line followed by CR LF,
// the text ending at its first zero byte.
std::string normalize_page(std::string_view raw);

}  // namespace betpilot
