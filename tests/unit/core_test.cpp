// The call log, get_xmldat, the message box and the library's load work.
#include <gtest/gtest.h>

#include <cstring>

#include "betpilot.h"
#include "betpilot_comlib.h"
#include "call/account_lock.h"
#include "call/call_log.h"
#include "library_fixture.h"
#include "platform/platform.h"

namespace betpilot {
namespace {

using testing::LibraryTest;
using testing::read_file;
using testing::write_file;

// An Env whose clock, current directory and cursor a test controls.
class ScriptedEnv : public testing::TestEnv {
  public:
    // Each override answers from the field below instead of the wrapped target. An empty cwd or
    // module falls through to target(), so a test only sets what it needs.
    platform::LocalTime now_local() override { return now; }
    std::string current_directory() override { return cwd.empty() ? target()->current_directory() : cwd; }
    void set_wait_cursor(bool wait) override { cursor_wait = wait; }
    std::string module_path() override { return module.empty() ? target()->module_path() : module; }

    // The starting time the call log test expects in its first stamp; tests change single fields,
    // such as second, to move the clock.
    platform::LocalTime now{2026, 3, 9, 7, 5, 3};
    std::string cwd;
    std::string module;
    // Records the last set_wait_cursor argument, so a test can see whether a call turned the wait
    // cursor off.
    bool cursor_wait = false;
};

// Uses the fixture's dir for a scratch folder and its captured member for the messages shown
// during the test.
class CallLogTest : public LibraryTest {};

// The clock is moved by one second between the two calls. Each entry gets the clock's time as a
// "YYYY/MM/DD HH:MM:SS " prefix and a CR LF ending. The CR LF inside the first message is written
// unchanged, so the file reads back as the exact concatenation.
TEST_F(CallLogTest, AppendsStampedEntriesWithCrLf) {
    ScriptedEnv env;
    const std::string log = dir.base() + "call.log";
    write_log(log, "処理データ:[a\r\nb\r\n]");
    env.now.second = 4;
    write_log(log, "処理コード=110[戻値:0]");
    EXPECT_EQ(read_file(log),
              "2026/03/09 07:05:03 処理データ:[a\r\nb\r\n]\r\n"
              "2026/03/09 07:05:04 処理コード=110[戻値:0]\r\n");
}

// Here the log path lies in a folder that does not exist. write_log creates neither the folder nor
// the file, and shows no message.
TEST_F(CallLogTest, MissingFolderIsSilent) {
    write_log(dir.base() + "no-such-folder/call.log", "x");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "no-such-folder"));
    EXPECT_TRUE(captured.messages.empty());
}

// One get_xmldat case: name becomes the generated test's suffix, result is the expected return,
// and value is the expected buffer text.
struct XmlCase {
    const char* name;
    std::string xml;
    std::string key;
    int32_t result;
    const char* value;  // null: buffer untouched
};

class GetXmldat : public ::testing::TestWithParam<XmlCase> {};

// The buffer is filled with '#' first, so a call that writes nothing leaves '#' in buf[0], while a
// match leaves a NUL-terminated string.
TEST_P(GetXmldat, Reads) {
    const XmlCase& c = GetParam();
    char buf[64];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(get_xmldat(c.xml.c_str(), c.key.c_str(), buf), c.result);
    if (c.value) {
        EXPECT_STREQ(buf, c.value);
    } else {
        EXPECT_EQ(buf[0], '#');
    }
}

// Shared inputs: kDoc has a declaration line and a space inside a value; kResults has attributes
// on its result tags; kReceipts has repeated data records, one nested under other, and two written
// with the same attribute.
const std::string kDoc = "<?xml version=\"1.0\" encoding=\"shift-jis\" ?>\r\n<ipat>\r\n  <a>1 2</a>\r\n</ipat>\r\n";
const std::string kResults =
    "<ipat>\r\n  <result no=\"1\">0</result>\r\n  <result no=\"2\">307</result>\r\n</ipat>\r\n";
const std::string kReceipts =
    "<ipat>\r\n  <data>\r\n    <no>0001</no>\r\n  </data>\r\n  <data>\r\n    <no>0002</no>\r\n    <no>x</no>\r\n"
    "  </data>\r\n  <other>\r\n    <data>\r\n      <no>9</no>\r\n    </data>\r\n  </other>\r\n"
    "  <data n=\"1\">a\r\n  </data>\r\n  <data n=\"1\">b\r\n  </data>\r\n</ipat>\r\n";

