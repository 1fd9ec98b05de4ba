/*
 * Holds the fixed tables of bet kinds and bet types, with linear lookups over them. It also gives
 * Japanese and romanized names for courses, kinds and methods, and the selection forms and
 * examples shown for each type. The rest parses a slot value into SlotFields and reads the hex
 * selection mask it carries, 18 positions to a group. In every type row, the two-digit code is the
 * method digit followed by the kind digit: "46" is method 4, kind 6.
 */
#include "betpilot/bet_wire.h"

#include <iterator>

namespace betpilot::wire {
namespace {

// Each code and each kind-and-how pair appears only once, so both find_bet_type overloads have at
// most one answer. TAN and FUKU have only NORMAL, and the SANFUKU wheels are spelled WHEEL_1 and
// WHEEL_2.
const BetType kBetTypes[] = {
    {"01", "TAN", "NORMAL", 0, 1},        {"02", "FUKU", "NORMAL", 0, 2},      {"03", "WAKU", "NORMAL", 0, 3},
    {"04", "UMAFUKU", "NORMAL", 0, 4},    {"05", "WIDE", "NORMAL", 0, 5},      {"06", "UMATAN", "NORMAL", 0, 6},
    {"07", "SANFUKU", "NORMAL", 0, 7},    {"08", "SANTAN", "NORMAL", 0, 8},    {"13", "WAKU", "FORMATION", 1, 3},
    {"14", "UMAFUKU", "FORMATION", 1, 4}, {"15", "WIDE", "FORMATION", 1, 5},   {"16", "UMATAN", "FORMATION", 1, 6},
    {"17", "SANFUKU", "FORMATION", 1, 7}, {"18", "SANTAN", "FORMATION", 1, 8}, {"23", "WAKU", "BOX", 2, 3},
    {"24", "UMAFUKU", "BOX", 2, 4},       {"25", "WIDE", "BOX", 2, 5},         {"26", "UMATAN", "BOX", 2, 6},
    {"27", "SANFUKU", "BOX", 2, 7},       {"28", "SANTAN", "BOX", 2, 8},       {"33", "WAKU", "WHEEL", 3, 3},
    {"34", "UMAFUKU", "WHEEL", 3, 4},     {"35", "WIDE", "WHEEL", 3, 5},       {"36", "UMATAN", "WHEEL1", 3, 6},
    {"46", "UMATAN", "WHEEL2", 4, 6},     {"38", "SANTAN", "WHEEL1", 3, 8},    {"48", "SANTAN", "WHEEL2", 4, 8},
    {"58", "SANTAN", "WHEEL3", 5, 8},     {"68", "SANTAN", "WHEEL12", 6, 8},   {"78", "SANTAN", "WHEEL13", 7, 8},
    {"88", "SANTAN", "WHEEL23", 8, 8},    {"37", "SANFUKU", "WHEEL_1", 3, 7},  {"67", "SANFUKU", "WHEEL_2", 6, 7},
};

// Digits run 1 to 8 in table order, and every kind digit in kBetTypes is among them. This is why
// find_kind(type.kind_digit) never comes back null for a table type.
const BetKind kBetKinds[] = {
    {"TAN", 1, "win", 1, false, 2},
    {"FUKU", 2, "place", 1, false, 2},
    {"WAKU", 3, "bracket quinella", 2, false, 1},
    {"UMAFUKU", 4, "quinella", 2, false, 2},
    {"WIDE", 5, "quinella place", 2, false, 2},
    {"UMATAN", 6, "exacta", 2, true, 2},
    {"SANFUKU", 7, "trio", 3, false, 2},
    {"SANTAN", 8, "trifecta", 3, true, 2},
};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;  // lower case is not what the service is sent
}

bool all_hex(std::string_view s) {
    for (char c : s)
        if (hex_value(c) < 0) return false;
    return !s.empty();
}

// Stores the reason only when the caller passed a why.
std::optional<SlotFields> broken(std::string* why, const char* reason) {
    if (why) *why = reason;
    return std::nullopt;
}

}  // namespace

