// The text scanning primitives: exact positions, character boundaries and
// the error variable of extract_between.
#include <gtest/gtest.h>

#include "betpilot/text.h"

namespace betpilot {
namespace {

TEST(FindText, PositionsAndBoundaries) {
    struct Case {
        std::string text, marker;
        std::size_t want;
    } cases[] = {
        {"xaxa", "a", 2},
        {"", "a", 0},
        {"abc", "", 0},
        {"abc", "abcd", 0},
        {"abc", "c", 3},
        // 0x40 as the second byte of a two-byte character is no match ...
        {"\x82\x40", "\x40", 0},
        // ... but a one-byte 0x40 after a complete character is.
        {"\x82\xA0\x40", "\x40", 3},
        // a run of lead-range bytes pairs up from its start
        {"\x82\x82\x82\x41", "A", 0},
        {"\x82\x82\x41", "A", 3},
        // the first occurrence is inside a character, the second is not
        {"\x83\x41\x41", "A", 3},
        {"\x81\x40\x81\x40", "\x81\x40", 1},
        {"\x81\x81\x40\x40", "\x81\x40", 0},  // 81 81 | 40 | 40: no full-width space here
        {"東京競馬", "競馬", 5},
    };
    for (const Case& c : cases) EXPECT_EQ(find_text(c.text, c.marker), c.want) << c.text << " / " << c.marker;
}

TEST(FindText, StaysCorrectOverLongTwoByteRuns) {
    // 100k two-byte characters whose second bytes spell the marker: none of
    // them may match, only the real one at the end.
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "\x82\x41";
    text += "A";
    EXPECT_EQ(find_text(text, "A"), text.size());
    EXPECT_EQ(find_text(text, "\x41\x82"), 0u);
}

TEST(EndsWithDelimiter, ASecondByteOf0x5CIsNoDelimiter) {
    const struct {
        std::string path;
        char delimiter;
        bool expected;
    } cases[] = {
        {"C:\\", '\\', true},
        {"C:\\bets", '\\', false},
        {"C:\\bets/", '\\', true},
        {"C:\\\x95\x5C", '\\', false},                          // the folder 表
        {"C:\\\x95\x5C\\", '\\', true},                         // 表 and a delimiter
        {"C:\\\x83\x5C\x83\x74\x83\x67\x83\x5C", '\\', false},  // the folder ソフトソ
        {"C:\\\x81\x81\x5C", '\\', true},                       // a two-byte character, then a delimiter
        {"", '\\', false},
        {"/home/a/", '/', true},
        {"/home/\xE3\x81\x82/", '/', true},  // UTF-8 before the slash
        {"/home/a\\", '/', false},
    };
    for (const auto& c : cases) EXPECT_EQ(ends_with_delimiter(c.path, c.delimiter), c.expected) << c.path;
}

// A tag's name ends at ">", "/", a space, TAB or line break, or with the text.
TEST(FindTag, OnlyTheWholeName) {
    struct Case {
        std::string text, marker;
        std::size_t want;
    } cases[] = {
        {"<no>1</no>", "<no", 1},         {"<note>x</note> <no id=1>2</no>", "<no", 16},
        {"<note>x</note>", "<no", 0},     {"<buy/>", "<buy", 1},
        {"<buy\tx=1>", "<buy", 1},        {"<data", "<data", 1},
        {"</datax></data>", "</data", 9}, {"<race_name>10</race_name>", "<race", 0},
        {"\x82<race>", "<race", 0},  // "<" as the second byte of a character
    };
    for (const Case& c : cases) EXPECT_EQ(find_tag(c.text, c.marker), c.want) << c.text << " / " << c.marker;
}

TEST(TextBefore, Cases) {
    EXPECT_EQ(text_before("a<b", "<"), "a");
    EXPECT_EQ(text_before("<b", "<"), "");
    EXPECT_EQ(text_before("ab", ""), "ab");
    EXPECT_EQ(text_before("ab", "x"), "ab");
}

TEST(ReplaceAll, Cases) {
    struct Case {
        std::string text, pattern, replacement, want;
    } cases[] = {
        {"aaa", "aa", "a", "aa"},
        {"x", "x", "xx", "xx"},
        {"abc", "", "z", "abc"},
        {"a><b><c", "><", ">\n<", "a>\n<b>\n<c"},
        {"\x82\x40\x40", "\x40", "", "\x82\x40"},  // only the one-byte 0x40
    };
    for (const Case& c : cases) EXPECT_EQ(replace_all(c.text, c.pattern, c.replacement), c.want);
}

TEST(Cleaning, BreaksTabsAndSpaces) {
    EXPECT_EQ(remove_breaks_and_tabs("a\r\nb\tc\rd\ne"), "abcde");
    EXPECT_EQ(remove_spaces(" 1 2\x81\x40"
                            "3"),
              "123");
    // a character ending in 0x81 followed by 0x40: no full-width space
    EXPECT_EQ(remove_spaces("\x81\x81\x40"), "\x81\x81\x40");
}

TEST(StripTags, Cases) {
    struct Case {
        std::string text, want;
    } cases[] = {
        {"a<b>c<d>e", "ace"},
        {"a<b", "a"},
        {"x>y<z>w", "x>y"},
        {"A<br>B", "AB"},
        {"a<b>c>d<e>f", "ac>d"},
        {"no tags", "no tags"},
        {"<p>お知らせ</p><p>です</p>", "お知らせです"},
    };
    for (const Case& c : cases) EXPECT_EQ(strip_tags(c.text), c.want) << c.text;
}

TEST(ExtractBetween, SkipStartEndAndError) {
    struct Case {
        std::string source, skip;
        int count;
        std::string start, end;
        int clean, base, error_in;
        std::string want;
        int error_out;
    } cases[] = {
        {"<td>1</td><td>2</td>", "<td>", 1, "", "</td>", 0, 0, 0, "1", 0},
        {"<td>1</td><td>2</td>", "<td>", 2, "", "</td>", 0, 0, 0, "2", 0},
        {"<td>1</td><td>2</td>", "<td>", 3, "", "</td>", 0, 0, 0, "", 2},
        {"A=1;B=2", "C", 1, "B=", ";", 1, 0, 0, "", 0},
        {"A=1;B=2", "C", 1, "B=", ";", 1, 10, 0, "", 10},
        {"A=1;B=2", "A=", 1, "B=", ";", 1, 0, 0, "2", 0},
        {"A=1", "", 0, "B=", "", 1, 0, 0, "", 0},
        {"A=1", "", 0, "B=", "", 1, 3, 0, "", 3},
        {"A=1;B=2", "A=", 1, "B=", ";", 1, 0, 5, "", 5},  // a failure before sticks
        {"A=1;B=2", "X", 1, "B=", ";", 1, 0, 5, "", 0},   // a missing first skip resets it
        {"A=1;B=2", "=", 3, "", "", 1, 7, 5, "", 9},      // the i-th skip sets base + i
        {"xyz", "y", 1, "", "q", 1, 0, 0, "z", 0},        // missing end marker: the rest
        {"<input value=7 name=x>", "name=x>", -15, "value=", "", 1, 0, 0, "7", 0},
        {"<input value=7 name=x>", "name=x>", -20, "value=", "", 0, 0, 0, "7 name=", 0},
        {"<input value=7>", "zz", -5, "value=", ">", 0, 0, 0, "7", 0},  // tail skip absent: no change
        {"a:\r\n 1 2\x81\x40"
         "3\r\n",
         "a", 1, ":", "", 1, 0, 0, "123", 0},
    };
    for (const Case& c : cases) {
        int error = c.error_in;
        EXPECT_EQ(extract_between(c.source, c.skip, c.count, c.start, c.end, c.clean, c.base, error), c.want)
            << c.source << " skip " << c.skip << " x" << c.count;
        EXPECT_EQ(error, c.error_out) << c.source << " skip " << c.skip << " x" << c.count;
    }
}

TEST(ExtractBetween, TailPieceStartingBeforeTheTextRunsIntoTheMarker) {
    int error = 0;
    EXPECT_EQ(extract_between("<input value=7 name=x>", "name=x>", -20, "", "", 0, 0, error), "<input value=7 name=");
}

TEST(ExtractBetween, TheNamedFormReadsAsTheMarkersSay) {
    int error = 0;
    const std::string row = "<NOBR>中山(日)</NOBR><NOBR>11R</NOBR><NOBR>馬連　 通常</NOBR>";
    EXPECT_EQ(extract(row, after("<NOBR>").to("("), error), "中山");
    EXPECT_EQ(extract(row, after("<NOBR>").from("(").to(")"), error), "日");
    EXPECT_EQ(extract(row, after("<NOBR>", 3).to("<"), error), "馬連通常");
    EXPECT_EQ(extract(row, after("<NOBR>", 3).to("<").as_is(), error), "馬連　 通常");
    EXPECT_EQ(extract("<input value=7 name=x>", before("name=x>", 15).from("value="), error), "7");
    EXPECT_EQ(error, 0);
    EXPECT_EQ(extract(row, after("<NOBR>", 4), error), "");
    EXPECT_EQ(error, 3);  // the fourth is missing: skips counted from 0, as ever
}

TEST(Helpers, ToIntAndCaseFolding) {
    EXPECT_EQ(to_int("16"), 16);
    EXPECT_EQ(to_int("-3"), -3);
    EXPECT_EQ(to_int("05"), 5);
    EXPECT_EQ(to_int("-", 9), 9);
    EXPECT_EQ(to_int("1 ", 9), 9);
    EXPECT_EQ(to_int("99999999999", 9), 9);
    // the second byte of ア (0x83 0x41) is an "A" that must stay as it is
    EXPECT_EQ(sjis_lower("TAN\x83\x41"), "tan\x83\x41");
    EXPECT_EQ(sjis_upper("wheel1\x83\x61"), "WHEEL1\x83\x61");
    EXPECT_TRUE(contains_nocase("<?XML version", "xml"));
}

}  // namespace
}  // namespace betpilot
