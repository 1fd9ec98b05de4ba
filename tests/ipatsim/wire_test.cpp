// The simulator's reading of the vote wire format, slot by slot.

#include <gtest/gtest.h>

#include <map>

#include "wire.h"

namespace ipatsim {
namespace {

using Groups = std::array<std::vector<int>, 3>;

struct Case {
    const char* entry;  // "&NN=..." as the library writes it
    int course, race, weekday;
    const char* type;
    Groups groups;
    bool multi;
    long stake;
};

std::pair<int, std::string> split(const std::string& entry) { return {std::stoi(entry.substr(1, 2)), entry.substr(4)}; }

TEST(Wire, DecodesHandEncodedSlots) {
    const Case cases[] = {
        // Win on horse 5, racecourse 6, race 11, Sunday, 100 yen.
        {"&01=10006B101080000000000000001", 6, 11, 1, "01", {{{5}, {}, {}}}, false, 1},
        // Exacta wheel: axis 5 in group 1, partners 1 2 3 7 8 in group 3.
        {"&01=10006B136080000000E30000001", 6, 11, 1, "36", {{{5}, {}, {1, 2, 3, 7, 8}}}, false, 1},
        // Bracket formation 1-2 with both frames marked in group 3.
        {"&03=10026B113800010000C00000003", 6, 11, 1, "13", {{{1}, {2}, {1, 2}}}, false, 3},
        // Trifecta multi: position 54 alone.
        {"&50=10499C7080000000000000400FF", 9, 12, 7, "08", {{{}, {}, {18}}}, true, 255},
        // Racecourse 10 and a stake above FFFF in five digits.
        {"&02=1001A12670000000000000010000", 10, 1, 2, "67", {{{}, {}, {}}}, false, 65536},
        // Last position of group 2 and first of group 3 straddle a digit.
        {"&01=10001111600000000180000001A", 1, 1, 1, "16", {{{}, {18}, {1}}}, false, 26},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        const auto [slot, value] = split(c.entry);
        const auto bet = decode_slot(slot, value);
        ASSERT_TRUE(bet.has_value());
        EXPECT_EQ(bet->slot, slot);
        EXPECT_EQ(bet->course, c.course);
        EXPECT_EQ(bet->race, c.race);
        EXPECT_EQ(bet->weekday, c.weekday);
        EXPECT_EQ(bet->type, c.type);
        EXPECT_EQ(bet->groups, c.groups);
        EXPECT_EQ(bet->multi, c.multi);
        EXPECT_EQ(bet->stake, c.stake);
    }
}

TEST(Wire, EmptySlotIsZero) { EXPECT_FALSE(decode_slot(7, "0").has_value()); }

TEST(Wire, RejectsMalformedSlots) {
    const char* bad[] = {
        "&01=10016B101080000000000000001",  // index is not slot - 1
        "&01=10000B101080000000000000001",  // racecourse 0
        "&01=1000BB101080000000000000001",  // racecourse 11
        "&01=10006D101080000000000000001",  // race 13
        "&01=10006B801080000000000000001",  // weekday 8
        "&01=10006B199080000000000000001",  // no such bet type
        "&01=10006B106080000000000000001",  // exacta normal is fine, but:
    };
    // The last one is well formed; everything before it is not.
    for (size_t i = 0; i + 1 < std::size(bad); ++i) {
        SCOPED_TRACE(bad[i]);
        const auto [slot, value] = split(bad[i]);
        EXPECT_THROW(decode_slot(slot, value), WireError);
    }
    EXPECT_NO_THROW(decode_slot(1, split(bad[std::size(bad) - 1]).second));

    const char* values[] = {
        "",                             // nothing
        "2",                            // neither 0 nor 1
        "00",                           // empty slot with more
        "10006B10108000000000000001",   // stake of three digits
        "10006B101080000000000000g01",  // lower case in the stake
        "10006B1010a0000000000000001",  // lower case in the mask
        "10006B101000000000000020001",  // position 55 turned on
        "10006B101000000000000010001",  // position 56 turned on
    };
    for (const char* v : values) {
        SCOPED_TRACE(v);
        EXPECT_THROW(decode_slot(1, v), WireError);
    }
}

TEST(Wire, BatchNeedsAllFiftySlotsAndOneBet) {
    std::map<std::string, std::string> params;
    for (int i = 1; i <= 50; ++i) {
        char name[4];
        std::snprintf(name, sizeof name, "%02d", i);
        params[name] = "0";
    }
    auto lookup = [&](const std::string& n) -> std::optional<std::string> {
        auto it = params.find(n);
        if (it == params.end()) return std::nullopt;
        return it->second;
    };
    EXPECT_THROW(decode_batch(lookup), WireError);  // no bet at all
    params["01"] = "10006B101080000000000000001";
    params["02"] = "10016B101040000000000000002";
    ASSERT_EQ(decode_batch(lookup).size(), 2u);
    params.erase("50");
    try {
        decode_batch(lookup);
        FAIL() << "a missing slot was accepted";
    } catch (const WireError& e) {
        EXPECT_EQ(e.slot, 50);
    }
}

}  // namespace
}  // namespace ipatsim
