// The vote journal's records and its file: each record on a line of its own
// with a checksum, a damaged line reported where it is and never taken for a
// vote nor hiding the next one, and the writer that starts every record on a
// new line whatever the file's end holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "betpilot/journal.h"
#include "ledger/journal_file.h"
#include "test_support.h"
#include "journal_by.h"

namespace betpilot {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Every field is fixed except id and day. An empty day leaves the "day=" field out of the written
// line (test 508).
journal::Intent intent(const std::string& id, const std::string& day = "") {
    journal::Intent i;
    i.time = "2026/12/13 01:00:00";
    i.id = id;
    i.at = 1797091200000;
    i.batch = 2;
    i.total = 600;
    i.known = 3;
    i.day = day;
    i.t = "T1";
    i.bets = "&01=10006B101080000000000000001&02=0";
    return i;
}

// The by names used in this file are "page", "unknown", "hand" and "closed".
journal::Outcome outcome(const std::string& id, const std::string& by, std::int32_t result = 0,
                         const std::string& receipt = "") {
    journal::Outcome o;
    o.time = "2026/12/13 01:00:05";
    o.id = id;
    o.result = result;
    o.receipt = receipt;
    o.by = journal::by_of(by).value();
    return o;
}

// Every Intent field is compared one by one, so a value lost or changed by writing and reading
// shows up.
void expect_same(const journal::Intent& a, const journal::Intent& b) {
    EXPECT_EQ(a.time, b.time);
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.at, b.at);
    EXPECT_EQ(a.batch, b.batch);
    EXPECT_EQ(a.total, b.total);
    EXPECT_EQ(a.known, b.known);
    EXPECT_EQ(a.day, b.day);
    EXPECT_EQ(a.t, b.t);
    EXPECT_EQ(a.bets, b.bets);
}

// A fixed seed makes the random damage the same on every run. Each byte is the low eight bits of
// one generator output.
std::string random_bytes(std::size_t n) {
    std::mt19937 bits(20261213);
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += static_cast<char>(bits() & 0xFF);
    return out;
}

