// The platform's conversion of pages declared in other charsets (iconv on
// Linux, the Windows code pages under Wine).
#include <gtest/gtest.h>

#include "platform.h"

namespace navibot {
namespace {

TEST(Charset, PagesConvertedToShiftJis) {
    // "重要なお知らせ" in UTF-8 and in EUC-JP; the expected bytes are this
    // file's literal, compiled to Shift-JIS.
    const std::string utf8 =
        "<h1>\xE9\x87\x8D\xE8\xA6\x81\xE3\x81\xAA\xE3\x81\x8A\xE7\x9F\xA5\xE3\x82\x89\xE3\x81\x9B</h1>";
    const std::string eucjp = "<h1>\xBD\xC5\xCD\xD7\xA4\xCA\xA4\xAA\xC3\xCE\xA4\xE9\xA4\xBB</h1>";
    EXPECT_EQ(sys::to_shift_jis(utf8, "utf-8"), std::optional<std::string>("<h1>重要なお知らせ</h1>"));
    EXPECT_EQ(sys::to_shift_jis(eucjp, "euc-jp"), std::optional<std::string>("<h1>重要なお知らせ</h1>"));
    EXPECT_EQ(sys::to_shift_jis("A\xE2\x82\xAC"
                                "B",
                                "utf-8"),
              std::optional<std::string>("A?B"));  // the euro sign
    EXPECT_EQ(sys::to_shift_jis("plain", "no-such-charset"), std::nullopt);
}

}  // namespace
}  // namespace navibot
