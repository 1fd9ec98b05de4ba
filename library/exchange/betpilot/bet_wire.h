// What the service's vote posts and pages carry, known alike to the library
// that writes them and to the simulator that reads them: the racecourses,
// the bet types and the layout of a bet slot. Texts are Shift-JIS.
//
// A bet slot's value is "0" (empty) or "1", the slot's index (slot - 1) in
// three decimal digits, the racecourse and the race (one upper-case hex
// digit each), the day of week (1 = Sunday .. 7 = Saturday), the two-digit
// bet type code (method digit, kind digit), the 56-position selection mask
// in 14 upper-case hex digits (position 1 is the most significant bit of the
// first digit; number n of group g is position 18(g-1)+n; position 54 is
// also the multi flag of a trifecta) and the stake in hundreds of yen in
// four to eight upper-case hex digits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace betpilot::wire {

// A table of the vocabulary, walked with a range-for.
template <typename T>
struct Table {
    const T* first;
    const T* last;
    const T* begin() const { return first; }
    const T* end() const { return last; }
};

// Name of racecourse 1..10 (two double-byte characters), or "".
const char* course_name(int course);
// Its name in Latin letters ("Nakayama"), or "".
const char* course_reading(int course);

// A kind of bet: the request's keyword, the kind digit of the bet type code,
// the service's name, how many horses (or frames) make one combination,
// whether their order counts, and the width of one number in buy (frames
// are one digit, horses two).
struct BetKind {
    const char* keyword;  // e.g. "UMATAN"
    int digit;            // e.g. 6
    const char* english;  // e.g. "exacta"
    int picks;            // 1, 2 or 3
    bool ordered;         // the order of the picks counts (exacta, trifecta)
    int width;            // characters of one number in buy
};
Table<BetKind> bet_kinds();
// The kind of a keyword (upper case), or nullptr.
const BetKind* find_kind(std::string_view keyword);
const BetKind* find_kind(int digit);

// A bet type: its code "<method digit><kind digit>" and the request's
// keywords for its kind and way of betting.
struct BetType {
    const char* code;  // e.g. "36"
    const char* kind;  // e.g. "UMATAN"
    const char* how;   // e.g. "WHEEL1"
    int method;        // first digit
    int kind_digit;    // second digit
};
Table<BetType> bet_types();
const BetType* find_bet_type(std::string_view code);
// The type of exactly that kind and how (win and place are "NORMAL").
const BetType* find_bet_type(std::string_view kind, std::string_view how);

// The kind's name as the vote-contents page shows it (without padding), or "".
const char* kind_name(int kind_digit);

// The way of betting as the vote-contents page shows it after the kind
// ("１着流し" for an exacta's wheel on first place), or "".
const char* method_name(const BetType& type);

// True for the wheels on one axis: the axis stands in group 1, the partners
// in group 3.
bool single_axis_wheel(std::string_view code);
// True for the wheels on two axes (trio on two horses, trifecta on two
// places): the axes stand in groups 1 and 2, the partners in group 3.
bool two_axis_wheel(std::string_view code);

// How buy is written for a bet type (ASCII), with an example: "AXIS-PARTNERS",
// "05-010203". Numbers are written without separators, groups joined by "-".
const char* buy_form(const BetType& type);
const char* buy_example(const BetType& type);

// Runners of frame f (1..8) in a race of r runners; 0 for a frame that does
// not exist.
int frame_runners(int runners, int frame);

// The fields of a used slot's value, as written.
struct SlotFields {
    int index = 0;           // slot - 1
    int course = 0;          // the racecourse digit's value, -1 when it is no hex digit
    int race = 0;            // likewise
    int weekday = 0;         // the day-of-week character's value as a decimal digit
    std::string type;        // the two characters of the bet type code
    std::string mask;        // the 14 hex digits of the selection mask
    std::int64_t stake = 0;  // in hundreds of yen
};
// Reads a used slot's value; nothing when it is not laid out as above, and
// then *why (when given) says what is wrong (ASCII).
std::optional<SlotFields> read_slot_value(std::string_view value, std::string* why = nullptr);

// Whether position 1..56 of a selection mask is on.
bool mask_position(std::string_view mask, int position);
// The numbers of group g (1..3) of a selection mask, ascending.
std::vector<int> mask_group(std::string_view mask, int g);

}  // namespace betpilot::wire
