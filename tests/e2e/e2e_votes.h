// The fixtures of the end-to-end vote tests: bets on the test day, the
// simulator's ledger, and what a report must agree with in it.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "betpilot/journal.h"
#include "e2e_fixture.h"

namespace betpilot::testing {

using Json = nlohmann::json;

struct Bet {
    int course, race;
    std::string kind, how, buy, multi;
    int money;
    std::vector<std::vector<int>> groups;  // what the simulator must decode
};

// Open races of the test day (data/race-day.json) with at least six runners,
// none of horses 1..6 scratched and fewer than 18 runners.
inline const std::pair<int, int> kRaces[] = {{5, 3}, {5, 4}, {5, 5}, {5, 6}, {5, 7}, {5, 8},  {5, 9},  {5, 10},
                                             {8, 3}, {8, 5}, {8, 7}, {8, 8}, {8, 9}, {8, 10}, {8, 11}, {8, 12}};

inline std::vector<Bet> make_bets(int n) {
    struct Template {
        const char *kind, *how, *buy, *multi;
        std::vector<std::vector<int>> groups;
    };
    const Template templates[] = {
        {"TAN", "NORMAL", "03", "", {{3}, {}, {}}},
        {"umafuku", "box", "010204", "", {{1, 2, 4}, {}, {}}},
        {"UMATAN", "WHEEL1", "05-0102", "", {{5}, {}, {1, 2}}},
        {"SANTAN", "FORMATION", "01-02-0304", "", {{1}, {2}, {3, 4}}},
        {"WIDE", "NORMAL", "02-05", "", {{2}, {5}, {}}},
        {"SANFUKU", "WHEEL_1", "04-0506", "", {{4}, {}, {5, 6}}},
        {"SANTAN", "WHEEL1", "01-0203", "multi", {{1}, {}, {2, 3}}},
        {"FUKU", "", "06", "", {{6}, {}, {}}},
    };
    std::vector<Bet> bets;
    for (int i = 0; i < n; ++i) {
        const Template& t = templates[i % 8];
        auto [course, race] = kRaces[i % 16];
        bets.push_back({course, race, t.kind, t.how, t.buy, t.multi, 100 * (1 + i % 3), t.groups});
    }
    return bets;
}

// One line a bet. The multi field is always written: an empty last field
// would keep the previous line's value.
inline std::string csv(const std::vector<Bet>& bets) {
    std::string text;
    for (const Bet& b : bets)
        text += "20261213," + std::to_string(b.course) + "," + std::to_string(b.race) + "," + b.kind + "," + b.how +
                "," + std::to_string(b.money) + "," + b.buy + "," + (b.multi.empty() ? "-" : b.multi) + "\r\n";
    return text;
}

inline std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

class Votes : public EndToEnd {
  protected:
    Json ledger() { return Json::parse(http_request(http_url, "GET", "/__sim/ledger")); }
    // Requests the simulator saw for a path.
    int requests_to(const Json& ledger, const std::string& path) {
        int n = 0;
        for (const Json& r : ledger["requests"]) n += r["path"] == path;
        return n;
    }