// Courses are numbered 1 to 10 in table order; course_reading uses the same numbering. Any other
// number gives "".
const char* course_name(int course) {
    static const char* const names[] = {"札幌", "函館", "福島", "新潟", "東京", "中山", "中京", "京都", "阪神", "小倉"};
    return course >= 1 && course <= 10 ? names[course - 1] : "";
}

const char* course_reading(int course) {
    static const char* const readings[] = {"Sapporo",  "Hakodate", "Fukushima", "Niigata", "Tokyo",
                                           "Nakayama", "Chukyo",   "Kyoto",     "Hanshin", "Kokura"};
    return course >= 1 && course <= 10 ? readings[course - 1] : "";
}

Table<BetKind> bet_kinds() { return {std::begin(kBetKinds), std::end(kBetKinds)}; }

const BetKind* find_kind(std::string_view keyword) {
    for (const BetKind& k : kBetKinds)
        if (keyword == k.keyword) return &k;
    return nullptr;
}

const BetKind* find_kind(int digit) {
    for (const BetKind& k : kBetKinds)
        if (digit == k.digit) return &k;
    return nullptr;
}

Table<BetType> bet_types() { return {std::begin(kBetTypes), std::end(kBetTypes)}; }

const BetType* find_bet_type(std::string_view code) {
    for (const BetType& t : kBetTypes)
        if (code == t.code) return &t;
    return nullptr;
}

const BetType* find_bet_type(std::string_view kind, std::string_view how) {
    for (const BetType& t : kBetTypes)
        if (kind == t.kind && how == t.how) return &t;
    return nullptr;
}

const char* kind_name(int kind_digit) {
    static const char* const names[] = {"単勝", "複勝", "枠連", "馬連複", "ワイド", "馬連単", "３連複", "３連単"};
    return kind_digit >= 1 && kind_digit <= 8 ? names[kind_digit - 1] : "";
}

const char* method_name(const BetType& type) {
    // For method 3 the name depends on the kind: a first-place wheel for UMATAN and SANTAN (6, 8),
    // a one-axis wheel for SANFUKU (7), and a plain wheel for the rest. Method 6 is likewise a
    // two-axis wheel for SANFUKU and a first-and-second-place wheel otherwise. Unknown methods
    // give "".
    switch (type.method) {
        case 0:
            return "通常";
        case 1:
            return "フォーメーション";
        case 2:
            return "ボックス";
        case 3:
            if (type.kind_digit == 6 || type.kind_digit == 8) return "１着流し";
            if (type.kind_digit == 7) return "軸１頭流し";
            return "流し";
        case 4:
            return "２着流し";
        case 5:
            return "３着流し";
        case 6:
            return type.kind_digit == 7 ? "軸２頭流し" : "１・２着流し";
        case 7:
            return "１・３着流し";
        case 8:
            return "２・３着流し";
    }
    return "";
}

// These are the one-axis wheels: method 3 of every kind that has one, plus the second- and
// third-place wheels 46, 48 and 58. two_axis_wheel covers the other four.
bool single_axis_wheel(std::string_view code) {
    for (const char* c : {"33", "34", "35", "36", "46", "37", "38", "48", "58"})
        if (code == c) return true;
    return false;
}

bool two_axis_wheel(std::string_view code) {
    for (const char* c : {"67", "68", "78", "88"})
        if (code == c) return true;
    return false;
}

// Methods 0 to 2 follow the picks of the type's kind, while a box form is the same for all kinds.
// Every other method is a wheel, with one or two AXIS parts as two_axis_wheel decides.
const char* buy_form(const BetType& type) {
    const int picks = find_kind(type.kind_digit)->picks;
    switch (type.method) {
        case 0:
            return picks == 1 ? "N" : picks == 2 ? "N-N" : "N-N-N";
        case 1:
            return picks == 2 ? "NN..-NN.." : "NN..-NN..-NN..";
        case 2:
            return "NNN..";
    }
    return two_axis_wheel(type.code) ? "AXIS-AXIS-PARTNERS" : "AXIS-PARTNERS";
}

