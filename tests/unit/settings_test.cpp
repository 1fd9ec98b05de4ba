// The credential store: scrambling, the settings file, ipat_config.
#include <gtest/gtest.h>

#include "betpilot.h"
#include "betpilot_comlib.h"
#include "call/credentials.h"
#include "library_fixture.h"
#include "platform/platform.h"

namespace betpilot {
namespace {

using testing::LibraryTest;
using testing::read_file;
using testing::write_file;

// Accepts only ASCII letters and the range '0' to '?', which holds digits and the six characters
// ':' through '?'. An empty string passes, so every encoded value is checked against this set.
bool in_alphabets(const std::string& s) {
    for (char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '?'))) return false;
    return true;
}

// The key must be exactly five printable, non-space characters and must come out the same on each
// call, because values stored with it are decoded later with a fresh call.
TEST(SettingKey, FivePrintableCharactersAlwaysTheSame) {
    std::string key = setting_key();
    ASSERT_EQ(key.size(), 5u);
    for (char c : key) EXPECT_TRUE(c > 0x20 && c < 0x7F);
    EXPECT_EQ(setting_key(), key);
}

TEST(EncodeSetting, WorkedExample) {
    // key "AAAAA": sum 325, s = 325 % 11 = 6; 'A' (65) % 3 = 2 for every step,
    // so every byte is written as '0' + nibble, low nibble first.
    EXPECT_EQ(encode_setting("\x12\xAB", "AAAAA"), ";:21");
    // key "CCCCC": 'C' (67) % 3 = 1, s = 335 % 11 = 5, then 4: 'a' + s + nibble
    EXPECT_EQ(encode_setting("\x01\x23", "CCCCC"), "ihfe");
    // Decoding the second example's output with the same key gives back the two original bytes.
    EXPECT_EQ(decode_setting("ihfe", "CCCCC"), "\x01\x23");
    // An empty value encodes to an empty string, with no padding and no error.
    EXPECT_EQ(encode_setting("", "CCCCC"), "");
}

// Round trips use the real key over short ASCII, non-ASCII text, every nonzero byte value and 512
// copies of 0xFC.
TEST(EncodeSetting, RoundTripsEveryByteInTheAlphabets) {
    const std::string key = setting_key();
    std::string all;
    // The loop starts at 1, so the zero byte is never part of the round-trip input.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    for (const std::string& value :
         {std::string("A1B2C3D4"), std::string("12345678"), std::string("東京ｱ&=?"), all, std::string(512, '\xFC')}) {
        std::string enc = encode_setting(value, key);
        // Each input byte becomes exactly two characters, so a 255-byte input encodes to 510
        // characters.
        EXPECT_EQ(enc.size(), value.size() * 2);
        EXPECT_TRUE(in_alphabets(enc)) << enc;
        EXPECT_EQ(decode_setting(enc, key), value);
    }
    // the first two characters encode the last byte
    EXPECT_EQ(encode_setting("xZ", key).substr(0, 2), encode_setting("Z", key));
}

TEST(DecodeSetting, OddLengthPairsTheLastCharacterWithZero) {
    const std::string key = "AAAAA";  // selector 2 for every pair: b = (c2-'0')*16 + (c1-'0')
    // "21" gives 0x12; "3" with a zero byte gives (0 - '0') * 16 + 3 = -765,
    // which is 0x03 modulo 256, and comes first.
    EXPECT_EQ(decode_setting("213", key), std::string("\x03\x12"));
}

// The fixture only gives each test its own temporary base directory and reset library state.
class IpatConfigTest : public LibraryTest {};

TEST_F(IpatConfigTest, StoresFourEncodedValuesReadableBack) {
    // The existing section and comment line must survive the write byte for byte; the prefix check
    // at the end confirms this.
    write_file(ini_path(), "[DLL]\r\nMODE=0\r\n; kept\r\n");
    ASSERT_EQ(ipat_config("A1B2C3D4", "12345678", "1234", "5678"), 0);
    platform::Env& e = platform::env();
    const std::string key = setting_key();
    std::pair<const char*, const char*> want[] = {
        {"INET_ID", "A1B2C3D4"}, {"MEMBER_NO", "12345678"}, {"PSWD", "1234"}, {"PARS", "5678"}};
    for (auto [name, value] : want) {
        // The empty default makes a missing key fail the size check instead of passing silently.
        std::string stored = e.ini_read(ini_path(), "IPAT", name, "");
        EXPECT_EQ(stored.size(), 2 * std::string(value).size());
        EXPECT_TRUE(in_alphabets(stored));
        EXPECT_EQ(decode_setting(stored, key), value);
    }
    std::string file = read_file(ini_path());
    EXPECT_EQ(file.rfind("[DLL]\r\nMODE=0\r\n; kept\r\n", 0), 0u) << file;
    // The plain text of a credential must not appear anywhere in the file.
    EXPECT_EQ(file.find("A1B2C3D4"), std::string::npos);
    EXPECT_TRUE(captured.messages.empty());
}