// The cases pin several rules. Spaces and tabs are dropped from a value ("1 2" gives "12"), and
// only its first line is read. Keys must start with '/' and match letter case. Eleven open
// elements or a close tag that does not match is a structure error, while ten open elements are
// accepted. An index [n] counts same-named siblings under one parent from 1, and [0] or [02]
// matches nothing. A step written with attributes matches the tag text as written; without an
// index it reads to the line end, so "result no=\"1\"" yields "0</result>".
INSTANTIATE_TEST_SUITE_P(
    Cases, GetXmldat,
    ::testing::Values(
        XmlCase{"value_without_spaces", kDoc, "/ipat/a", 0, "12"},
        XmlCase{"no_leading_slash", kDoc, "ipat/a", 0, nullptr}, XmlCase{"case_sensitive", kDoc, "/IPAT/a", 0, nullptr},
        XmlCase{"first_of_two", "<ipat>\n<a>x</a>\n<a>y</a>\n</ipat>\n", "/ipat/a", 0, "x"},
        XmlCase{"mismatched_close", "<ipat>\n</data>\n", "/ipat/zz", BETPILOT_ERR_XML_STRUCTURE, nullptr},
        XmlCase{"root_alone", "<ipat>\n<a>1</a>\n</ipat>", "/ipat", 0, ""},
        XmlCase{"value_over_two_lines", "<ipat>\n<a>x\ny</a>\n</ipat>", "/ipat/a", 0, "x"},
        XmlCase{"nested_record", "<ipat>\r<data no=\"1\">\r<kai>3</kai>\r</data>\r</ipat>", "/ipat/data no=\"1\"/kai",
                0, "3"},
        XmlCase{"lf_and_cr_lines", "<ipat>\n<b>\r<c>　ｶ ナ\t</c>\r\n</b>\n</ipat>", "/ipat/b/c", 0, "ｶナ"},
        XmlCase{"attributes_close_breaks", "<ipat>\n<a x=\"1\">v</a>\n</ipat>\n<z>1</z>", "/z",
                BETPILOT_ERR_XML_STRUCTURE, nullptr},
        XmlCase{"text_ends_at_zero", std::string("<ipat>\n<a>1</a>\n") + '\0' + "<b>2</b>", "/ipat/b", 0, nullptr},
        XmlCase{"close_with_nothing_open", "</ipat>\n<a>1</a>", "/a", BETPILOT_ERR_XML_STRUCTURE, nullptr},
        XmlCase{"eleven_open_elements", "<a>\n<b>\n<c>\n<d>\n<e>\n<f>\n<g>\n<h>\n<i>\n<j>\n<k>1</k>\n",
                "/a/b/c/d/e/f/g/h/i/j/k", BETPILOT_ERR_XML_STRUCTURE, nullptr},
        XmlCase{"ten_open_elements", "<a>\n<b>\n<c>\n<d>\n<e>\n<f>\n<g>\n<h>\n<i>\n<j>1</j>\n", "/a/b/c/d/e/f/g/h/i/j",
                0, "1"},
        XmlCase{"empty_text", "", "/ipat", 0, nullptr},
        // An element's place among its parent's children written the same way.
        XmlCase{"second_record", kReceipts, "/ipat/data[2]/no", 0, "0002"},
        XmlCase{"first_record", kReceipts, "/ipat/data[1]/no", 0, "0001"},
        XmlCase{"every_step_counted", kReceipts, "/ipat[1]/data[2]/no[1]", 0, "0002"},
        XmlCase{"first_record_with_a_second", kReceipts, "/ipat/data/no[2]", 0, "x"},
        XmlCase{"counted_under_their_own_parent", kReceipts, "/ipat/data[3]/no", 0, nullptr},
        XmlCase{"nested_first", kReceipts, "/ipat/other/data[1]/no", 0, "9"},
        XmlCase{"written_with_attributes", kReceipts, "/ipat/data n=\"1\"[2]", 0, "b"},
        XmlCase{"by_name_whatever_the_attributes", kReceipts, "/ipat/data[4]", 0, "b"},
        XmlCase{"by_name_with_attributes",
                "<ipat>\n<data no=\"1\">\n<no>7</no>\n</data>\n<data no=\"2\">\n<no>8</no>\n"
                "</data>\n</ipat>\n",
                "/ipat/data[2]/no", 0, "8"},
        XmlCase{"counted_closes_at_its_name", kResults, "/ipat/result[2]", 0, "307"},
        XmlCase{"counted_by_its_written_tag", kResults, "/ipat/result no=\"2\"[1]", 0, "307"},
        XmlCase{"written_keeps_reading_to_the_line_end", kResults, "/ipat/result no=\"1\"", 0, "0</result>"},
        XmlCase{"written_tag_takes_the_first", kReceipts, "/ipat/data n=\"1\"", 0, "a"},
        XmlCase{"no_zeroth", kReceipts, "/ipat/data[0]/no", 0, nullptr},
        XmlCase{"no_leading_zero", kReceipts, "/ipat/data[02]/no", 0, nullptr},
        XmlCase{"written_name_wins", "<ipat>\n<a>1</a>\n<a>2</a>\n<a[2]>w</a[2]>\n</ipat>", "/ipat/a[2]", 0, "w"},
        XmlCase{"stops_at_a_broken_close", "<ipat>\n<a>1</a>\n</b>\n<a>2</a>\n", "/ipat/a[2]",
                BETPILOT_ERR_XML_STRUCTURE, nullptr}),
    [](const ::testing::TestParamInfo<XmlCase>& info) { return std::string(info.param.name); });