// WAKU (kind 3) is written in one-digit frames and other kinds in two-digit horse numbers run
// together. A box example lists four horses for a three-pick kind and three for a pair.
const char* buy_example(const BetType& type) {
    const bool frames = type.kind_digit == 3;
    const int picks = find_kind(type.kind_digit)->picks;
    switch (type.method) {
        case 0:
            if (frames) return "3-6";
            return picks == 1 ? "05" : picks == 2 ? "05-08" : "05-08-11";
        case 1:
            if (frames) return "12-345";
            return picks == 2 ? "0102-030405" : "01-0203-040506";
        case 2:
            if (frames) return "1357";
            return picks == 3 ? "01020304" : "010203";
    }
    if (frames) return "3-1245";
    return two_axis_wheel(type.code) ? "05-08-010203" : "05-010203";
}

// Up to 8 runners fill frames 1 upward, one each. Above 8, every frame has runners / 8, and the
// last runners % 8 frames hold one more. With 10 runners, frames 7 and 8 hold 2 (since 8 - 2 <
// frame) and the rest hold 1; with 16, every frame holds 2.
int frame_runners(int runners, int frame) {
    if (frame < 1 || frame > 8 || runners < 1) return 0;
    if (runners <= 8) return frame <= runners ? 1 : 0;
    return runners / 8 + (8 - runners % 8 < frame ? 1 : 0);
}

std::optional<SlotFields> read_slot_value(std::string_view v, std::string* why) {
    // Any value not starting with '1' is refused, "0" included.
    if (v.empty() || v[0] != '1') return broken(why, "slot value must be 0 or start with 1");
    // 1 + index(3) + course + race + weekday + type(2) + mask(14) + stake(>=4)
    if (v.size() < 27) return broken(why, "slot value too short");
    SlotFields f;
    for (char c : v.substr(1, 3)) {
        if (c < '0' || c > '9') return broken(why, "index is not decimal");
        f.index = f.index * 10 + (c - '0');
    }
    f.course = hex_value(v[4]);
    f.race = hex_value(v[5]);
    f.weekday = v[6] - '0';
    f.type = std::string(v.substr(7, 2));
    f.mask = std::string(v.substr(9, 14));
    if (!all_hex(f.mask)) return broken(why, "selection mask is not 14 upper-case hex digits");
    // The stake is everything after the mask, at least 4 characters given the length check.
    const std::string_view stake = v.substr(23);
    if (!all_hex(stake)) return broken(why, "stake is not upper-case hex");
    // At most 8 hex digits keep the stake within 32 bits: "00000064" reads as 100.
    if (stake.size() > 8) return broken(why, "stake too long");
    for (char c : stake) f.stake = f.stake * 16 + hex_value(c);
    return f;
}

// Positions count from 1, four to a hex digit, most significant bit first. Position 6 is digit 1's
// bit 4, so a mask beginning "04" has it set. A position below 1, one past the mask, or a non-hex
// digit reads as unset.
bool mask_position(std::string_view mask, int position) {
    const std::size_t at = static_cast<std::size_t>((position - 1) / 4);
    if (position < 1 || at >= mask.size()) return false;
    const int digit = hex_value(mask[at]);
    return digit >= 0 && (digit & (8 >> ((position - 1) % 4))) != 0;
}

// Group g covers positions 18(g-1)+1 to 18g, returned as numbers 1 to 18. A 14-digit mask holds 56
// positions, so groups 1 to 3 fit whole. Group 2's number 1 is position 19, which is digit 4's bit
// 2.
std::vector<int> mask_group(std::string_view mask, int g) {
    std::vector<int> numbers;
    for (int n = 1; n <= 18; ++n)
        if (mask_position(mask, 18 * (g - 1) + n)) numbers.push_back(n);
    return numbers;
}

}  // namespace betpilot::wire
