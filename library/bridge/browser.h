// Page requests through the browser driver NAVIBOT: the request text goes to
// "NAVIBOT.dat", the driver runs and saves the last page to "NAVIBOT.html",
// whose text the request hands back, classified. The files, the driver's
// exit codes and the protocol of a driver that stays are those of
// betpilot/exchange.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "betpilot/exchange.h"
#include "platform/platform.h"

namespace betpilot {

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
    // What a person is told of a failed request: the service's words on its
    // refusal page, or what the driver saw when the service showed none.
    // Empty when the request succeeded (or its failure was shown as a message).
    std::string advice;
};

// Whether the driver shows the pages to a person in its window (window mode)
// or fetches them unseen.
enum class DriverWindow { kHidden, kShown };

// The browser driver of one call, owned by the call. Its hidden requests go
// to one driver that stays from the first of them to the end of the session
// (or to end()), so that its connections are kept from one request to the
// next; the exchange files are written and read for each request as for a
// run of its own. Window mode always gets a run of its own. A session made
// with stays false runs the driver once per request.
class DriverSession {
  public:
    explicit DriverSession(std::string base_dir, bool stays = true);
    ~DriverSession();  // ends the driver that stays (its input closed; killed when it lingers)
    DriverSession(const DriverSession&) = delete;
    DriverSession& operator=(const DriverSession&) = delete;

    // One request: shows label and percent, writes request + CR LF to
    // "NAVIBOT.dat" in the base directory, has "NAVIBOT.exe" carry it out
    // (with "-window" when window is kShown), loads "NAVIBOT.html",
    // classifies it and hands it back.
    PageReply request(std::string_view label, int percent, std::string_view request, DriverWindow window);

    // Ends the driver that stays now; a later request starts another.
    void end();

    const std::string& base_dir() const { return base_dir_; }

  private:
    platform::RunResult run_staying(const std::string& program);

    std::string base_dir_;
    bool stays_;
    std::unique_ptr<platform::ConnectedProgram> staying_;
};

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