// Each case is refused with the argument error, whether the value is empty, null or over 512
// bytes, or contains a line break, tab, '&', '=', a space, brackets, '#', a non-ASCII byte or
// 0x7F.
TEST_F(IpatConfigTest, RefusesMissingOverlongAndStructureChangingValues) {
    const std::string before = "[IPAT]\r\nINET_ID=x\r\n";
    write_file(ini_path(), before);
    const std::string long_value(513, 'a');
    struct Case {
        const char *a, *b, *c, *d;
    } cases[] = {
        {"", "1", "2", "3"},
        {"1", nullptr, "2", "3"},
        {"1", "2", "", "3"},
        {"1", "2", "3", nullptr},
        {"1", "2", "3", long_value.c_str()},
        {"1\r\n[X]", "2", "3", "4"},
        {"1", "2\t", "3", "4"},
        // bytes that would change a request line: a PIN "12&r=9" would add a
        // parameter to the login post
        {"1", "2", "12&r=9", "4"},
        {"1", "2", "3", "4=5"},
        {"1 2", "2", "3", "4"},
        {"[u]", "2", "3", "4"},
        {"1", "2]", "3", "4"},
        {"1", "2", "3#", "4"},
        {"1", "\x82\xa0", "3", "4"},
        {"1", "2", "3", "\x7f"},
    };
    for (const Case& c : cases) EXPECT_EQ(ipat_config(c.a, c.b, c.c, c.d), BETPILOT_ERR_ARGUMENT);
    // No refused call may touch the file, even when only the fourth value is bad.
    EXPECT_EQ(read_file(ini_path()), before);
    // 512 bytes is still accepted; together with the 513-byte case this fixes the exact limit.
    EXPECT_EQ(ipat_config("1", "2", "3", std::string(512, 'a').c_str()), 0);
    EXPECT_EQ(ipat_config("A1b2-C3_d4.!~", "12345678", "1234", "5678"), 0);  // printable ASCII passes
}

// Arguments are checked before anything is written, so a refusal leaves no file behind.
TEST_F(IpatConfigTest, MissingValueCreatesNoFile) {
    EXPECT_EQ(ipat_config("", "1", "2", "3"), BETPILOT_ERR_ARGUMENT);
    EXPECT_FALSE(std::filesystem::exists(ini_path()));
}

TEST_F(IpatConfigTest, UnwritableFileShowsTheMessageAndGives999) {
    // The trailing delimiter is copied from the real base path, so the ini path lands inside a
    // folder that does not exist.
    library_state().base_dir = dir.base() + "missing" + (dir.base().back());
    EXPECT_EQ(ipat_config("1", "2", "3", "4"), BETPILOT_ERR_EXCEPTION);
    ASSERT_EQ(captured.messages.size(), 1u);
    EXPECT_EQ(captured.messages[0].text, library_state().base_dir + "BETPILOT.ini に書き込めません");
    EXPECT_EQ(captured.messages[0].flags, 64);
}

// Section and key names match case-insensitively, spaces and quotes around a value are stripped,
// LF-only lines parse too, and a missing section or key gives the default.
TEST(IniText, ReadsLikeProfileStrings) {
    const std::string text = "[ipat]\r\n Key = \"v 1\" \r\n[DLL]\nMODE=2\n[dll]\nMODE=3\n";
    EXPECT_EQ(platform::ini_text_read(text, "IPAT", "KEY", "d"), "v 1");
    EXPECT_EQ(platform::ini_text_read(text, "DLL", "mode", "d"), "2");  // the first section wins
    EXPECT_EQ(platform::ini_text_read(text, "DLL", "OTHER", "d"), "d");
    EXPECT_EQ(platform::ini_text_read(text, "NONE", "MODE", "d"), "d");
    EXPECT_EQ(platform::ini_text_read("", "A", "B", ""), "");
}

// An existing key is replaced in place with its original case. A new key goes after the section's
// last entry, before the blank line. A missing final line break is added as CRLF.
TEST(IniText, WritesOneEntryInPlaceKeepingEverythingElse) {
    struct Case {
        std::string before, section, key, value, after;
    } cases[] = {
        {"", "IPAT", "PSWD", "x", "[IPAT]\r\nPSWD=x\r\n"},
        {"[DLL]\r\nMODE=1", "IPAT", "PSWD", "x", "[DLL]\r\nMODE=1\r\n[IPAT]\r\nPSWD=x\r\n"},
        {"; c\r\n[IPAT]\r\nPSWD=old\r\nPARS=p\r\n\r\n[DLL]\r\nMODE=1\r\n", "ipat", "pswd", "new",
         "; c\r\n[IPAT]\r\nPSWD=new\r\nPARS=p\r\n\r\n[DLL]\r\nMODE=1\r\n"},
        {"[IPAT]\r\nPARS=p\r\n\r\n[DLL]\r\nMODE=1\r\n", "IPAT", "PSWD", "x",
         "[IPAT]\r\nPARS=p\r\nPSWD=x\r\n\r\n[DLL]\r\nMODE=1\r\n"},
        {"[IPAT]\nPARS=p", "IPAT", "PSWD", "x", "[IPAT]\nPARS=p\r\nPSWD=x\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::ini_text_write(c.before, c.section, c.key, c.value), c.after) << c.before;
}

}  // namespace
}  // namespace betpilot
