// The bet request reader and the bet encoding.
#include <gtest/gtest.h>

#include "bets/bet_encoding.h"
#include "betpilot/bet_wire.h"
#include "bets/bet_request.h"

namespace betpilot {
namespace {

std::string empty_slots(int from) {
    std::string s;
    for (int n = from; n <= 50; ++n) s += "&" + pad_decimal(n, 2) + "=0";
    return s;
}

// The selection mask (14 hexadecimal digits) of a one-bet batch.
std::string mask_of(const EncodedBatch& b) { return b.text.substr(13, 14); }

std::vector<std::string> csv(std::initializer_list<std::string> lines) { return lines; }

class BetEncoding : public ::testing::Test {};

TEST_F(BetEncoding, WinBetAndExactaWheel) {
    EncodedBatch b = encode_bets(csv({"20090329,6,11,TAN,NORMAL,100,05"}), 1);
    EXPECT_EQ(b.text, "&01=10006B101080000000000000001" + empty_slots(2));
    EXPECT_EQ(b.total, 100);
    b = encode_bets(csv({"20090329,6,11,UMATAN,WHEEL1,100,05-0102030708"}), 1);
    EXPECT_EQ(b.text.substr(0, 31), "&01=10006B136080000000E30000001");
}

TEST_F(BetEncoding, BracketFormationMarksFramesOfTwoOrMoreRunners) {
    const auto request = csv({"20090329,6,11,WAKU,FORMATION,100,1-2"});
    RunnerTable runners{};
    runners[6][11] = 16;
    EXPECT_EQ(mask_of(encode_bets(request, 1, runners)), "800010000C0000");
    RunnerTable other_race{};
    other_race[6][12] = 16;  // only the bet's own race counts
    for (int n : {8, 0}) {
        runners[6][11] = n;
        EXPECT_EQ(mask_of(encode_bets(request, 1, runners)), "80001000000000") << n;
    }
    EXPECT_EQ(mask_of(encode_bets(request, 1, other_race)), "80001000000000");
    // with 9 runners only frame 8 holds two
    runners[6][11] = 9;
    EXPECT_EQ(mask_of(encode_bets(csv({"20090329,6,11,WAKU,FORMATION,100,1-8"}), 1, runners)), "80000040001000");
}

TEST_F(BetEncoding, SelectionCases) {
    struct Case {
        std::string line, mask;  // empty mask: the batch is "ERR"
    } cases[] = {
        {"20090329,6,11,SANTAN,WHEEL1,100,05-0102,MULTI", "080000000C0004"},  // the multi flag at 54
        {"20090329,6,11,SANTAN,NORMAL,100,01-02-03,MULTI", ""},               // multi belongs to the wheels only
        {"20090329,6,11,UMAFUKU,BOX,100,", ""},                               // a box of no number is no bet
        {"20090329,6,11,SANFUKU,WHEEL_1,100,05-0102", "080000000C0000"},      // axis in group 1, partners in 3
        {"20090329,6,11,SANFUKU,WHEEL_2,100,05-06-0102", "080001000C0000"},
        {"20090329,6,11,SANTAN,FORMATION,100,01-02-18", "80001000000004"},
        {"20090329,6,11,WAKU,NORMAL,100,05", ""},              // frames are one digit: "0" and "5"
        {"20090329,6,11,TAN,NORMAL,100,5-1", ""},              // horses are two digits: "5-" is no number
        {"20090329,6,11,TAN,NORMAL,100,19", ""},               // beyond the 18 positions of a group
        {"20090329,6,11,UMAFUKU,NORMAL,100,01-02-03-04", ""},  // a fourth group
        {"20090329,6,11,TAN,NORMAL,-100,01", ""},              // a negative stake
        {"20090329,6,13,TAN,NORMAL,100,01", ""},
        {"20090329,11,1,TAN,NORMAL,100,01", ""},
        {"20090230,6,11,TAN,NORMAL,100,01", ""},
        {"20090329,6,11,UMATAN,WHEEL,100,01-02", ""},  // no such pair
        {"20090329,6,11,TAN,ANYTHING,100,01", "80000000000000"},
        {"2009/3/29,6,11,fuku,,100,01", "80000000000000"},
    };
    for (const Case& c : cases) {
        EncodedBatch b = encode_bets(csv({c.line}), 1);
        if (c.mask.empty())
            EXPECT_EQ(b.text, "ERR") << c.line;
        else
            EXPECT_EQ(mask_of(b), c.mask) << c.line;
    }
}

TEST_F(BetEncoding, StakesTheServiceTakesAndTheTotalInYen) {
    struct Case {
        const char* money;
        const char* stake;  // empty: the bet is invalid
    } cases[] = {
        {"100", "0001"},
        {"6553500", "FFFF"},
        {"200", "0002"},
        // not a positive multiple of 100 yen, or beyond four hexadecimal digits
        {"150", ""},
        {"0", ""},
        {"-100", ""},
        {"6553600", ""},
        {"2147483700", ""},
        {"abc", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EncodedBatch b = encode_bets(csv({std::string("20090329,6,11,TAN,NORMAL,") + c.money + ",01"}), 1);
        if (*c.stake)
            EXPECT_EQ(b.text.substr(27, 4), c.stake) << c.money;
        else
            EXPECT_EQ(b.text, "ERR") << c.money;
    }
    EncodedBatch b = encode_bets(csv({"20090329,6,11,TAN,NORMAL,100,01", "20090329,6,11,TAN,NORMAL,6553500,02"}), 1);
    EXPECT_EQ(b.total, 6553600);
}

TEST_F(BetEncoding, BatchesOfFifty) {
    std::vector<std::string> lines;
    for (int i = 1; i <= 51; ++i) lines.push_back("20090329,6,11,TAN,NORMAL," + std::to_string(100 * i) + ",01");
    EncodedBatch first = encode_bets(lines, 1);
    EXPECT_EQ(first.text.size(), 50u * 31);  // fifty bets, no empty slot
    EXPECT_EQ(first.text.substr(49 * 31, 8), "&50=1049");
    EXPECT_EQ(first.total, 100 * (50 * 51 / 2));
    EncodedBatch second = encode_bets(lines, 2);
    EXPECT_EQ(second.text.substr(0, 8), "&01=1000");
    EXPECT_EQ(second.text.substr(27, 4), "0033");  // 5100 yen
    EXPECT_EQ(second.text.substr(31), empty_slots(2));
    EXPECT_EQ(second.total, 5100);
    EXPECT_EQ(encode_bets(lines, 3).text, "");
    lines[9] = "20090329,6,11,TAN,NORMAL,100,00";  // the 10th bet is invalid
    EXPECT_EQ(encode_bets(lines, 1).text, "ERR");
    // Read once, in order: an invalid bet ends the request at its batch.
    BatchEncoder encoder(lines);
    EXPECT_EQ(encoder.next().text, "ERR");
    EXPECT_EQ(encoder.next().text, "");
    lines[9] = lines[8];
    lines[50] = "20090329,6,11,TAN,NORMAL,100,00";  // the 51st: batch 1 stands, batch 2 fails
    BatchEncoder later(lines);
    EXPECT_EQ(later.next().text.size(), 50u * 31);
    EXPECT_EQ(later.next().text, "ERR");
    EXPECT_NE(later.refusal().find("(bet 51, batch 2,"), std::string::npos) << later.refusal();
}

TEST(BetReader, XmlAndCsvReadTheSameBet) {
    const std::vector<std::string> xml = {"<?XML version=\"1.0\" encoding=\"shift-jis\"?>",
                                          "<IPAT>",
                                          "<data>",
                                          "<Date>20090329</Date>",
                                          "<course>6</course>",
                                          "<race>11</race>",
                                          "<kind>umatan</kind>",
                                          "<how>Wheel1</how>",
                                          "<money>100</money>",
                                          "<buy>05 - 01 02 03 07 08</buy>",
                                          "</data>",
                                          "</ipat>"};
    EncodedBatch a = encode_bets(xml, 1);
    EncodedBatch b = encode_bets(csv({"20090329,6,11,UMATAN,WHEEL1,100,05-0102030708"}), 1);
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.total, 100);
}

TEST(BetReader, ElementsAreMatchedByTheirWholeName) {
    // A bet of race 11 at course 6, a win on horse 3 for 100 yen, then the
    // case's lines inside the same data element.
    const std::vector<std::string> bet = {
        "<?xml version=\"1.0\"?>", "<ipat>",          "<data>",           "<date>20090329</date>",
        "<course>6</course>",      "<race>11</race>", "<kind>TAN</kind>", "<how>NORMAL</how>",
        "<money>100</money>",      "<buy>03</buy>"};
    struct Case {
        std::vector<std::string> lines;
        const char* want;  // the same bet as comma-separated values; "": the batch is refused
    } cases[] = {
        {{}, "20090329,6,11,TAN,NORMAL,100,03"},
        // an element the reader does not know is no field of the bet: alone
        // on its line it makes the request malformed, never another bet
        {{"<buy_money>07</buy_money>"}, ""},
        {{"<race_name>10</race_name>"}, ""},
        {{"<money_total>5000</money_total>"}, ""},
        {{"<datax>", "<race>12</race>"}, ""},
        {{"</database>"}, ""},
        // beside a known element on one line it is text around the tag
        {{"<buy_money>07</buy_money> <buy>05</buy>"}, "20090329,6,11,TAN,NORMAL,100,05"},
        {{"<race_name>10</race_name> <race>12</race>"}, "20090329,6,12,TAN,NORMAL,100,03"},
        {{"<money_total>5000</money_total>\t<money>200</money>"}, "20090329,6,11,TAN,NORMAL,200,03"},
        {{"<buy>04</buy> <buy_money>07</buy_money>"}, "20090329,6,11,TAN,NORMAL,100,04"},
        // letter case, attributes, a repeated element keeps the later value
        {{"<MONEY currency=\"yen\">300</MONEY>"}, "20090329,6,11,TAN,NORMAL,300,03"},
        {{"<Race\tno=\"1\">9</Race>", "<race>12</race>"}, "20090329,6,12,TAN,NORMAL,100,03"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = bet;
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        lines.insert(lines.end(), {"</data>", "</ipat>"});
        const std::string label = c.lines.empty() ? "(none)" : c.lines.front();
        if (*c.want)
            EXPECT_EQ(encode_bets(lines, 1).text, encode_bets(csv({c.want}), 1).text) << label;
        else
            EXPECT_EQ(encode_bets(lines, 1).text, "ERR") << label;
    }
}

TEST(BetReader, LineRules) {
    BetItem item;
    int number = 0;
    {
        // CSV: missing fields come from the line before; an empty line is no
        // bet (a file ending in a blank line must not place its last bet twice)
        std::vector<std::string> lines = {"20090329,6,11,TAN,NORMAL,100,01,", "", "20090329,6,12", ""};
        BetReader r(lines);
        ASSERT_EQ(r.next(&item, &number), BetReader::Step::kItem);
        ASSERT_EQ(r.next(&item, &number), BetReader::Step::kItem);
        EXPECT_EQ(number, 2);
        EXPECT_EQ(item.race, "12");
        EXPECT_EQ(item.buy, "01");
        EXPECT_EQ(r.next(&item, &number), BetReader::Step::kEnd);
    }
    {
        // XML: a line with "<ipat" is ignored whole, so the fields are not cleared
        std::vector<std::string> lines = {
            "<?xml?>", "<data>", "<race>3</race>", "</data>", "<ipat> <data>", "<course>5</course>", "</data>"};
        BetReader r(lines);
        ASSERT_EQ(r.next(&item, &number), BetReader::Step::kItem);
        ASSERT_EQ(r.next(&item, &number), BetReader::Step::kItem);
        EXPECT_EQ(item.race, "3");
        EXPECT_EQ(item.course, "5");
    }
    for (const char* bad : {"", "</date>", "<other>1</other>"}) {
        std::vector<std::string> lines = {"<?xml?>", "<data>", bad, "</data>"};
        BetReader r(lines);
        EXPECT_EQ(r.next(&item, &number), BetReader::Step::kMalformed) << bad;
    }
    // A data element without its closing tag is malformed, also the last one.
    const std::vector<std::vector<std::string>> unclosed = {
        {"<?xml?>", "<data>", "<race>3</race>", "<data>", "<race>4</race>", "</data>"},
        {"<?xml?>", "<data>", "<race>3</race>", "</data>", "<data>", "<race>4</race>", "</ipat>"},
    };
    for (const auto& lines : unclosed) {
        BetReader r(lines);
        BetReader::Step step;
        while ((step = r.next(&item, &number)) == BetReader::Step::kItem) {
        }
        EXPECT_EQ(step, BetReader::Step::kMalformed) << lines.size();
    }
    // an XML document without a declaration line is read as CSV and fails
    EXPECT_EQ(encode_bets({"<ipat>", "<data>", "<date>20090329</date>", "</data>", "</ipat>"}, 1).text, "ERR");
    // CSV keeps spaces, which make a number unreadable
    EXPECT_EQ(encode_bets(csv({"20090329,6,11,UMATAN,WHEEL1,100,05 -01"}), 1).text, "ERR");
}

TEST(BetDates, FormsAndWeekdays) {
    struct Case {
        const char* text;
        int weekday;  // 0: no date
    } cases[] = {
        {"20090329", 1}, {"2009/3/29", 1}, {"2009/03/28", 7},  {"20261212", 7},   {"20080229", 6},
        {"20090229", 0}, {"20091301", 0},  {"09/03/29", 0},    {"2009-03-29", 0}, {"2009032", 0},
        {"abcdefgh", 0}, {"", 0},          {"2009/3/29/1", 0},
    };
    for (const Case& c : cases) {
        std::optional<BetDate> d = parse_bet_date(c.text);
        EXPECT_EQ(d ? d->weekday() : 0, c.weekday) << c.text;
    }
}

TEST(FrameRunners, TableAndPadding) {
    EXPECT_EQ(wire::frame_runners(8, 8), 1);
    EXPECT_EQ(wire::frame_runners(9, 7), 1);
    EXPECT_EQ(wire::frame_runners(9, 8), 2);
    for (int f = 1; f <= 8; ++f) EXPECT_EQ(wire::frame_runners(16, f), 2);
    EXPECT_EQ(wire::frame_runners(18, 6), 2);
    EXPECT_EQ(wire::frame_runners(18, 7), 3);
    EXPECT_EQ(wire::frame_runners(18, 8), 3);
    EXPECT_EQ(pad_hex(255, 4), "00FF");
    EXPECT_EQ(pad_hex(0x12345, 4), "12345");
    EXPECT_EQ(pad_decimal(7, 3), "007");
}

}  // namespace
}  // namespace betpilot
