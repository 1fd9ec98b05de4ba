// The bet vocabulary of the READMEs, made from the library's own tables: the
// racecourses, the kinds, every kind and way of betting with its code, the
// form of buy, an example and the example's combinations as the bet check
// counts them. Each README holds it between the lines
// "<!-- bet-vocabulary:begin -->" and "<!-- bet-vocabulary:end -->".
//
//   bet_vocabulary --check README.md README.en.md   exit 1 when a README differs
//   bet_vocabulary --write README.md README.en.md   rewrites the blocks
//   bet_vocabulary ja|en                            prints the block
#include <iconv.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "betpilot/bet_wire.h"
#include "bets/bet_check.h"

namespace {

using namespace betpilot;

// Both markers end in a newline, so a block is found only where its markers stand at the end of a
// line, and the block taken from a README includes the newline after its end marker.
const char kBegin[] = "<!-- bet-vocabulary:begin -->\n";
const char kEnd[] = "<!-- bet-vocabulary:end -->\n";

// Converts the library's CP932 table text to UTF-8 for the README. The buffer allows three output
// bytes per input byte, plus one, and is then cut back by the bytes iconv left unused.
std::string utf8(const std::string& sjis) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    std::string out(sjis.size() * 3 + 1, '\0');
    char* in = const_cast<char*>(sjis.data());
    size_t in_left = sjis.size(), out_left = out.size();
    char* o = out.data();
    iconv(cd, &in, &in_left, &o, &out_left);
    iconv_close(cd);
    out.resize(out.size() - out_left);
    return out;
}

// Builds the whole block between the markers: a table of courses 1 to 10, a table of the bet
// kinds, and a table of every bet type. The headers are Japanese when ja is set and English
// otherwise.
std::string block(bool ja) {
    std::ostringstream s;
    s << kBegin;
    s << (ja ? "| course | 競馬場 | 読み |\n" : "| course | racecourse | reading |\n") << "|---|---|---|\n";
    for (int c = 1; c <= 10; ++c)
        s << "| " << c << " | " << utf8(wire::course_name(c)) << " | " << wire::course_reading(c) << " |\n";
    s << "\n";
    s << (ja ? "| kind | 式別 | 英語 | 1点の番号の数 | 着順 | buy の番号の桁数 |\n"
             : "| kind | 式別 | in English | numbers of a combination | order counts | digits of a number in buy |\n")
      << "|---|---|---|---|---|---|\n";
    for (const wire::BetKind& k : wire::bet_kinds())
        s << "| `" << k.keyword << "` | " << utf8(wire::kind_name(k.digit)) << " | " << k.english << " | " << k.picks
          << " | " << (k.ordered ? (ja ? "あり" : "yes") : (ja ? "なし" : "no")) << " | " << k.width << " |\n";
    s << "\n";
    s << (ja ? "| kind | how | コード | 式別・方式 | buy の形 | 例 | 例の点数 |\n"
             : "| kind | how | code | 式別・方式 | form of buy | example | its combinations |\n")
      << "|---|---|---|---|---|---|---|\n";
    for (const wire::BetType& t : wire::bet_types()) {
        // Each type gets the same fixed bet (20090329, course 6, race 11, 100 yen) with the type's
        // own example buy. judge_bet counts its combinations, and "?" is printed when it reports a
        // fault.
        BetItem item;
        item.date = "20090329";
        item.course = "6";
        item.race = "11";
        item.kind = t.kind;
        item.how = t.how;
        item.money = "100";
        item.buy = wire::buy_example(t);
        const JudgedBet j = judge_bet(item, 1, 0);
        s << "| `" << t.kind << "` | `" << t.how << "` | " << t.code << " | " << utf8(wire::kind_name(t.kind_digit))
          << " " << utf8(wire::method_name(t)) << " | `" << wire::buy_form(t) << "` | `" << item.buy << "` | "
          << (j.fault ? std::string("?") : std::to_string(j.combinations)) << " |\n";
    }
    s << kEnd;
    return s.str();
}

// Reads the whole file in binary mode, so CRLF line ends survive a rewrite. It returns false when
// the file could not be opened.
bool read(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    *text = s.str();
    return static_cast<bool>(in);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "ja" || mode == "en") {
        std::fputs(block(mode == "ja").c_str(), stdout);
        return 0;
    }
    if ((mode != "--check" && mode != "--write") || argc < 3) {
        std::fputs("usage: bet_vocabulary ja|en | --check|--write README...\n", stderr);
        return 2;
    }
    int status = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string path = argv[i];
        // A path without ".en." gets the Japanese block: README.md is Japanese, README.en.md is
        // English.
        const bool ja = path.find(".en.") == std::string::npos;
        std::string text;
        if (!read(path, &text)) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 2;
        }
        // Only the first begin and end markers count. A file without a proper block sets status 1,
        // but the remaining files are still checked.
        const std::size_t begin = text.find(kBegin), end = text.find(kEnd);
        if (begin == std::string::npos || end == std::string::npos || end < begin) {
            std::fprintf(stderr, "%s: no bet vocabulary block\n", path.c_str());
            status = 1;
            continue;
        }
        const std::string want = block(ja);
        // The length runs through the end marker's newline; sizeof counts the terminating zero,
        // hence the minus one. With begin 100 and end 500, the 28-byte marker gives 500 + 28 - 100
        // = 428 bytes.
        const std::string have = text.substr(begin, end + sizeof kEnd - 1 - begin);
        if (have == want) continue;
        if (mode == "--write") {
            // Only the block is replaced, and the rest of the README is written back as it was.
            text.replace(begin, have.size(), want);
            std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
            std::printf("%s: bet vocabulary rewritten\n", path.c_str());
        } else {
            std::fprintf(stderr, "%s: the bet vocabulary differs from the library's tables; it should read:\n%s",
                         path.c_str(), want.c_str());
            status = 1;
        }
    }
    // The tool returns 0 when every README matched or was rewritten, and 1 when a block differed
    // or was missing. Usage and read errors have already returned 2.
    return status;
}
