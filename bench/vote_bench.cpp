// The library's own time for a fully automatic vote (320) of many bets: a
// driver that answers at once, in the process (no program is started, no
// network), so what is measured is the frame, the request reading and
// encoding, the exchange files and the journal. Time per bet should stay
// flat from 1,000 to 70,000 bets.
//
// Two variants: "durable" flushes each batch's journal intent to the disk as
// the library does; "no_flush" leaves the flush out to show what the rest
// costs (the flush is the disk's price, one a batch of 50 bets).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "betpilot.h"
#include "betpilot_web.h"
#include "bridge/browser.h"
#include "call/credentials.h"
#include "library_state.h"
#include "platform/platform.h"
#include "test_support.h"

namespace {

using betpilot::testing::TempDir;

const char kMenu[] =
    "<HTML><INPUT TYPE=HIDDEN NAME=uh VALUE=\"UH0\"><input type=hidden value=U0 name=u><TABLE><TR><TH>東京競馬</TH>"
    "</TR><TR><TD>出走頭数</TD><TD>16</TD><TD>16</TD><TD>16</TD><TD>16</TD><TD>16</TD><TD>16</TD><TD>16</TD>"
    "<TD>16</TD><TD>16</TD><TD>16</TD><TD>16</TD><TD>16</TD></TR></TABLE></HTML>";
const char kList[] = "<HTML><SCRIPT>var Ub = new Array(0);</SCRIPT><input type=hidden value=UH1 name=uh></HTML>";
const char kConfirmation[] =
    "<HTML>投票内容の確認<INPUT TYPE=HIDDEN NAME=t VALUE=\"T1\"><input type=\"hidden\" name=\"uh\" "
    "value=\"UH2\"></HTML>";
const char kAccepted[] = "<HTML>受付番号：0001&nbsp;受付時刻：10:00:00&nbsp;</HTML>";

// The driver's part done in the process: the page each request line asks for.
class InstantDriver : public betpilot::platform::EnvWrapper {
  public:
    explicit InstantDriver(std::string base, bool durable)
        : EnvWrapper(betpilot::platform::Env::Default()), base_(std::move(base)), durable_(durable) {
        previous_ = betpilot::platform::set_env(this);
    }
    ~InstantDriver() override { betpilot::platform::set_env(previous_); }

    betpilot::platform::RunResult run_and_wait(const std::string&, const std::string&,
                                               const std::function<void()>&) override {
        std::string dat;
        target()->read_file(base_ + "NAVIBOT.dat", &dat);
        const char* page = dat.find("/pw_070_i.cgi") != std::string::npos   ? kAccepted
                           : dat.find("/pw_060_i.cgi") != std::string::npos ? kConfirmation
                           : dat.find("/pw_130_i.cgi") != std::string::npos ? kList
                                                                            : kMenu;
        target()->write_file(base_ + "NAVIBOT.html", page);
        return {};
    }
    bool append_file_durably(const std::string& path, std::string_view data) override {
        return durable_ ? target()->append_file_durably(path, data) : target()->append_file(path, data);
    }
    std::string current_directory() override { return base_.substr(0, base_.size() - 1); }

  private:
    std::string base_;
    bool durable_;
    betpilot::platform::Env* previous_;
};

std::string bets(int n) {
    std::string text;
    text.reserve(static_cast<size_t>(n) * 40);
    for (int i = 0; i < n; ++i)
        text +=
            "20261213,5," + std::to_string(1 + i % 12) + ",UMAFUKU,BOX,100," + (i % 2 ? "010203" : "040506") + ",-\r\n";
    return text;
}

void vote(benchmark::State& state, bool durable) {
    const int n = static_cast<int>(state.range(0));
    TempDir dir;
    InstantDriver driver(dir.base(), durable);
    betpilot::testing::write_file(dir.path() / "NAVIBOT.exe", "");
    betpilot::testing::write_file(dir.path() / betpilot::platform::env().library_file_name(), "");
    betpilot::LibraryState& st = betpilot::library_state();
    st.base_dir = dir.base();
    st.mode = 1;
    st.f_web = std::make_unique<betpilot::Tf_web>();
    ipat_config("A1B2C3D4", "12345678", "1234", "5678");
    const std::string request = bets(n);
    std::string buffer(static_cast<size_t>(n / 50 + 2) * 40 + 256, '\0');
    for (auto _ : state) {
        if (ipat_call(320, 2, request.c_str(), buffer.data(), "") != 0) state.SkipWithError("the vote failed");
        state.PauseTiming();
        std::filesystem::remove(dir.path() / "BETPILOT.journal");  // a fresh journal for every call
        state.ResumeTiming();
    }
    // Seconds per bet.
    state.counters["per_bet"] =
        benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    st.f_web.reset();
}

void BM_vote_durable(benchmark::State& state) { vote(state, true); }
void BM_vote_no_flush(benchmark::State& state) { vote(state, false); }

BENCHMARK(BM_vote_durable)->Arg(1000)->Arg(5000)->Arg(70000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_vote_no_flush)->Arg(1000)->Arg(5000)->Arg(70000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
