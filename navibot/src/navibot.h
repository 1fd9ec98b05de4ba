// One run of the driver, as the executable carries it out.
#pragma once

#include <string>

#include "betpilot/exchange.h"

namespace navibot {

// The files beside the executable, its exit codes and the protocol of a
// driver that stays are those of the exchange with the library.
namespace exchange = betpilot::exchange;

// Carries out base_dir + "NAVIBOT.dat" and returns the exit code
// (exchange::ExitCode).
int run_driver(const std::string& base_dir, bool window_mode);

// A driver that stays for the caller's whole call (exchange::kStayVariable,
// hidden mode only): carries out base_dir + "NAVIBOT.dat" as run_driver does, says "DONE"
// and the exit code on standard output, and does so again for every "NEXT"
// read from standard input; returns at the end of the input (the caller
// has closed it or is gone) or at any other line. The HTTP client and its
// connections stay from one request to the next; everything else
// (NAVIBOT.html, the cookie jar) is read and written for each request as a
// run does, so the files are the record of each request and page. A vote
// execution still goes out on a connection of its own.
int serve_driver(const std::string& base_dir);

}  // namespace navibot