// With 8 bytes, "1234567" plus its NUL fits exactly, but "12345678" needs 9, so that call reports
// BETPILOT_ERR_BUFFER_SMALL and leaves the buffer alone. Size 0 fails even for a short match. A
// key that matches nothing needs no room, so size 1 returns 0.
TEST(GetXmldatS, NeverWritesPastTheSize) {
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    const char* xml = "<ipat>\n<a>1234567</a>\n<b>12345678</b>\n</ipat>\n";
    EXPECT_EQ(get_xmldat_s(xml, "/ipat/b", buf, sizeof buf), BETPILOT_ERR_BUFFER_SMALL);
    EXPECT_EQ(buf[0], '#');
    EXPECT_EQ(get_xmldat_s(xml, "/ipat/a", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "1234567");
    EXPECT_EQ(get_xmldat_s(xml, "/ipat/a", buf, 0), BETPILOT_ERR_BUFFER_SMALL);
    EXPECT_EQ(get_xmldat_s(xml, "/ipat/zz", buf, 1), 0);  // no match: nothing to fit
}

// A null document or key is treated as no match and returns 0; only a null buffer is reported as
// too small.
TEST(GetXmldat, NullArgumentsDoNotCrash) {
    char buf[4] = "##";
    EXPECT_EQ(get_xmldat(nullptr, "/ipat", buf), 0);
    EXPECT_EQ(get_xmldat("<ipat>\n", nullptr, buf), 0);
    EXPECT_EQ(get_xmldat("<ipat>\n", "/ipat", nullptr), BETPILOT_ERR_BUFFER_SMALL);
}

// The first loop checks sha256_hex against known digests, including lengths around the 64-byte
// block.
TEST(AccountKey, Sha256OfTheAccountNeverTheCredentials) {
    struct Digest {
        std::string data;
        const char* want;
    } digests[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // the lengths where the padding needs a block of its own
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
    };
    for (const Digest& d : digests) EXPECT_EQ(sha256_hex(d.data), d.want) << d.data.size();

    // Fixed: base directories of one account must agree on it, whichever
    // version of the library each runs.
    const Credentials a{"A1B2C3D4", "12345678", "1234", "5678"};
    EXPECT_EQ(account_key(a), "59e92913b7c05244");
    // account_key ignores letter case in the first field, and it ignores the last two fields
    // entirely, yet a change of one character in either of the first two fields gives another key.
    EXPECT_EQ(account_key({"a1B2c3D4", "12345678", "other", "other"}), account_key(a));
    EXPECT_NE(account_key({"A1B2C3D4", "12345679", "1234", "5678"}), account_key(a));
    EXPECT_NE(account_key({"A1B2C3D5", "12345678", "1234", "5678"}), account_key(a));
    // The INET-ID and the number end where the other begins.
    EXPECT_NE(account_key({"A1B2C3D41", "2345678", "1234", "5678"}), account_key(a));
}

// Any question mark gives 289, whether ASCII or full-width, and also in its raw two-byte form,
// even when an exclamation mark follows it. An exclamation mark without a question mark gives 48,
// and anything else gives 64.
TEST(ShowMessage, KindFollowsThePunctuation) {
    struct Case {
        const char* text;
        uint32_t flags;
    } cases[] = {
        {"a?b!c", 289},    {"全角？", 289},      {"注意！", 48},
        {"x!", 48},        {"エラーです。", 64}, {"NAVIBOT.exeが見つかりません。\n（確認ディレクトリ:C:\\x\\）", 64},
        {"\x81\x48", 289},  // the full-width question mark itself
    };
    testing::MessageCapture cap;
    for (const Case& c : cases) {
        show_message(c.text);
        ASSERT_FALSE(cap.messages.empty());
        EXPECT_EQ(cap.messages.back().text, c.text);
        EXPECT_EQ(cap.messages.back().flags, static_cast<int32_t>(c.flags)) << c.text;
    }
}

// show_message turns the wait cursor off. The caption comes from the module file name without its
// extension: "BETPILOT.DLL" gives "Betpilot", and "libbetpilot.so" gives "betpilot", dropping the
// lib prefix.
TEST(ShowMessage, ResetsTheCursorAndCaptionsWithTheLibraryName) {
    ScriptedEnv env;
    env.cursor_wait = true;
    testing::MessageCapture cap;
    show_message("x");
    EXPECT_FALSE(env.cursor_wait);
    env.module = "C:\\Program Files\\App\\BETPILOT.DLL";
    EXPECT_EQ(message_caption(), "Betpilot");
    env.module = "/opt/app/libbetpilot.so";
    EXPECT_EQ(message_caption(), "betpilot");
}

class LoadTest : public LibraryTest {
  protected:
    // env lives only for this call, so afterwards the test can check only what library_load left
    // in library_state().
    void load_in(const std::string& cwd) {
        ScriptedEnv env;
        env.cwd = cwd;
        library_load();
    }
};

// The folder has no driver file. Load still sets base_dir to the folder with a trailing delimiter
// and creates f_web. It shows exactly one message with flags 64 naming that folder, and mode stays
// 0.
TEST_F(LoadTest, MissingDriverIsToldAndModeStaysZero) {
    library_state().mode = 7;
    library_state().mode = 0;
    load_in(dir.path().string());
    EXPECT_EQ(library_state().base_dir, dir.base());
    ASSERT_EQ(captured.messages.size(), 1u);
    EXPECT_EQ(captured.messages[0].text, "NAVIBOT.exeが見つかりません。\n（確認ディレクトリ:" + dir.base() + "）");
    EXPECT_EQ(captured.messages[0].flags, 64);
    EXPECT_EQ(library_state().mode, 0);
    EXPECT_NE(library_state().f_web, nullptr);
}

// With the driver file present, mode comes from MODE under [DLL] in ini_path(). A missing file, an
// empty or non-numeric value, or the key under another section each give 1.
TEST_F(LoadTest, ModeFromTheSettingsFile) {
    write_file(dir.path() / "NAVIBOT.exe", "");
    struct Case {
        const char* ini;
        int mode;
    } cases[] = {
        {nullptr, 1},
        {"[DLL]\r\nMODE=0\r\n", 0},
        {"[DLL]\r\nMODE=2\r\n", 2},
        {"[DLL]\r\nMODE=abc\r\n", 1},
        {"[DLL]\r\nMODE=\r\n", 1},
        {"[IPAT]\r\nMODE=0\r\n", 1},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(ini_path());
        if (c.ini) write_file(ini_path(), c.ini);
        // Setting mode to -5 before each load shows that this load, not an earlier case, set the
        // value.
        library_state().mode = -5;
        load_in(dir.base());  // a trailing delimiter is not doubled
        EXPECT_EQ(library_state().mode, c.mode) << (c.ini ? c.ini : "(no file)");
        EXPECT_EQ(library_state().base_dir, dir.base());
    }
    EXPECT_TRUE(captured.messages.empty());
}

}  // namespace
}  // namespace betpilot