TEST(JournalRecord, ChecksumIsTheCrc32OfZip) {
    // 0xCBF43926 is the well-known check value of the zip CRC-32 for "123456789".
    EXPECT_EQ(journal::crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(journal::crc32(""), 0u);
    // The checksum covers everything before " sum=". It is written as eight lower-case hex digits
    // followed by CRLF.
    const std::string line = journal::outcome_line(outcome("a", "page", 0, "0001"));
    const std::string body = line.substr(0, line.find(" sum="));
    // Nine characters: eight hex digits and the terminating null.
    char sum[9];
    std::snprintf(sum, sizeof sum, "%08x", journal::crc32(body));
    EXPECT_EQ(line, body + " sum=" + sum + "\r\n");
}

TEST(JournalRecord, TheServiceDayRoundTripsAndIsLeftOutWhenAbsent) {
    const std::string with = journal::intent_line(intent("d1", "20261213"));
    const std::string without = journal::intent_line(intent("d2"));
    EXPECT_NE(with.find(" day=20261213 "), std::string::npos);
    EXPECT_EQ(without.find("day="), std::string::npos);
    // The two lines, concatenated, read back as two entries in file order.
    const journal::Journal j = journal::read_journal(with + without);
    ASSERT_EQ(j.entries.size(), 2u);
    EXPECT_TRUE(j.damaged.empty());
    expect_same(j.entries[0].intent, intent("d1", "20261213"));
    expect_same(j.entries[1].intent, intent("d2"));
}

// What a crash, a full disk or a stranger can leave in the file, followed by
// a vote written through the library's writer: the vote reads back whole
// under its own id and the bad bytes are a damaged record, never a vote.
struct DamageCase {
    const char* what;
    std::string bytes;
    std::size_t damaged_lines;  // at least this many lines reported damaged
};

TEST(JournalFileTest, DamageNeverHidesTheNextRecord) {
    std::string mismatched = journal::intent_line(intent("bent"));
    // The total is changed after the checksum was computed, so the line no longer matches its sum.
    // The 9 is the length of "total=600".
    mismatched.replace(mismatched.find("total=600"), 9, "total=900");
    const std::string torn = journal::intent_line(intent("torn-1"));
    const std::vector<DamageCase> cases = {
        {"a torn line without line end",
         "2026/12/13 01:00:00 intent id=torn-1 at=1 batch=1 total=100 known=0 t=AB bets=&01=1000", 1},
        {"a record cut within its checksum", torn.substr(0, torn.size() - 4), 1},
        {"a record cut in the middle", torn.substr(0, 40), 1},
        {"a 4 KiB tail of zero bytes", std::string(4096, '\0'), 1},
        {"random bytes", random_bytes(3000), 1},
        {"a checksum that does not match", mismatched, 1},
        {"a record of the old form without checksum", "2026/12/13 01:00:00 intent id=old at=1 batch=1 total=100\r\n",
         1},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.base() + journal::kFileName;
        write_file(path,
                   journal::intent_line(intent("before")) + journal::outcome_line(outcome("before", "page")) + c.bytes);
        JournalFile writer(path);
        ASSERT_TRUE(writer.append(journal::intent_line(intent("after", "20261213")), true));
        // An outcome by "unknown" with result 980 leaves the vote open (test 564).
        ASSERT_TRUE(writer.append(journal::outcome_line(outcome("after", "unknown", 980)), false));

        const JournalFileText file = read_journal_file(path);
        ASSERT_TRUE(file.ok());
        // The file is well under the read limit, so nothing at its front is skipped.
        EXPECT_EQ(file.skipped, 0u);
        const journal::Journal j = journal::read_journal(file.text);
        ASSERT_EQ(j.entries.size(), 2u);
        expect_same(j.entries[0].intent, intent("before"));
        EXPECT_TRUE(j.entries[0].settled());
        expect_same(j.entries[1].intent, intent("after", "20261213"));
        ASSERT_EQ(j.entries[1].outcomes.size(), 1u);
        EXPECT_EQ(j.entries[1].outcomes[0].by, "unknown");
        EXPECT_FALSE(j.entries[1].settled());
        ASSERT_FALSE(j.damaged.empty());
        std::size_t lines = 0;
        // Every damaged stretch must lie strictly between the two votes' lines.
        for (const journal::Damaged& d : j.damaged) {
            EXPECT_GT(d.line, j.entries[0].line);
            EXPECT_LT(d.line, j.entries[1].line);
            lines += d.lines;
        }
        EXPECT_GE(lines, c.damaged_lines);

        // A person sees the damage as damage, between the two votes, and the
        // open vote as open.
        const std::string text = journal::describe(j);
        const std::size_t damaged = text.find("破損した記録 (damaged record: line 3");
        ASSERT_NE(damaged, std::string::npos) << text;
        EXPECT_LT(text.find("id=before"), damaged);
        EXPECT_GT(text.find("結果不明 (outcome unknown"), damaged);
        EXPECT_EQ(text.find("確認期限切れ"), std::string::npos) << text;
        // The torn record's id never appears in the description as a vote.
        EXPECT_EQ(text.find("id=torn-1"), std::string::npos) << text;
        // Every byte below 0x20 other than CR and LF must have been escaped in the description.
        for (unsigned char b : text) EXPECT_TRUE(b >= 0x20 || b == '\r' || b == '\n') << text;
    }
}

TEST(JournalFileTest, ARecordThatLacksOnlyItsLineEndIsWhole) {
    // Its checksum vouches for it: a vote whose intent reached the disk but
    // for the line end is still a vote to settle.
    std::string record = journal::intent_line(intent("whole"));
    // This drops the trailing "\r\n", two bytes.
    record.resize(record.size() - 2);
    TempDir dir;
    const std::string path = dir.base() + journal::kFileName;
    write_file(path, record);
    // The writer first ends the unfinished line, so both records stand on lines of their own.
    ASSERT_TRUE(JournalFile(path).append(journal::intent_line(intent("next")), true));
    const journal::Journal j = journal::read_journal(read_file(path));
    ASSERT_EQ(j.entries.size(), 2u);
    EXPECT_EQ(j.entries[0].intent.id, "whole");
    EXPECT_EQ(j.entries[1].intent.id, "next");
    EXPECT_TRUE(j.damaged.empty());
}

TEST(JournalFileTest, DamagedRecordsShowWhereTheyAreAndWhatTheyHold) {
    const journal::Journal j = journal::read_journal("x\\y\x01\x8a\r\n\r\n" + std::string(40, '\0') + "\nab\r\n" +
                                                     journal::intent_line(intent("v")) + "junk");
    ASSERT_EQ(j.damaged.size(), 3u);
    EXPECT_EQ(j.damaged[0].line, 1u);
    // The backslash is shown as \x5c, and control and high bytes are shown as \xNN.
    EXPECT_EQ(j.damaged[0].excerpt, "x\\x5cy\\x01\\x8a");
    EXPECT_EQ(j.damaged[1].line, 3u);   // the empty line before is no record and no damage
    EXPECT_EQ(j.damaged[1].lines, 2u);  // damaged lines in a row are one stretch
    // The 40 zero bytes plus "ab" make 42. Line ends are not counted.
    EXPECT_EQ(j.damaged[1].bytes, 42u);
    std::string zeros;
    for (int i = 0; i < 32; ++i) zeros += "\\x00";
    // The excerpt shows the first 32 bytes escaped, followed by "...".
    EXPECT_EQ(j.damaged[1].excerpt, zeros + "...");
    EXPECT_EQ(j.damaged[2].line, 6u);
    EXPECT_EQ(j.damaged[2].excerpt, "junk");
    ASSERT_EQ(j.entries.size(), 1u);
    EXPECT_EQ(j.entries[0].line, 5u);
    EXPECT_NE(journal::describe(j).find("第3-4行  破損した記録 (damaged record: line 3-4, 42 bytes: \"\\x00"),
              std::string::npos)
        << journal::describe(j);
}

// An outcome by "hand" or "closed" settles a vote even after an "unknown" one. Its receipt and
// result are what the description shows.
TEST(JournalFileTest, OutcomesByHandAndAfterSalesClosedAreFinalAndShown) {
    struct Case {
        journal::Outcome o;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {outcome("v", "hand", 0, "0042"), "投票済み 受付番号0042 (placed, receipt 0042) 手動で確定 (settled by hand)"},
        {outcome("v", "hand", 0), "投票済み (placed) 手動で確定 (settled by hand)"},
        {outcome("v", "hand", 307), "未投票 戻値307 (not placed, result 307) 手動で確定 (settled by hand)"},
        {outcome("v", "closed", 990),
         "未投票 戻値990 発売締切後の受付一覧になし (not placed, result 990: not among the receipts listed after "
         "sales closed)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        const journal::Journal j =
            journal::read_journal(journal::intent_line(intent("v")) +
                                  journal::outcome_line(outcome("v", "unknown", 980)) + journal::outcome_line(c.o));
        ASSERT_EQ(j.entries.size(), 1u);
        EXPECT_TRUE(j.entries[0].settled());
        EXPECT_EQ(j.entries[0].outcomes.back().by, c.o.by);
        EXPECT_EQ(j.entries[0].outcomes.back().receipt, c.o.receipt);
        EXPECT_NE(journal::describe(j).find(std::string(c.shown) + "  id=v\r\n"), std::string::npos)
            << journal::describe(j);
    }
}

TEST(JournalFileTest, AnAppendAfterATornTailStartsANewLine) {
    TempDir dir;
    const std::string path = dir.base() + "j";
    const std::string record = journal::intent_line(intent("a"));
    // An empty file, a complete line, a torn line, and a line ending in a bare CR.
    for (const std::string& tail : {std::string(), std::string("x\r\n"), std::string("torn"), std::string("cr\r")}) {
        SCOPED_TRACE(tail);
        write_file(path, tail);
        JournalFile writer(path);
        ASSERT_TRUE(writer.append(record, true));
        ASSERT_TRUE(writer.append(record, false));
        // A CR alone is no line end, so "cr\r" still gets a full "\r\n" before the record.
        const bool at_start = tail.empty() || tail.back() == '\n';
        EXPECT_EQ(read_file(path), tail + (at_start ? "" : "\r\n") + record + record);
    }
    // With the file removed, the writer creates it holding just the record.
    std::filesystem::remove(path);
    ASSERT_TRUE(JournalFile(path).append(record, true));
    EXPECT_EQ(read_file(path), record);
}

// An append that wrote part of its record and failed (a full disk, a file
// size limit): the next append begins on a line of its own.
class CutShortEnv : public testing::TestEnv {
  public:
    bool cut = false;
    // While cut is set, half of the data is written through the plain append and failure is
    // reported. This leaves a partial record at the end of the file.
    bool append_file_durably(const std::string& p, std::string_view d) override {
        if (!cut) return TestEnv::append_file_durably(p, d);
        (void)TestEnv::append_file(p, d.substr(0, d.size() / 2));
        return false;
    }
};

TEST(JournalFileTest, AfterAFailedAppendTheNextStartsANewLine) {
    TempDir dir;
    const std::string path = dir.base() + journal::kFileName;
    const std::string first = journal::intent_line(intent("first"));
    const std::string second = journal::intent_line(intent("second"));
    JournalFile writer(path);
    {
        CutShortEnv env;
        ASSERT_TRUE(writer.append(first, true));
        env.cut = true;
        EXPECT_FALSE(writer.append(second, true));
        env.cut = false;
        ASSERT_TRUE(writer.append(second, true));
    }
    const std::string half = second.substr(0, second.size() / 2);
    // The writer ends the half line left by the failed append before writing the second record
    // whole.
    EXPECT_EQ(read_file(path), first + half + "\r\n" + second);
    const journal::Journal j = journal::read_journal(read_file(path));
    ASSERT_EQ(j.entries.size(), 2u);
    EXPECT_EQ(j.entries[1].intent.id, "second");
    // The half line is the only damage, and it does not hide the second vote.
    EXPECT_EQ(j.damaged.size(), 1u);
}

TEST(JournalFileTest, ReadingSaysWhyAndNeverReadsWhatIsNoFile) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "folder");
    EXPECT_EQ(read_journal_file(dir.base() + "missing").status, platform::ReadStatus::kMissing);
    // A directory is refused as not a plain file rather than read.
    EXPECT_EQ(read_journal_file(dir.base() + "folder").status, platform::ReadStatus::kNotAFile);
    EXPECT_EQ(read_failure_text(platform::ReadStatus::kNotAFile), "not a plain file (a directory or a device)");
#if !defined(_WIN32)
    // /dev/full is a device, so the link to it is refused like a directory. The test is skipped on
    // Windows, which has no such path.
    std::filesystem::create_symlink("/dev/full", dir.path() / "full");
    EXPECT_EQ(read_journal_file(dir.base() + "full").status, platform::ReadStatus::kNotAFile);
#endif
}

