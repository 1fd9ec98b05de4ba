#include "bets/bet_request.h"

#include "betpilot/civil_date.h"
#include "betpilot/text.h"

namespace betpilot {

int BetDate::weekday() const { return civil::weekday_of(civil::days_from_civil(year, month, day)); }

namespace {

bool all_digits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::optional<BetDate> make_date(const std::string& y, const std::string& m, const std::string& d) {
    if (!all_digits(y) || !all_digits(m) || !all_digits(d) || m.size() > 2 || d.size() > 2) return std::nullopt;
    BetDate date{to_int(y, 0), to_int(m, 0), to_int(d, 0)};
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (date.year < 1 || date.year > 9999 || date.month < 1 || date.month > 12 || date.day < 1) return std::nullopt;
    int last = days[date.month - 1] + (date.month == 2 && leap(date.year) ? 1 : 0);
    if (date.day > last) return std::nullopt;
    return date;
}

}  // namespace

std::optional<BetDate> parse_bet_date(const std::string& text) {
    if (text.size() == 8) return make_date(text.substr(0, 4), text.substr(4, 2), text.substr(6, 2));
    std::size_t a = text.find('/');
    if (a == std::string::npos) return std::nullopt;
    std::size_t b = text.find('/', a + 1);
    if (b == std::string::npos || text.find('/', b + 1) != std::string::npos) return std::nullopt;
    std::string year = text.substr(0, a);
    if (year.size() != 4) return std::nullopt;  // no guessing of the century
    return make_date(year, text.substr(a + 1, b - a - 1), text.substr(b + 1));
}

BetReader::BetReader(const std::vector<std::string>& lines) : lines_(lines) {
    if (!lines_.empty() && contains_nocase(lines_[0], "xml")) {
        xml_ = true;
        line_ = 1;
    }
}

BetReader::Step BetReader::next(BetItem* item, int* number) {
    return xml_ ? next_xml(item, number) : next_csv(item, number);
}

BetReader::Step BetReader::next_xml(BetItem* item, int* number) {
    struct Element {
        const char* marker;
        const char* name;
        std::string BetItem::*field;
    };
    static const Element elements[] = {
        {"<date", "date", &BetItem::date}, {"<course", "course", &BetItem::course},
        {"<race", "race", &BetItem::race}, {"<kind", "kind", &BetItem::kind},
        {"<how", "how", &BetItem::how},    {"<money", "money", &BetItem::money},
        {"<buy", "buy", &BetItem::buy},    {"<multi", "multi", &BetItem::multi},
    };
    // A tag counts only under its whole name: "<race_name>" is no "<race>",
    // "<money_total>" no "<money>", so an element the reader does not know
    // can never set a field of the bet.
    while (line_ < lines_.size()) {
        const std::string line = sjis_lower(lines_[line_++]);
        if (find_tag(line, "<ipat") > 0) continue;
        if (find_tag(line, "<data") > 0) {
            // A data element that never closed would vanish: the request is
            // malformed rather than one bet short.
            if (open_) return Step::kMalformed;
            current_ = BetItem{};
            open_ = true;
            continue;
        }
        bool handled = false;
        for (const Element& e : elements) {
            if (std::size_t at = find_tag(line, e.marker); at > 0) {
                // The value follows this tag, not an earlier text holding the name.
                current_.*e.field =
                    extract(std::string_view(line).substr(at - 1), after(e.name).from(">").to("</"), error_);
                handled = true;
                break;
            }
        }
        if (handled || find_tag(line, "</multi") > 0) continue;
        if (find_tag(line, "</data") > 0) {
            open_ = false;
            *item = current_;
            *number = ++count_;
            return Step::kItem;
        }
        if (find_tag(line, "</ipat") > 0) continue;
        return Step::kMalformed;
    }
    return open_ ? Step::kMalformed : Step::kEnd;
}

BetReader::Step BetReader::next_csv(BetItem* item, int* number) {
    // An empty line is no bet (a file ending in a blank line must not repeat
    // its last bet).
    while (line_ < lines_.size() && lines_[line_].empty()) ++line_;
    if (line_ >= lines_.size()) return Step::kEnd;
    const std::string line = sjis_upper(sjis_lower(lines_[line_++]));
    std::string BetItem::*fields[] = {&BetItem::date, &BetItem::course, &BetItem::race, &BetItem::kind,
                                      &BetItem::how,  &BetItem::money,  &BetItem::buy,  &BetItem::multi};
    std::vector<std::string> pieces;
    std::size_t pos = 0;
    for (;;) {
        std::size_t comma = line.find(',', pos);
        if (comma == std::string::npos) {
            pieces.push_back(line.substr(pos));
            break;
        }
        pieces.push_back(line.substr(pos, comma - pos));
        pos = comma + 1;
    }
    // A bet is eight fields: more on one line is more than one bet, which
    // would be lost if they were passed over (an empty ninth is a trailing comma).
    for (std::size_t i = 8; i < pieces.size(); ++i)
        if (!pieces[i].empty()) return Step::kMalformed;
    for (std::size_t i = 0; i < pieces.size() && i < 8; ++i) {
        bool last = i + 1 == pieces.size();
        if (last && pieces[i].empty()) break;  // the text after the last comma counts only when present
        current_.*fields[i] = pieces[i];
    }
    *item = current_;
    *number = ++count_;
    return Step::kItem;
}

}  // namespace betpilot
