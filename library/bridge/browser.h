// Page requests through the browser driver NAVIBOT: the request text goes to
// "NAVIBOT.dat", the driver runs and saves the last page to "NAVIBOT.html",
// whose text the request hands back, classified. The files, the driver's
// exit codes and the protocol of a driver that stays are those of
// betpilot/exchange.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "betpilot/exchange.h"

namespace betpilot {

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

// How a run of the driver went, beyond the page it saved.
struct DriverRun {
    bool started = false;  // the driver was started (the request may have gone out)
    bool ended = false;    // ... and its end was seen
    int exit_code = 0;     // its exit code when it ended (exchange::ExitCode)

    // The driver says no byte of the request reached the service: it was
    // never started, or it ended saying so.
    bool nothing_sent() const;
};

// Starts program (exact path) with argument (empty: none) hidden and waits
// for its end while window messages are processed (and while_waiting runs
// about every second). BETPILOT_OK when it ran (or program is empty),
// BETPILOT_ERR_DRIVER with a message when it could not be started or waited
// for. How it went is recorded in run when one is given.
std::int32_t run_program(const std::string& program, const std::string& argument,
                         const std::function<void()>& while_waiting = nullptr, DriverRun* run = nullptr);

// What one request brought back.
struct PageReply {
    // BETPILOT_OK, a refusal page's code (is_refusal), BETPILOT_ERR_NO_PAGE
    // (no page saved), BETPILOT_ERR_EXCEPTION (an error, shown) or
    // BETPILOT_ERR_DRIVER (the driver failed).
    std::int32_t code = 0;
    // The page the driver saved, CR LF after every line; empty when it saved none.
    std::string page;
    bool page_saved = false;
    DriverRun run;
    // The driver's report of the run (status 0 and no failure when it wrote
    // none): the HTTP status of the last line's answer, or why it failed.
    exchange::RunReport report;
};

// Whether the driver shows the pages to a person in its window (window mode)
// or fetches them unseen.
enum class DriverWindow { kHidden, kShown };

// One run of the driver: shows label and percent, writes request + CR LF to
// "NAVIBOT.dat", runs "NAVIBOT.exe" (with "-window" when window is kShown),
// loads "NAVIBOT.html", classifies it and hands it back. A saved page also
// becomes the library's last page (library_state().last_page), which
// outlives the call.
PageReply browser_request(std::string_view label, int percent, std::string_view request, DriverWindow window);

// The advice for a run that brought no page of the service, naming what
// happened as the driver reported it: the address (its host and port), the
// HTTP status or the failure, the time waited. Empty when the report says
// nothing of the kind.
std::string run_failure_advice(const exchange::RunReport& report);

// What the caller is told when the driver's notice says no browser could be
// started: the address to open and how long the driver waits (wait_ms).
std::string browser_notice_text(const std::string& address, long long wait_ms);

// The page file's text as the library keeps it: every line followed by CR LF,
// the text ending at its first zero byte.
std::string normalize_page(std::string_view raw);

}  // namespace betpilot