TEST(JournalFileTest, ALargeFileIsReadFromItsLastWholeLines) {
    TempDir dir;
    const std::string path = dir.base() + journal::kFileName;
    std::string text;
    // Ids v10 to v49 give lines of equal length, one byte longer than the lines for v0 to v9.
    for (int n = 0; n < 50; ++n) text += journal::intent_line(intent("v" + std::to_string(n)));
    write_file(path, text);
    // v10's line has the same length as the last three lines (v47 to v49).
    const std::size_t line = journal::intent_line(intent("v10")).size();
    // With a limit of three lines, three whole lines fit. With one byte less, only two fit. With
    // one byte more, the extra byte is part of a line that is cut and skipped.
    for (std::size_t limit : {line * 3, line * 3 - 1, line * 3 + 1}) {
        SCOPED_TRACE(limit);
        const JournalFileText file = read_journal_file(path, limit);
        ASSERT_TRUE(file.ok());
        const journal::Journal j = journal::read_journal(file.text);
        EXPECT_TRUE(j.damaged.empty());
        ASSERT_EQ(j.entries.size(), limit < line * 3 ? 2u : 3u);
        EXPECT_EQ(j.entries.back().intent.id, "v49");
        // The text read plus the bytes skipped cover the whole file, so the text is exactly the
        // file's tail.
        EXPECT_EQ(file.skipped + file.text.size(), text.size());
    }
}

}  // namespace
}  // namespace betpilot
