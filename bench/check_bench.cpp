// The bet check of a large request: betpilot_check_bets over 70,000 bets of
// every kind and way of betting (and a tenth of them faulty), with and
// without the day's outline, document included. Target: under 1 s natively.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "betpilot.h"

namespace {

// Bets of the kinds and ways a request mixes; every tenth is faulty.
std::string request(int bets) {
    static const char* const lines[] = {
        "20090329,6,11,TAN,NORMAL,100,05",
        "20090329,6,11,UMAFUKU,BOX,300,010203",
        "20090329,6,11,UMATAN,WHEEL1,500,05-0102030708",
        "20090329,6,11,SANFUKU,FORMATION,600,0102-030405-060708",
        "20090329,6,11,SANTAN,FORMATION,1200,010203-040506-070809",
        "20090329,6,11,SANTAN,WHEEL12,600,05-08-010203,MULTI",
        "20090329,9,2,WAKU,FORMATION,400,12-345",
        "20090329,9,2,WIDE,WHEEL,200,05-0102",
        "20090329,9,2,SANFUKU,WHEEL_1,300,05-010203",
        "20090329,6,11,UMAREN,NORMAL,100,01-02",
    };
    std::string text;
    // Bet i is lines[i % 10] followed by CR LF, so for 70,000 bets the ten lines repeat 7,000
    // times each.
    for (int i = 0; i < bets; ++i) text += std::string(lines[i % 10]) + "\r\n";
    return text;
}

// The day's outline as an XML text: two meetings (courses 6 and 9, numbered data 1 and 2), each
// with races 1 to 12 that carry the same run count, sale status and cancel number.
std::string outline() {
    std::string body;
    int no = 0;
    for (int course : {6, 9}) {
        // The course is written with a leading zero, so 6 becomes "06".
        body += "  <data no=\"" + std::to_string(++no) + "\">\r\n    <course>0" + std::to_string(course) +
                "</course>\r\n    <day>日</day>\r\n";
        for (int r = 1; r <= 12; ++r)
            body += "    <race no=\"" + std::to_string(r) +
                    "\">\r\n      <run_num>18</run_num>\r\n      <sale_stat>発売中</sale_stat>\r\n"
                    "      <cancel_no>17</cancel_no>\r\n    </race>\r\n";
        body += "  </data>\r\n";
    }
    return "<?xml version=\"1.0\" encoding=\"shift-jis\" ?>\r\n<ipat>\r\n" + body + "</ipat>\r\n";
}

// The request and the outline are built once, before the timed loop, so only betpilot_check_bets
// is measured; without the outline the day argument is an empty string.
void check(benchmark::State& state, bool with_outline) {
    const std::string text = request(static_cast<int>(state.range(0)));
    const std::string day = with_outline ? outline() : "";
    int32_t length = 0;
    for (auto _ : state) {
        // With a null buffer of size 0 the call only reports the document's length;
        // BETPILOT_ERR_ARGUMENT with a positive length is the expected answer, and anything else
        // marks the run skipped.
        const int32_t rc = betpilot_check_bets(BETPILOT_TYPE_TEXT, text.c_str(), day.c_str(), nullptr, 0, &length);
        if (rc != BETPILOT_ERR_ARGUMENT || length <= 0) state.SkipWithError("unexpected result");
        benchmark::DoNotOptimize(length);
    }
    state.counters["bets"] = static_cast<double>(state.range(0));
    // The length seen in the last iteration.
    state.counters["document_bytes"] = length;
    // Items are iterations times bets, so the reported rate is in bets per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_CheckRequest(benchmark::State& state) { check(state, false); }
void BM_CheckRequestWithOutline(benchmark::State& state) { check(state, true); }

BENCHMARK(BM_CheckRequest)->Arg(1000)->Arg(70000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckRequestWithOutline)->Arg(1000)->Arg(70000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
