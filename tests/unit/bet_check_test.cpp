// The bet check: the reasons a bet cannot be sent, the combinations and money
// of every kind and way of betting, the day's outline, and the document.
#include <gtest/gtest.h>

#include <cstring>

#include "betpilot.h"
#include "betpilot/text.h"
#include "bets/bet_check.h"
#include "bets/bet_encoding.h"
#include "call/xmldat.h"
#include "library_fixture.h"
#include "call/result_document.h"

namespace betpilot {
namespace {

// Parses one request line with BetReader; a line the reader does not turn into an item fails the
// expectation at the case that used it.
BetItem bet(const std::string& line) {
    std::vector<std::string> lines = {line};
    BetReader reader(lines);
    BetItem item;
    int number = 0;
    EXPECT_EQ(reader.next(&item, &number), BetReader::Step::kItem);
    return item;
}

// True only when every byte is below 0x80; an empty string counts as false, so an empty reason
// cannot pass as English.
bool ascii(const std::string& s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return !s.empty();
}

// Any byte that is_sjis_lead accepts marks double-byte text. This serves both for the Japanese
// reasons and for lines that quote full-width input.
bool has_double_byte(const std::string& s) {
    for (char c : s)
        if (is_sjis_lead(static_cast<unsigned char>(c))) return true;
    return false;
}

// A result other than 0 fails the test and names the key; the value is still returned so the other
// checks run on.
std::string value(const std::string& document, const std::string& key) {
    const XmlLookup l = lookup_xml_value(document, key);
    EXPECT_EQ(l.result, 0) << key;
    return l.value;
}

std::string document(const RequestCheck& c) { return result_document(c.summary + c.bets); }

// Each case holds one bet with one fault, the element charged with it and a fragment of each
// language's reason. A runner count of 0 keeps the fixed ranges, horses 01 to 18 and frames 1 to
// 8, while 10 narrows the horses. With 8 runners WAKU 3-3 is refused as chosen twice, though with
// 16 it is one combination in the next test.
TEST(BetCheck, EveryReasonNamesItsElementInBothLanguages) {
    struct Case {
        const char* line;
        int runners;
        const char* element;
        const char* english;   // a part of the English reason
        const char* japanese;  // a part of the Japanese reason
    } cases[] = {
        {"20090329,11,1,TAN,NORMAL,100,01", 0, "course", "racecourse \"11\" must be a number from 1", "競馬場「11」"},
        {"20090329,6,13,TAN,NORMAL,100,01", 0, "race", "race \"13\" must be a number from 1 to 12", "レース「13」"},
        {"20090230,6,11,TAN,NORMAL,100,01", 0, "date", "date \"20090230\" is no calendar day", "暦にある日"},
        {"20090329,6,11,UMAREN,NORMAL,100,01-02", 0, "kind",
         "unknown kind \"UMAREN\"; the kinds are TAN FUKU WAKU UMAFUKU WIDE UMATAN SANFUKU SANTAN", "式別「UMAREN」"},
        {"20090329,6,11,UMATAN,WHEEL,100,05-01", 0, "how",
         "kind UMATAN takes no how \"WHEEL\"; it takes NORMAL FORMATION BOX WHEEL1 WHEEL2", "方式「WHEEL」"},
        {"20090329,6,11,TAN,NORMAL,150,01", 0, "money", "positive multiple of 100 yen", "100円単位"},
        {"20090329,6,11,TAN,NORMAL,100,ab", 0, "buy", "\"AB\" is not a number", "番号ではありません"},
        {"20090329,6,11,UMAFUKU,NORMAL,100,010-2", 0, "buy", "\"010\" does not split into numbers", "分けられません"},
        {"20090329,6,11,TAN,NORMAL,100,０５", 0, "buy", "full-width digits", "全角の数字"},
        {"20090329,６,11,TAN,NORMAL,100,05", 0, "course", "full-width digits", "全角の数字"},
        {"20090329,6,11,TAN,NORMAL,100,19", 0, "buy", "number 19 is out of range (horses are 01 to 18)", "範囲外"},
        {"20090329,6,11,WAKU,NORMAL,100,1-9", 0, "buy", "number 9 is out of range (frames are 1 to 8)", "枠番"},
        {"20090329,6,11,UMAFUKU,NORMAL,100,01-02-03-04", 0, "buy", "more groups", "組が多すぎます"},
        {"20090329,6,11,UMAFUKU,BOX,100,010102", 0, "buy", "repeats number 01", "2回あります"},
        {"20090329,6,11,UMATAN,NORMAL,100,0102", 0, "buy", "one number in each of its 2 groups", "1つずつ"},
        {"20090329,6,11,UMAFUKU,NORMAL,100,05-05", 0, "buy", "number 05 is chosen twice", "2回選んで"},
        {"20090329,6,11,SANTAN,FORMATION,100,01-02", 0, "buy", "numbers in each of its 3 groups", "フォーメーション"},
        {"20090329,6,11,UMAFUKU,FORMATION,100,01-02-03", 0, "buy", "a formation of this kind has two groups",
         "2つの組"},
        {"20090329,6,11,UMAFUKU,FORMATION,100,01-01", 0, "buy", "it makes no combination", "組み合わせ"},
        {"20090329,6,11,UMAFUKU,BOX,100,01-02", 0, "buy", "a box is one group", "ボックス"},
        {"20090329,6,11,SANFUKU,BOX,100,0102", 0, "buy", "a box needs at least 3 numbers", "3 つ以上"},
        {"20090329,6,11,UMATAN,WHEEL1,100,0506-01", 0, "buy", "a wheel takes one axis", "軸は1つ"},
        {"20090329,6,11,SANTAN,WHEEL1,100,05-01", 0, "buy", "needs at least 2 partners", "相手が 2 つ以上"},
        {"20090329,6,11,UMATAN,WHEEL1,100,05-0105", 0, "buy", "axis 05 is also a partner", "相手にも"},
        {"20090329,6,11,SANFUKU,WHEEL_2,100,0506-08-01", 0, "buy", "one number in each of the first two groups",
         "軸は2つ"},
        {"20090329,6,11,SANTAN,WHEEL12,100,05-05-01", 0, "buy", "the same axis 05 twice", "同じ軸"},
        {"20090329,6,11,SANTAN,WHEEL13,100,05-08", 0, "buy", "a wheel needs partners", "相手が要ります"},
        {"20090329,6,11,SANTAN,BOX,100,010203,multi", 0, "multi", "MULTI goes with a trifecta wheel only", "マルチ"},
        {"20090329,6,11,TAN,NORMAL,100,12", 10, "buy", "number 12 is beyond the race's 10 runners", "出走頭数"},
        {"20090329,6,11,WAKU,NORMAL,100,3-3", 8, "buy", "number 3 is chosen twice", "2回選んで"},
    };
    for (const Case& c : cases) {
        const JudgedBet j = judge_bet(bet(c.line), 1, c.runners);
        ASSERT_TRUE(j.fault) << c.line;
        // A refused bet yields no entry, so nothing of it could be encoded.
        EXPECT_TRUE(j.entry.empty()) << c.line;
        EXPECT_EQ(j.fault->element, c.element) << c.line;
        EXPECT_NE(j.fault->english.find(c.english), std::string::npos) << c.line << ": " << j.fault->english;
        EXPECT_NE(j.fault->japanese.find(c.japanese), std::string::npos) << c.line;
        // English but for the values it quotes as they were written.
        if (!has_double_byte(c.line)) {
            // Full-width input is quoted back as written, so only reasons for lines without it
            // must be pure ASCII.
            EXPECT_TRUE(ascii(j.fault->english)) << c.line;
        }
        EXPECT_TRUE(has_double_byte(j.fault->japanese)) << c.line;
        // These faults come from the bet alone, so none is marked as of the day.
        EXPECT_FALSE(j.fault->of_the_day) << c.line;
        // The vote submission refuses exactly what the check refuses, with
        // the same words.
        RunnerTable runners{};
        // RunnerTable is indexed by course, then race, matching the 6 and 11 of most lines, so the
        // encoder sees the runner count the check used; its advice must equal bet_advice with 1, 1
        // and the same fault.
        runners[6][11] = c.runners;
        const std::vector<std::string> request = {c.line};
        BatchEncoder encoder(request, runners);
        EXPECT_EQ(encoder.next().text, "ERR") << c.line;
        EXPECT_EQ(encoder.refusal(), bet_advice(1, 1, *j.fault));
    }
}

// A box counts every pair or triple of its numbers, ordered for UMATAN and SANTAN, so SANTAN BOX
// 01020304 is 4·3·2 = 24 and SANFUKU BOX of four is 4. SANTAN WHEEL1 05-010203 fills two places
// from three partners, 3·2 = 6, and MULTI lets the axis take any of three places, 3·6 = 18.
// WHEEL12 with MULTI gives 3 partners times 3! orders, 18.
TEST(BetCheck, CombinationsAndMoneyOfEveryKindAndWay) {
    struct Case {
        const char* line;
        int runners;
        std::int64_t combinations;  // counted by hand
    } cases[] = {
        {"20090329,6,11,TAN,NORMAL,100,05", 0, 1},
        {"20090329,6,11,FUKU,,200,05", 0, 1},
        {"20090329,6,11,WAKU,NORMAL,100,3-6", 0, 1},
        {"20090329,6,11,WAKU,NORMAL,100,3-3", 16, 1},  // frame 3 holds two horses
        {"20090329,6,11,UMAFUKU,NORMAL,100,05-08", 0, 1},
        {"20090329,6,11,WIDE,NORMAL,100,05-08", 0, 1},
        {"20090329,6,11,UMATAN,NORMAL,100,08-05", 0, 1},
        {"20090329,6,11,SANFUKU,NORMAL,100,05-08-11", 0, 1},
        {"20090329,6,11,SANTAN,NORMAL,100,05-08-11", 0, 1},
        // formations: every distinct combination once
        {"20090329,6,11,WAKU,FORMATION,100,12-345", 0, 6},
        {"20090329,6,11,WAKU,FORMATION,100,12-23", 16, 4},  // 1-2 1-3 2-3 and 2-2
        {"20090329,6,11,WAKU,FORMATION,100,12-23", 8, 3},   // no frame holds two
        {"20090329,6,11,UMAFUKU,FORMATION,100,0102-030405", 0, 6},
        {"20090329,6,11,UMAFUKU,FORMATION,100,0102-0203", 0, 3},  // 1-2 1-3 2-3
        {"20090329,6,11,WIDE,FORMATION,100,0102-030405", 0, 6},
        {"20090329,6,11,UMATAN,FORMATION,100,0102-0203", 0, 3},  // 1>2 1>3 2>3
        {"20090329,6,11,SANFUKU,FORMATION,100,01-0203-040506", 0, 6},
        {"20090329,6,11,SANFUKU,FORMATION,100,0102-0203-0304", 0, 4},  // 123 124 134 234
        {"20090329,6,11,SANTAN,FORMATION,100,01-0203-040506", 0, 6},
        {"20090329,6,11,SANTAN,FORMATION,100,0102-0102-010203", 0, 2},  // 1>2>3 2>1>3
        // boxes
        {"20090329,6,11,WAKU,BOX,100,1357", 0, 6},
        {"20090329,6,11,UMAFUKU,BOX,300,010203", 0, 3},
        {"20090329,6,11,WIDE,BOX,100,01020304", 0, 6},
        {"20090329,6,11,UMATAN,BOX,100,010203", 0, 6},
        {"20090329,6,11,SANFUKU,BOX,100,01020304", 0, 4},
        {"20090329,6,11,SANTAN,BOX,100,01020304", 0, 24},
        // wheels
        {"20090329,6,11,WAKU,WHEEL,100,3-1245", 0, 4},
        {"20090329,6,11,WAKU,WHEEL,100,3-345", 16, 3},  // 3-3 3-4 3-5
        {"20090329,6,11,UMAFUKU,WHEEL,100,05-010203", 0, 3},
        {"20090329,6,11,WIDE,WHEEL,100,05-0102", 0, 2},
        {"20090329,6,11,UMATAN,WHEEL1,100,05-0102030708", 0, 5},
        {"20090329,6,11,UMATAN,WHEEL2,100,05-010203", 0, 3},
        {"20090329,6,11,SANFUKU,WHEEL_1,100,05-010203", 0, 3},  // 5 with two of 1 2 3
        {"20090329,6,11,SANFUKU,WHEEL_2,100,05-08-010203", 0, 3},
        {"20090329,6,11,SANTAN,WHEEL1,100,05-010203", 0, 6},
        {"20090329,6,11,SANTAN,WHEEL1,100,05-010203,MULTI", 0, 18},  // the axis in any place
        {"20090329,6,11,SANTAN,WHEEL2,100,05-0102", 0, 2},
        {"20090329,6,11,SANTAN,WHEEL3,100,05-01020304", 0, 12},
        {"20090329,6,11,SANTAN,WHEEL12,100,05-08-010203", 0, 3},
        {"20090329,6,11,SANTAN,WHEEL12,100,05-08-010203,MULTI", 0, 18},  // the two axes in any places
        {"20090329,6,11,SANTAN,WHEEL13,100,05-08-0102", 0, 2},
        {"20090329,6,11,SANTAN,WHEEL23,100,05-08-01,MULTI", 0, 6},
    };
    for (const Case& c : cases) {
        const BetItem item = bet(c.line);
        const JudgedBet j = judge_bet(item, 1, c.runners);
        // Every listed bet must pass on its own before its count is compared.
        ASSERT_FALSE(j.fault) << c.line << ": " << j.fault->english;
        EXPECT_EQ(j.combinations, c.combinations) << c.line;
        // The money is the bet's, as written: the stake sent is money / 100,
        // whatever the combinations.
        EXPECT_EQ(j.money, to_int(item.money, 0)) << c.line;
        // Example: UMAFUKU BOX at 300 yen has 3 combinations, yet its money stays 300 and the
        // entry ends in pad_hex(3, 4) from character 27.
        EXPECT_EQ(j.entry.substr(27), pad_hex(j.money / 100, 4)) << c.line;
    }
}

TEST(BetCheck, ScratchedNumbersRunTogether) {
    struct Case {
        const char* text;
        int runners;
        std::vector<int> horses;
    } cases[] = {
        {"211", 13, {2, 11}},                           // 2 and 11 (21 is beyond the field)
        {"37", 16, {3, 7}},                             // 37 is no horse
        {"1213", 18, {13}},                             // 12 13 or 1 2 13: only 13 for sure
        {"1112", 18, {11, 12}},                         // ascending: never 1 1 12
        {"", 16, {}},           {"3 12", 16, {3, 12}},  // written apart by hand
    };
    // The result is ascending and keeps only numbers that every fitting split agrees on: "1213"
    // splits as 12 13 or 1 2 13, and the two share only 13.
    for (const Case& c : cases) EXPECT_EQ(scratched_horses(c.text, c.runners), c.horses) << c.text;
}

// A 110 document of one Sunday: Nakayama (6) with 12 races, race 3 of 16
// runners with horse 4 and horses 1..2 scratched (frame 1 empty), race 1 closed,
// race 2 not on sale yet, race 12 not held.
std::string outline_document() {
    std::string body =
        "  <data no=\"1\">\r\n    <kai>3</kai>\r\n    <course>06</course>\r\n"
        "    <course_name>中山</course_name>\r\n    <nitime>2</nitime>\r\n    <day>日</day>\r\n";
    // Every race has 16 runners but race 12, whose 0 marks it not held; race 1's sale is closed,
    // race 2's not begun and the rest on sale. Race 3's "124" splits only as 1 2 4, since 12 then
    // 4 would descend, which scratches both horses of frame 1.
    for (int r = 1; r <= 12; ++r) {
        body += "    <race no=\"" + std::to_string(r) + "\">\r\n";
        body += "      <run_num>" + std::string(r == 12 ? "0" : "16") + "</run_num>\r\n";
        body += std::string("      <sale_stat>") +
                (r == 1   ? "締切"
                 : r == 2 ? "発売前"
                          : "発売中") +
                "</sale_stat>\r\n";
        body += std::string("      <cancel_no>") + (r == 3 ? "124" : "") + "</cancel_no>\r\n    </race>\r\n";
    }
    return "<?xml version=\"1.0\" encoding=\"shift-jis\" ?>\r\n<ipat>\r\n" + body + "  </data>\r\n</ipat>\r\n";
}

// Every bet here passes judge_bet with 16 runners, so any refusal comes from judge_against_day and
// is marked of the day. 20090328 is the Saturday before the meeting's Sunday, and course 5 has no
// data block.
TEST(BetCheck, TheDaysOutline) {
    const std::optional<Outline> day = read_outline(outline_document());
    ASSERT_TRUE(day);
    struct Case {
        const char* line;
        const char* element;  // "": valid on that day
        const char* english;
    } cases[] = {
        {"20090329,6,3,TAN,NORMAL,100,05", "", ""},
        {"20090329,5,3,TAN,NORMAL,100,05", "course", "the outline holds no meeting at Tokyo (5)"},
        {"20090329,6,12,TAN,NORMAL,100,05", "race", "no runners for race 12 at Nakayama"},
        {"20090328,6,3,TAN,NORMAL,100,05", "date", "is a Saturday; the meeting at Nakayama (6) is on a Sunday"},
        {"20090329,6,1,TAN,NORMAL,100,05", "race", "the sales of race 1 at Nakayama have closed"},
        {"20090329,6,2,TAN,NORMAL,100,05", "race", "the sales of race 2 at Nakayama have not begun"},
        {"20090329,6,3,UMATAN,WHEEL1,100,05-0304", "buy", "horse 04 is scratched"},
        {"20090329,6,3,WAKU,NORMAL,100,1-2", "buy", "every horse of frame 1 is scratched"},
        {"20090329,6,3,WAKU,NORMAL,100,2-3", "", ""},
    };
    for (const Case& c : cases) {
        const BetItem item = bet(c.line);
        const JudgedBet j = judge_bet(item, 1, 16);
        ASSERT_FALSE(j.fault) << c.line;
        const std::optional<BetFault> f = judge_against_day(item, j, *day);
        // An empty element marks a bet valid on that day; WAKU 2-3 passes because, unlike frame 1,
        // neither frame is wholly scratched.
        if (!*c.element) {
            EXPECT_FALSE(f) << c.line << ": " << f->english;
            continue;
        }
        ASSERT_TRUE(f) << c.line;
        EXPECT_EQ(f->element, c.element) << c.line;
        EXPECT_TRUE(f->of_the_day);
        EXPECT_NE(f->english.find(c.english), std::string::npos) << c.line << ": " << f->english;
        EXPECT_TRUE(has_double_byte(f->japanese)) << c.line;
    }
    // Text that is no document gives no outline at all, not an empty one.
    EXPECT_FALSE(read_outline("no document"));
}

// Batches hold 50 bets, so bets 51 to 53 form batch 2, where bet 52 takes slot 2. The 51 valid
// boxes of three horses make 51·3 = 153 combinations and 51·300 = 15300 yen. The two refused bets'
// 100 yen each give the 200 kept apart.
TEST(BetCheck, TheDocumentOfARequest) {
    // 51 bets: two batches; bet 52 is a box of one horse, bet 53 is of a
    // racecourse the outline does not hold.
    std::vector<std::string> lines;
    for (int i = 1; i <= 51; ++i) lines.push_back("20090329,6,5,UMAFUKU,BOX,300,010203");
    lines.push_back("20090329,6,5,UMAFUKU,BOX,100,01");
    lines.push_back("20090329,5,5,TAN,NORMAL,100,01");
    const std::optional<Outline> day = read_outline(outline_document());
    const RequestCheck with_day = check_request(lines, *day);
    const std::string doc = document(with_day);
    EXPECT_FALSE(with_day.valid);
    EXPECT_EQ(value(doc, "/ipat/check/valid"), "0");
    EXPECT_EQ(value(doc, "/ipat/check/outline"), "1");
    EXPECT_EQ(value(doc, "/ipat/check/bets"), "53");
    EXPECT_EQ(value(doc, "/ipat/check/invalid"), "2");
    EXPECT_EQ(value(doc, "/ipat/check/combinations"), "153");  // 51 boxes of three pairs
    EXPECT_EQ(value(doc, "/ipat/check/money"), "15300");
    EXPECT_EQ(value(doc, "/ipat/check/batches"), "2");
    EXPECT_EQ(value(doc, "/ipat/check/refused_money"), "200");
    // The batch totals as 320 sends them: the money fields of the bets that
    // can be sent added up, the refused ones apart.
    EXPECT_NE(
        doc.find("  <batch no=\"1\">\r\n    <bets>50</bets>\r\n    <combinations>150</combinations>\r\n"
                 "    <total>15000</total>\r\n    <refused>0</refused>\r\n    <refused_money>0</refused_money>\r\n"
                 "    <valid>1</valid>\r\n  </batch>\r\n"),
        std::string::npos);
    EXPECT_NE(
        doc.find("  <batch no=\"2\">\r\n    <bets>3</bets>\r\n    <combinations>3</combinations>\r\n"
                 "    <total>300</total>\r\n    <refused>2</refused>\r\n    <refused_money>200</refused_money>\r\n"
                 "    <valid>0</valid>\r\n"),
        std::string::npos);
    EXPECT_NE(
        doc.find("  <data no=\"52\">\r\n    <valid>0</valid>\r\n    <batch>2</batch>\r\n    <slot>2</slot>\r\n"
                 "    <kind>UMAFUKU</kind>\r\n    <how>BOX</how>\r\n    <type>24</type>\r\n"
                 "    <combinations>0</combinations>\r\n    <money>100</money>\r\n    <element>buy</element>\r\n"),
        std::string::npos);
    // One refusal origin appears for each of the two refused bets.
    EXPECT_NE(doc.find("<refused_by>library</refused_by>"), std::string::npos);
    EXPECT_NE(doc.find("<refused_by>service</refused_by>"), std::string::npos);
    // The advice names the first bet that cannot be sent, as 320 does.
    EXPECT_EQ(with_day.advice.find("買い目 52（バッチ 2）の buy: "), 0u) << with_day.advice;
    EXPECT_NE(with_day.advice.find("(bet 52, batch 2, buy: buy \"01\": a box needs at least 2 numbers"),
              std::string::npos);
    // The encoder has no outline, yet its refusal matches the check's advice because the advice
    // names bet 52, whose fault needs no outline. Batch 1 comes out as 50 entries of 31
    // characters.
    BatchEncoder encoder(lines);
    EXPECT_EQ(encoder.next().text.size(), 50u * 31);
    EXPECT_EQ(encoder.next().text, "ERR");
    EXPECT_EQ(encoder.refusal(), with_day.advice);

    // Without the outline only the box is wrong.
    const RequestCheck alone = check_request(lines, Outline{});
    // Without an outline, course 5 is not refused, leaving only the box of one horse invalid.
    EXPECT_EQ(value(document(alone), "/ipat/check/invalid"), "1");
    EXPECT_EQ(value(document(alone), "/ipat/check/outline"), "0");

    // A malformed line ends the reading where 320 stops.
    const std::vector<std::string> xml = {"<?xml version=\"1.0\"?>", "<ipat>",  "<data>", "<kind>TAN</kind>",
                                          "<odds>3.5</odds>",        "</data>", "</ipat>"};
    // The fifth line, "<odds>3.5</odds>", is no bet element, so reading stops there; lines are
    // counted from 1.
    const RequestCheck broken = check_request(xml, Outline{});
    EXPECT_FALSE(broken.valid);
    EXPECT_EQ(value(document(broken), "/ipat/check/line"), "5");
    EXPECT_NE(broken.advice.find("line 5 of the request is no element of a bet: \"<odds>3.5</odds>\""),
              std::string::npos);
    BatchEncoder reads_xml(xml);
    EXPECT_EQ(reads_xml.next().text, "ERR");
    EXPECT_EQ(reads_xml.refusal(), broken.advice);
    // Text of the request goes into the document escaped.
    EXPECT_NE(document(broken).find("&lt;odds&gt;"), std::string::npos);

    // An empty request is never valid.
    EXPECT_FALSE(check_request({}, Outline{}).valid);
}

// One rule for a horse number of one digit: a group of one digit is that
// number, whatever the bet; it buys what the two-digit form buys.
TEST(BetCheck, AGroupOfOneDigitIsThatNumber) {
    const struct {
        const char *one, *two;
    } cases[] = {
        {"20090329,6,11,TAN,NORMAL,100,5", "20090329,6,11,TAN,NORMAL,100,05"},
        {"20090329,6,11,UMAFUKU,NORMAL,100,1-2", "20090329,6,11,UMAFUKU,NORMAL,100,01-02"},
        {"20090329,6,11,UMATAN,WHEEL1,100,5-0102", "20090329,6,11,UMATAN,WHEEL1,100,05-0102"},
        {"20090329,6,11,SANTAN,NORMAL,100,1-2-3", "20090329,6,11,SANTAN,NORMAL,100,01-02-03"},
    };
    // Each one-digit form must pass and yield the same entry as its two-digit twin.
    for (const auto& c : cases) {
        const JudgedBet one = judge_bet(bet(c.one), 1, 16), two = judge_bet(bet(c.two), 1, 16);
        EXPECT_FALSE(one.fault) << c.one << ": " << (one.fault ? one.fault->english : "");
        EXPECT_EQ(one.entry, two.entry) << c.one;
    }
}

// Several bets written on one line would lose all but the first: the line is
// refused, named; a request whose first line is refused has no batch.
TEST(BetCheck, SeveralBetsOnOneLineAreRefused) {
    // Each bet is eight fields ending in "-", so two bets on one line make 16; the line is refused
    // outright, leaving no bets and no batch.
    const std::vector<std::string> one_line = {"20090329,6,11,TAN,NORMAL,100,05,-,20090329,6,11,TAN,NORMAL,100,06,-"};
    const RequestCheck c = check_request(one_line, Outline{});
    const std::string doc = document(c);
    EXPECT_FALSE(c.valid);
    EXPECT_EQ(value(doc, "/ipat/check/bets"), "0");
    EXPECT_EQ(value(doc, "/ipat/check/batches"), "0");
    EXPECT_EQ(doc.find("<batch no="), std::string::npos);
    EXPECT_NE(c.advice.find("line 1 of the request holds 16 fields"), std::string::npos) << c.advice;
    BatchEncoder encoder(one_line);
    EXPECT_EQ(encoder.next().text, "ERR");
    EXPECT_EQ(encoder.refusal(), c.advice);
    // A trailing comma is no ninth field.
    EXPECT_TRUE(check_request({"20090329,6,11,TAN,NORMAL,100,05,-,"}, Outline{}).valid);
}

// LibraryTest supplies dir, the base directory that holds the request file below.
class CheckEntryPoint : public testing::LibraryTest {};

// No credentials or driver are set up; a null outline checks the bets alone. The wheel of axis 05
// over five partners makes 5 combinations, while the batch total stays the 100 yen written.
TEST_F(CheckEntryPoint, ChecksWithoutCredentialsOrDriver) {
    const std::string request = "20090329,6,11,UMATAN,WHEEL1,100,05-0102030708\r\n";
    char buffer[4096] = {};
    int32_t length = -1;
    EXPECT_EQ(betpilot_check_bets(BETPILOT_TYPE_TEXT, request.c_str(), nullptr, buffer, sizeof buffer, &length),
              BETPILOT_OK);
    ASSERT_GT(length, 0);
    EXPECT_EQ(value(buffer, "/ipat/check/combinations"), "5");
    EXPECT_EQ(value(buffer, "/ipat/batch no=\"1\"/total"), "100");

    std::memset(buffer, 0, sizeof buffer);
    const std::string bad =
        "<?xml version=\"1.0\"?><ipat><data><date>20090329</date><course>6</course>"
        "<race>11</race><kind>UMAREN</kind><how>NORMAL</how><money>100</money>"
        "<buy>01-02</buy></data></ipat>";
    // A request with a refused bet returns BETPILOT_ERR_ARGUMENT. The 10-byte buffer is too small,
    // yet length still receives the document's full size, which sizes the retrieval below.
    EXPECT_EQ(betpilot_check_bets(BETPILOT_TYPE_TEXT, bad.c_str(), "", buffer, 10, &length), BETPILOT_ERR_ARGUMENT);
    EXPECT_EQ(buffer[0], '\0');  // too small: nothing written
    std::vector<char> whole(static_cast<std::size_t>(length) + 1);
    ASSERT_EQ(betpilot_last_document(whole.data(), length + 1, nullptr), 0);
    EXPECT_EQ(value(whole.data(), "/ipat/data no=\"1\"/element"), "kind");
    char advice[1024] = {};
    ASSERT_EQ(betpilot_last_advice(advice, sizeof advice, nullptr), 0);
    EXPECT_NE(std::string(advice).find("unknown kind \"UMAREN\"; the kinds are TAN FUKU"), std::string::npos);

    const std::string path = dir.base() + "bets.csv";
    testing::write_file(path, request);
    // A null buffer of size 0 still yields the result code; a missing request file gives
    // BETPILOT_ERR_NO_FILE.
    EXPECT_EQ(betpilot_check_bets(BETPILOT_TYPE_FILE, path.c_str(), nullptr, nullptr, 0, &length), BETPILOT_OK);
    EXPECT_EQ(betpilot_check_bets(BETPILOT_TYPE_FILE, (path + ".none").c_str(), nullptr, nullptr, 0, &length),
              BETPILOT_ERR_NO_FILE);
    EXPECT_EQ(betpilot_check_bets(BETPILOT_TYPE_TEXT, request.c_str(), "not an outline", nullptr, 0, &length),
              BETPILOT_ERR_ARGUMENT);
    // A type of 3 is refused as an argument error before anything is checked.
    EXPECT_EQ(betpilot_check_bets(3, request.c_str(), nullptr, nullptr, 0, &length), BETPILOT_ERR_ARGUMENT);
}

}  // namespace
}  // namespace betpilot