    // The ledger's bets of one vote equal the asked bets [first, first + count).
    void expect_vote(const Json& vote, const std::vector<Bet>& bets, size_t first, size_t count) {
        ASSERT_EQ(vote["bets"].size(), count);
        long long total = 0;
        for (size_t i = 0; i < count; ++i) {
            const Bet& want = bets[first + i];
            const Json& got = vote["bets"][i];
            SCOPED_TRACE("bet " + std::to_string(first + i + 1));
            EXPECT_EQ(got["slot"].get<int>(), static_cast<int>(i + 1));
            EXPECT_EQ(got["course"].get<int>(), want.course);
            EXPECT_EQ(got["race"].get<int>(), want.race);
            EXPECT_EQ(got["kind"].get<std::string>(), upper(want.kind));
            EXPECT_EQ(got["how"].get<std::string>(), want.how.empty() ? "NORMAL" : upper(want.how));
            EXPECT_EQ(got["groups"].get<std::vector<std::vector<int>>>(), want.groups);
            EXPECT_EQ(got["multi"].get<bool>(), !want.multi.empty());
            EXPECT_EQ(got["yen"].get<int>(), want.money);
            total += want.money;
        }
        EXPECT_EQ(vote["total"].get<long long>(), total);
    }
};

// Under faults, crashes and a second caller:
//
// Whatever fails in between, what a call reports of each batch must be what
// the simulator recorded: a batch reported 0 is in the ledger exactly once,
// a batch reported with any other code is not, unless the code is 980
// (outcome unknown).

namespace trust {

// The bets of a ledger vote, or of batch bets [first, first + count), as one text.
inline std::string signature(const Json& vote) {
    std::string s;
    for (const Json& b : vote["bets"])
        s += std::to_string(b["course"].get<int>()) + "/" + std::to_string(b["race"].get<int>()) + "/" +
             b["kind"].get<std::string>() + "/" + b["how"].get<std::string>() + "/" + b["groups"].dump() + "/" +
             std::to_string(b["yen"].get<int>()) + ";";
    return s;
}

inline std::string signature(const std::vector<Bet>& bets, size_t first, size_t count) {
    std::string s;
    for (size_t i = first; i < first + count && i < bets.size(); ++i) {
        const Bet& b = bets[i];
        s += std::to_string(b.course) + "/" + std::to_string(b.race) + "/" + upper(b.kind) + "/" +
             (b.how.empty() ? std::string("NORMAL") : upper(b.how)) + "/" + Json(b.groups).dump() + "/" +
             std::to_string(b.money) + ";";
    }
    return s;
}

// The result codes of a vote document, batch by batch.
inline std::vector<int> results_of(const std::string& document) {
    std::vector<int> out;
    for (size_t at = 0; (at = document.find("<result no=\"", at)) != std::string::npos;) {
        at = document.find('>', at) + 1;
        out.push_back(std::stoi(document.substr(at, document.find('<', at) - at)));
    }
    return out;
}

// One caller's request and what it was told.
struct Reported {
    std::vector<Bet> bets;
    std::vector<int> results;
};

// Checks the ledger against what every caller was told.
inline void expect_ledger_agrees(const Json& ledger, const std::vector<Reported>& callers) {
    // Per set of bets (callers may send the same): the ledger holds it at
    // least as often as it was reported placed, and at most as often as it
    // was reported placed or unknown; a batch reported failed adds nothing.
    struct Count {
        int recorded = 0, placed = 0, unknown = 0;
        std::string who;
    };
    std::map<std::string, Count> counts;
    for (const Json& vote : ledger["votes"]) ++counts[signature(vote)].recorded;
    for (size_t c = 0; c < callers.size(); ++c) {
        const Reported& r = callers[c];
        for (size_t k = 0; k < r.results.size(); ++k) {
            Count& n = counts[signature(r.bets, 50 * k, 50)];
            n.placed += r.results[k] == 0;
            n.unknown += r.results[k] == BETPILOT_ERR_OUTCOME_UNKNOWN;
            n.who += " caller " + std::to_string(c + 1) + " batch " + std::to_string(k + 1) + " reported " +
                     std::to_string(r.results[k]) + ";";
        }
    }
    for (const auto& [sig, n] : counts) {
        EXPECT_GE(n.recorded, n.placed) << n.who << " " << sig;
        EXPECT_LE(n.recorded, n.placed + n.unknown) << (n.who.empty() ? " reported to no caller" : n.who) << " " << sig;
    }
}

}  // namespace trust

class Trust : public Votes {
  protected:
    void navibot_timeout(int ms) {
        write_file(dir.path() / "NAVIBOT.ini", "[HTTP]\r\nCA_FILE=" + host_path(env_var("IPATSIM_CA_FILE")) +
                                                   "\r\nTIMEOUT_MS=" + std::to_string(ms) + "\r\n");
    }
    void dll_setting(const char* key, int value) {
        platform::env().ini_write(dir.base() + "BETPILOT.ini", "DLL", key, std::to_string(value));
    }
    // The base directory's CLI (the command line front end, a caller of its own).
    std::string cli() const {
#if defined(_WIN32)
        return (testing::program_directory() / "betpilot.exe").string();
#else
        return (testing::program_directory() / "betpilot").string();
#endif
    }
    std::vector<journal::Entry> journal_entries() {
        return journal::read(testing::read_file(dir.path() / journal::kFileName));
    }
    // A new day at the simulator: its receipts start at 0001 again, so the
    // journal of the old one goes too.
    void reset() {
        http_request(http_url, "POST", "/__sim/reset");
        std::filesystem::remove(dir.path() / journal::kFileName);
        std::filesystem::remove_all(accounts());  // the account's claims of receipts
    }
};

// The result code the command line front end reported on its error output.
inline int cli_result(const std::string& err) {
    const size_t at = err.rfind("result: ");
    return at == std::string::npos ? -99 : std::stoi(err.substr(at + 8));
}

}  // namespace betpilot::testing
