// The examples of the reference of the result documents
// (docs/result-documents.md and docs/result-documents.en.md) are what the
// library returns: every code is called here against the simulator with the
// day of data/reference-day.json (receipts with fixed times), and every
// document is compared with the block marked <!-- example:NAME --> in both
// files, as the files show it: in UTF-8 instead of Shift-JIS, LF instead of
// CR LF, a vote's journal id (the time of its call and random digits)
// replaced by a fixed one. With BETPILOT_REGENERATE=1 in the environment the
// blocks are written anew instead.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "e2e_fixture.h"

#if defined(_WIN32)
#include "betpilot/cp932.h"
#else
#include <iconv.h>
#endif

namespace betpilot {
namespace {

using testing::env_var;
using testing::http_request;
using testing::read_file;
using testing::write_file;

// Every block of the two files, each written by one test below.
const std::set<std::string> kBlocks = {
    "110",     "120",           "310",          "310-votes",          "320", "320-votes",
    "320-980", "320-980-votes", "320-repeated", "320-repeated-votes", "710", "710-none",
    "720",     "721",           "730",          "730-unknown",        "731", "740",
    "check",   "keys-720",      "keys-730",
};

const char* const kFiles[] = {"result-documents.md", "result-documents.en.md"};

// The journal id that the examples show in place of the one a call made.
const char kShownId[] = "20261213101532-4f9c2a7e1b30";

std::string utf8(const std::string& sjis) {
#if defined(_WIN32)
    return win32::narrow(win32::widen(sjis), CP_UTF8);
#else
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return "(iconv cannot convert CP932)";
    std::string out(sjis.size() * 3 + 16, '\0');
    char* in = const_cast<char*>(sjis.data());
    size_t in_left = sjis.size();
    char* o = out.data();
    size_t out_left = out.size();
    // A byte without a character shows as "?", and then differs from the file.
    while (in_left > 0 && iconv(cd, &in, &in_left, &o, &out_left) == static_cast<size_t>(-1) && out_left > 0) {
        *o++ = '?';
        --out_left;
        ++in;
        --in_left;
    }
    iconv_close(cd);
    out.resize(out.size() - out_left);
    return out;
#endif
}

// A text of the library as the reference shows it.
std::string as_shown(const std::string& sjis) {
    std::string text = utf8(sjis);
    std::string lf;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
    static const std::regex id("[0-9]{14}-[0-9a-f]{12}(-[0-9]+)");
    return std::regex_replace(lf, id, std::string(kShownId) + "$1");
}

bool regenerating() { return env_var("BETPILOT_REGENERATE") == "1"; }

std::filesystem::path reference_file(const char* name) {
    return std::filesystem::path(testing::host_path(env_var("BETPILOT_REFERENCE_DIR"))) / name;
}

// The place of a block's text in a file: after the line that opens the
// fence below its marker, up to the line that closes it.
struct Place {
    std::size_t begin = 0, end = 0;
    std::string error;
};

Place find_block(const std::string& file, const std::string& name) {
    // A marker is a line of its own; written inside a sentence it is text.
    const std::string marker = "\n<!-- example:" + name + " -->\n";
    Place p;
    const std::size_t at = file.find(marker);
    if (at == std::string::npos) {
        p.error = "has no block marked <!-- example:" + name + " -->";
        return p;
    }
    if (file.find(marker, at + 1) != std::string::npos) {
        p.error = "has the marker <!-- example:" + name + " --> twice";
        return p;
    }
    const std::size_t fence = at + marker.size();
    if (file.compare(fence, 3, "```") != 0) {
        p.error = "has no fenced block right after <!-- example:" + name + " -->";
        return p;
    }
    p.begin = file.find('\n', fence);
    for (std::size_t line = p.begin == std::string::npos ? p.begin : p.begin + 1; line < file.size();) {
        if (file.compare(line, 3, "```") == 0) {
            p.begin += 1;
            p.end = line;
            return p;
        }
        const std::size_t next = file.find('\n', line);
        line = next == std::string::npos ? next : next + 1;
    }
    p.error = "does not close the fenced block of <!-- example:" + name + " -->";
    return p;
}

// Where two texts part: the line number and both lines.
std::string first_difference(const std::string& written, const std::string& returned) {
    std::size_t at = 0, line = 1;
    while (at < written.size() && at < returned.size() && written[at] == returned[at]) {
        if (written[at] == '\n') ++line;
        ++at;
    }
    auto line_of = [&](const std::string& text) {
        const std::size_t start = text.rfind('\n', at == 0 ? 0 : at - 1);
        const std::size_t from = start == std::string::npos || at == 0 ? 0 : start + 1;
        return text.substr(from, text.find('\n', from) - from);
    };
    return "line " + std::to_string(line) + " of the block\n  file:    " + line_of(written) +
           "\n  library: " + line_of(returned);
}

// The block NAME of both files is `sjis` as shown (or becomes it).
void expect_block(const std::string& name, const std::string& sjis) {
    ASSERT_EQ(kBlocks.count(name), 1u) << name << " is not in kBlocks";
    const std::string shown = as_shown(sjis);
    for (const char* name_of_file : kFiles) {
        const std::filesystem::path path = reference_file(name_of_file);
        std::string file = read_file(path);
        ASSERT_FALSE(file.empty()) << path << " cannot be read (BETPILOT_REFERENCE_DIR names the docs folder)";
        const Place p = find_block(file, name);
        ASSERT_TRUE(p.error.empty()) << "docs/" << name_of_file << " " << p.error;
        const std::string written = file.substr(p.begin, p.end - p.begin);
        if (written == shown) continue;
        if (regenerating()) {
            write_file(path, file.replace(p.begin, p.end - p.begin, shown));
            continue;
        }
        ADD_FAILURE() << "docs/" << name_of_file << ": the block example:" << name
                      << " is not what the library returned (BETPILOT_REGENERATE=1 writes it anew); "
                      << first_difference(written, shown);
    }
}

class ResultDocuments : public testing::EndToEnd {
  protected:
    int32_t call(int32_t code, const std::string& data = "") {
        std::memset(buffer, 0, sizeof buffer);
        return ipat_call(code, BETPILOT_TYPE_TEXT, data.c_str(), buffer, "");
    }
    std::string document() const { return std::string(buffer); }
    std::string last_votes() {
        char votes[4096] = {};
        EXPECT_EQ(betpilot_last_votes(votes, sizeof votes, nullptr), 0);
        return votes;
    }
    void fault(const std::string& json) {
        EXPECT_NE(http_request(http_url, "POST", "/__sim/fault", json).find("\"ok\":true"), std::string::npos) << json;
    }
    void dll_setting(const char* key, const std::string& value) {
        platform::env().ini_write(dir.base() + "BETPILOT.ini", "DLL", key, value);
    }
    // Every key with the value get_xmldat gives for it, one a line.
    static std::string keys(const std::string& document, const std::vector<std::string>& keys) {
        std::string out;
        for (const std::string& key : keys) {
            char value[256];
            std::memset(value, '\xff', sizeof value);
            EXPECT_EQ(get_xmldat_s(document.c_str(), key.c_str(), value, sizeof value), 0) << key;
            const bool found = std::memchr(value, '\0', sizeof value) != nullptr;
            out += key + (found ? " = \"" + std::string(value) + "\"" : " -> (no element)") + "\r\n";
        }
        return out;
    }
};

TEST_F(ResultDocuments, MeetingOutlineAndNotices) {
    ASSERT_EQ(call(110), 0);
    expect_block("110", document());
    ASSERT_EQ(call(120), 0);
    expect_block("120", document());
}

TEST_F(ResultDocuments, InquiriesAndTheirKeys) {
    ASSERT_EQ(call(740), 0);
    expect_block("740", document());
    ASSERT_EQ(call(710), 0);
    expect_block("710", document());

    ASSERT_EQ(call(720), 0);
    const std::string today = document();
    expect_block("720", today);
    expect_block("keys-720",
                 keys(today, {"/ipat/data/no", "/ipat/data[2]/no", "/ipat/data no=\"2\"/no", "/ipat/data[3]/no"}));
    ASSERT_EQ(call(730, today), 0);
    const std::string contents = document();
    expect_block("730", contents);
    expect_block("keys-730", keys(contents, {"/ipat/no", "/ipat/no[2]", "/ipat/buy_money[2]", "/ipat/data/kind",
                                             "/ipat/data no=\"1\"[2]/buy", "/ipat/data no=\"2\"/money",
                                             "/ipat/data[2]/how", "/ipat/data[4]/how"}));

    ASSERT_EQ(call(721), 0);
    const std::string previous = document();
    expect_block("721", previous);
    ASSERT_EQ(call(731, previous), 0);
    expect_block("731", document());

    // A number the day has no receipt of.
    ASSERT_EQ(call(730, "0009"), 0);
    expect_block("730-unknown", document());
}

// No document: the buffer keeps what the caller left in it.
TEST_F(ResultDocuments, CodesWithoutADocumentLeaveTheBufferAsItWas) {
    const struct {
        int32_t code;
        const char* data;
        bool receipts;  // the account of the day's receipts, or the one without any
    } cases[] = {
        {210, "1000", true}, {220, "", true}, {150, "", true}, {720, "", false}, {721, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        if (!c.receipts) {
            ASSERT_EQ(ipat_config("Z9Y8X7W6", "87654321", "4321", "8765"), 0);
        }
        std::memset(buffer, 'Z', sizeof buffer);
        EXPECT_EQ(ipat_call(c.code, BETPILOT_TYPE_TEXT, c.data, buffer, ""), 0);
        EXPECT_EQ(std::string(buffer, 16), std::string(16, 'Z'));
        int32_t length = -1;
        EXPECT_EQ(betpilot_last_document(nullptr, 0, &length), BETPILOT_ERR_BUFFER_SMALL);
        EXPECT_EQ(length, 0);
    }
    // The latest vote of a day without votes: a document all the same.
    ASSERT_EQ(call(710), 0);
    expect_block("710-none", document());
}

std::string bet(int race, const char* kind, const char* how, int money, const char* buy) {
    return "20261213,6," + std::to_string(race) + "," + kind + "," + how + "," + std::to_string(money) + "," + buy +
           ",-\r\n";
}

TEST_F(ResultDocuments, VoteOfTwoBatchesTheSecondRefused) {
    // 50 bets of 100 yen, then a 51st of a kind there is none of: batch 1 is
    // placed, batch 2 refused before any vote page.
    std::string request;
    for (int i = 0; i < 50; ++i) {
        const int horse = i % 18 + 1;
        request += bet(4, "TAN", "NORMAL", 100, ((horse < 10 ? "0" : "") + std::to_string(horse)).c_str());
    }
    request += bet(4, "UMAREN", "NORMAL", 100, "01-02");
    ASSERT_EQ(call(320, request), BETPILOT_ERR_ARGUMENT);
    expect_block("320", document());
    expect_block("320-votes", last_votes());
}

TEST_F(ResultDocuments, SemiAutomaticVoteClosedWithoutVoting) {
    ASSERT_EQ(call(310, bet(10, "UMATAN", "WHEEL1", 300, "05-010203")), 0);
    expect_block("310", document());
    expect_block("310-votes", last_votes());
}

TEST_F(ResultDocuments, ARepeatedCallTakesTheOutcomeOfTheVoteItRepeats) {
    // The execution lands and its answer is lost; the check cannot read the
    // vote contents (refused twice): 980.
    dll_setting("VOTE_CHECK_WAIT_MS", "0");
    const std::string request = bet(10, "UMAFUKU", "BOX", 1000, "030708") + bet(9, "TAN", "NORMAL", 500, "05");
    fault(R"([{"path":"/pw_070_i.cgi","action":"drop","after":true},)"
          R"({"path":"/pw_110_i.cgi","count":2,"action":"refusal","refusal":13}])");
    ASSERT_EQ(call(320, request), BETPILOT_ERR_OUTCOME_UNKNOWN);
    expect_block("320-980", document());
    expect_block("320-980-votes", last_votes());
    // Repeated once the service can be read: the earlier vote's outcome.
    ASSERT_EQ(call(320, request), 0);
    expect_block("320-repeated", document());
    expect_block("320-repeated-votes", last_votes());
}

TEST_F(ResultDocuments, BetCheckAgainstTheOutline) {
    ASSERT_EQ(call(110), 0);
    const std::string outline = document();
    const std::string request = bet(10, "UMATAN", "WHEEL1", 300, "05-010203") + bet(3, "TAN", "NORMAL", 200, "11") +
                                bet(4, "UMAREN", "NORMAL", 100, "01-02");
    int32_t length = 0;
    std::memset(buffer, 0, sizeof buffer);
    ASSERT_EQ(
        betpilot_check_bets(BETPILOT_TYPE_TEXT, request.c_str(), outline.c_str(), buffer, sizeof buffer - 1, &length),
        BETPILOT_ERR_ARGUMENT);
    ASSERT_EQ(static_cast<std::size_t>(length), std::strlen(buffer));
    expect_block("check", document());
}

// A block that no test writes would go stale unseen.
TEST(ResultDocumentFiles, EveryMarkedBlockIsOneTheTestsWrite) {
    for (const char* name : kFiles) {
        const std::string file = read_file(reference_file(name));
        ASSERT_FALSE(file.empty()) << reference_file(name)
                                   << " cannot be read (BETPILOT_REFERENCE_DIR names the docs folder)";
        std::set<std::string> marked;
        const std::string marker = "\n<!-- example:";
        for (std::size_t at = file.find(marker); at != std::string::npos; at = file.find(marker, at + 1)) {
            const std::size_t from = at + marker.size();
            marked.insert(file.substr(from, file.find(" -->", from) - from));
        }
        EXPECT_EQ(marked, kBlocks) << "docs/" << name;
    }
}

}  // namespace
}  // namespace betpilot
