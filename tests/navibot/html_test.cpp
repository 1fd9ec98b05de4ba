// What the driver reads in pages: form fields, the notices marker, charsets,
// title and text. Literals are Shift-JIS in the binary, as the pages are.
#include <gtest/gtest.h>

#include "browser.h"
#include "html.h"

namespace navibot {
namespace {

TEST(FormValue, EveryFormOfMarkup) {
    struct Case {
        const char* page;
        const char* name;
        const char* value;
    } cases[] = {
        {R"(<INPUT TYPE="HIDDEN" NAME="uh" VALUE="AB12">)", "uh", "AB12"},
        {R"(<INPUT TYPE=HIDDEN NAME=uh VALUE="AB12">)", "uh", "AB12"},
        {R"(<input type=hidden value=AB12 name=uh>)", "uh", "AB12"},
        {R"(<input type="hidden" name="uh" value="AB12">)", "uh", "AB12"},
        {R"(<input type='hidden' value='AB12' name='uh' />)", "uh", "AB12"},
        {R"(<Input Name = "uh"
           Value =AB12>)",
         "uh", "AB12"},
        {R"(<input type=hidden name=uh value=AB12/>)", "uh", "AB12/"},    // unquoted: "/" belongs to the value
        {R"(<input name="uh" value="A B&amp;12">)", "uh", "A B&amp;12"},  // as it stands in the page
        {R"(<input name="uh">)", "uh", ""},
        {R"(<a href="/pw_050_i.cgi;uh=AB12;u=X">vote</a>)", "uh", "AB12"},
        {R"(<a href="/pw_050_i.cgi;uh=AB12;u=X">vote</a>)", "u", "X"},
        {R"(<a href=/x;uh=AB12>vote</a>)", "uh", "AB12"},
        {R"(<a href="/x;uh=AB12&g=1">)", "uh", "AB12"},
        {R"(<a href="/x;uh=AB12 ">)", "uh", "AB12"},
        {R"(<a href='/x;uh=AB12'>)", "uh", "AB12"},
        {"javascript:go(';uh=AB12<", "uh", "AB12"},
    };
    for (const auto& c : cases) EXPECT_EQ(find_form_value(c.page, c.name), c.value) << c.page;
}

TEST(FormValue, TheRightFieldOrNothing) {
    const char* page = R"(<html><!-- <input name="uh" value="COMMENT"> -->
<script>var s = '<input name="uh" value="SCRIPT">';</script>
<form><input type=hidden name=uhx value=WRONG1><input type=hidden name=UH value=WRONG2>
<input type=hidden data-name=uh value=WRONG3><meta name=uh content=WRONG4>
<INPUT TYPE=HIDDEN NAME=uh VALUE="FIRST"><input name=uh value=SECOND>
<input name="u" value="U1"><a href="/x;g=LINKED">x</a></form></html>)";
    EXPECT_EQ(find_form_value(page, "uh"), "FIRST");
    EXPECT_EQ(find_form_value(page, "u"), "U1");
    EXPECT_EQ(find_form_value(page, "g"), "LINKED");
    EXPECT_EQ(find_form_value(page, "nm"), "");
    // A page with only "uh" has no "u", in any form.
    EXPECT_EQ(find_form_value(R"(<input name=uh value=1><a href="/a;uh=2">)", "u"), "");
    // An input wins over an earlier link.
    EXPECT_EQ(find_form_value(R"(<a href="/a;zj=L">x</a><input name=zj value=I>)", "zj"), "I");
    EXPECT_EQ(find_form_value("", "uh"), "");
}

TEST(FormValue, ShiftJisValuesComeBackByteForByte) {
    // "ソ" (0x83 0x5C) ends in a backslash byte, "表" (0x95 0x5C) too.
    std::string page = "<input name=nm value=\"ソ表\"><p>能</p>";
    EXPECT_EQ(find_form_value(page, "nm"), "ソ表");
}

TEST(NoticesPage, MarkerFoundOnlyAtCharacterBoundaries) {
    EXPECT_TRUE(should_skip_notices(Page{{}, 200, "", "", "<h1>重要なお知らせ</h1>"}));
    EXPECT_FALSE(should_skip_notices(Page{{}, 200, "", "", "<h1>お知らせ</h1><p>重要</p>"}));
    EXPECT_FALSE(should_skip_notices(std::nullopt));
    // A needle made of the second byte of one character and the first of the
    // next must not match: in "ア" (0x83 0x41) the 0x41 is not an "A".
    EXPECT_TRUE(contains_sjis("xA", "A"));
    EXPECT_FALSE(contains_sjis("ア", "A"));
    EXPECT_TRUE(contains_sjis("アA", "A"));
    EXPECT_TRUE(contains_sjis("ｱA", "A"));  // half-width kana are single bytes
}

TEST(Charset, DeclaredByHeaderOrMeta) {
    struct Case {
        const char* content_type;
        const char* page;
        const char* charset;
    } cases[] = {
        {"text/html; charset=Shift_JIS", "", "shift_jis"},
        {"text/html;charset=\"UTF-8\"", "<meta charset=euc-jp>", "utf-8"},
        {"text/html", "<head><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=EUC-JP\">", "euc-jp"},
        {"", "<head><meta charset='utf-8'></head>", "utf-8"},
        {"", "<head></head><body><meta charset=utf-8>", ""},
        {"text/html", "<html><body>x", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(declared_charset(c.content_type, c.page), c.charset) << c.page;
    for (const char* name : {"Shift_JIS", "shift-jis", "SJIS", "x-sjis", "Windows-31J", "CP932", "MS_Kanji"}) {
        EXPECT_TRUE(is_shift_jis_name(name)) << name;
    }
    for (const char* name : {"utf-8", "euc-jp", "iso-2022-jp", ""}) EXPECT_FALSE(is_shift_jis_name(name)) << name;
}

TEST(PageText, Title) {
    const char* page =
        "<html><head><title> IPAT\n 重要なお知らせ </title><style>p{color:red}</style></head>\n"
        "<body><h1>重要なお知らせ</h1><!-- hidden -->\n<table><tr><td>残高</td><td>1,000円</td></tr>"
        "<tr><td>A&amp;B&nbsp;&lt;C&gt;&#65;&#x42;&copy;</td></tr></table>"
        "<script>document.write('<p>no')</script><p>end<br>line</p></body></html>";
    EXPECT_EQ(page_title(page), "IPAT 重要なお知らせ");
    EXPECT_EQ(page_title("<p>no title</p>"), "");
}

}  // namespace
}  // namespace navibot
