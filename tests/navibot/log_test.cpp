// The driver's log never repeats a credential.
#include <gtest/gtest.h>

#include <cstdio>

#include "log.h"
#include "platform.h"
#include "request_line.h"

namespace navibot {
namespace {

TEST(Log, ScrubsEverySecretValue) {
    Log log;
    for (const auto& s : secret_values("uh=U&i=12345678&p=1234&r=5678&inetid=A1B2&CD&u=1234567812345678&g=080")) {
        log.add_secret(s);
    }
    log.add_secret("");
    // The longer secret goes first, so no piece of it is left over.
    EXPECT_EQ(log.scrub("u=1234567812345678 i=12345678 id=A1B2&CD p 1234 g=080 200"),
              "u=*** i=*** id=*** p *** g=080 200");
    EXPECT_EQ(log.scrub("nothing here"), "nothing here");
}

TEST(Log, MasksCredentialsInAnyTextWhateverItLooksLike) {
    // A line that is no address at all (the driver repeats it in its error).
    const std::string line = "34&i=12345678&p=1234&r=5678&u=123456781234&inetid=A1B2C3D4&g=080";
    EXPECT_EQ(mask_text(line), "34&i=***&p=***&r=***&u=***&inetid=***&g=080");
    EXPECT_EQ(mask_text("cannot fetch x?i=9 p=8\tr=7?u=6 ui=5 pi=4"), "cannot fetch x?i=*** p=***\tr=*** ui=5 pi=4");
    EXPECT_EQ(secret_values_in_text(line),
              (std::vector<std::string>{"12345678", "1234", "5678", "123456781234", "A1B2C3D4"}));
    Log log;
    for (const auto& s : secret_values_in_text(line)) log.add_secret(s);
    // the values go wherever else they stand, too
    EXPECT_EQ(log.scrub("id A1B2C3D4, no 12345678"), "id ***, no ***");
}

TEST(Log, WritesStampedScrubbedLines) {
    std::string path = ::testing::TempDir() + "navibot_log_test.log";
    sys::remove_file(path);
    Log log(path);
    log.add_secret("PIN9");
    log.write("POST https://h/x uh=1&p=PIN9");
    log.write("second");
    std::string text;
    ASSERT_TRUE(sys::read_file(path, text));
    sys::remove_file(path);
    // "YYYY/MM/DD HH:NN:SS.mmm " before each text, CR LF after it.
    const std::string lines[] = {"POST https://h/x uh=1&p=***", "second"};
    size_t pos = 0;
    for (const auto& expected : lines) {
        size_t end = text.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos) << text;
        std::string line = text.substr(pos, end - pos);
        ASSERT_EQ(line.size(), 24 + expected.size()) << line;
        EXPECT_EQ(line[4], '/');
        EXPECT_EQ(line[13], ':');
        EXPECT_EQ(line[19], '.');
        EXPECT_EQ(line.substr(24), expected);
        pos = end + 2;
    }
    EXPECT_EQ(pos, text.size());
}

}  // namespace
}  // namespace navibot
