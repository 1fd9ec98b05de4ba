// The bet request of codes 310 and 320: an XML document (one element a line
// once the frame has broken it at every "><") or comma-separated lines, one
// bet a line, read into numbered bets.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace betpilot {

// One bet of the request, as text.
struct BetItem {
    std::string date;
    std::string course;
    std::string race;
    std::string kind;
    std::string how;
    std::string money;
    std::string buy;
    std::string multi;
};

// A calendar day.
struct BetDate {
    int year = 0;
    int month = 0;
    int day = 0;
    // 1 = Sunday ... 7 = Saturday.
    int weekday() const;
};

// YYYYMMDD, or year/month/day with a four-digit year; none when the text is
// neither or names no calendar day.
std::optional<BetDate> parse_bet_date(const std::string& text);

// Reads the request list from its first line, one bet at a time. The first
// line decides the form: XML when it contains "xml" in any letter case (that
// line is skipped), else comma-separated lines (empty lines are skipped; a
// field a line leaves out keeps the value of the line before).
class BetReader {
  public:
    explicit BetReader(const std::vector<std::string>& lines);

    enum class Step {
        kItem,       // *item holds the next completed bet, *number its number (1, 2, ...)
        kMalformed,  // XML form: a line that is none of the known ones, or a data
                     // element that is not closed before the next or the end;
                     // comma-separated form: a line of more than eight fields
        kEnd         // no more lines
    };
    Step next(BetItem* item, int* number);
    // The number (1, 2, ...) of the request line read last: the one that
    // completed the item, or the malformed one.
    int line() const { return static_cast<int>(line_); }

  private:
    Step next_xml(BetItem* item, int* number);
    Step next_csv(BetItem* item, int* number);

    const std::vector<std::string>& lines_;
    std::size_t line_ = 0;
    bool xml_ = false;
    int count_ = 0;
    int error_ = 0;      // shared by the element reads of one reading
    bool open_ = false;  // XML form: a data element has begun and not ended
    BetItem current_;
};

}  // namespace betpilot
