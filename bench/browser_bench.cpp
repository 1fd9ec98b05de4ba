// One driver request (a run per request) against a driver that saves a fixed page and exits at
// once: what the exchange itself costs.
#include <benchmark/benchmark.h>

#include "betpilot_web.h"
#include "bridge/browser.h"
#include "library_state.h"
#include "test_support.h"

namespace {

void BM_browser_request(benchmark::State& state) {
    betpilot::testing::TempDir dir;
    betpilot::testing::ScriptedDriver driver(dir.path());
    betpilot::testing::write_file(dir.path() / "fixed.html", std::string(20000, 'x') + "\n<p>ok</p>\n");
    betpilot::LibraryState& st = betpilot::library_state();
    st.base_dir = dir.base();
    st.f_web = std::make_unique<betpilot::Tf_web>();
    betpilot::DriverSession session(dir.base(), false);
    for (auto _ : state) {
        const int rc =
            session.request("IPAT残高照会", 50, "https://127.0.0.1/ uh=[uh]", betpilot::DriverWindow::kHidden).code;
        if (rc != 0) state.SkipWithError("browser_request failed");
    }
    st.f_web.reset();
}

BENCHMARK(BM_browser_request)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
