#include "bets/bet_encoding.h"

#include <bitset>
#include <cstdio>

#include "library_state.h"
#include "betpilot/text.h"

namespace betpilot {
namespace {

const char* const kKinds[] = {"TAN", "FUKU", "WAKU", "UMAFUKU", "WIDE", "UMATAN", "SANFUKU", "SANTAN"};

// Bet type codes of the kinds that take a method, by how; "" where the pair
// has none. Columns: WAKU, UMAFUKU, WIDE, UMATAN, SANFUKU, SANTAN.
struct MethodRow {
    const char* how;
    const char* codes[6];
};
const MethodRow kMethods[] = {
    {"NORMAL", {"03", "04", "05", "06", "07", "08"}},
    {"FORMATION", {"13", "14", "15", "16", "17", "18"}},
    {"BOX", {"23", "24", "25", "26", "27", "28"}},
    {"WHEEL", {"33", "34", "35", "", "", ""}},
    {"WHEEL1", {"", "", "", "36", "", "38"}},
    {"WHEEL2", {"", "", "", "46", "", "48"}},
    {"WHEEL3", {"", "", "", "", "", "58"}},
    {"WHEEL12", {"", "", "", "", "", "68"}},
    {"WHEEL13", {"", "", "", "", "", "78"}},
    {"WHEEL23", {"", "", "", "", "", "88"}},
    {"WHEEL_1", {"", "", "", "", "37", ""}},
    {"WHEEL_2", {"", "", "", "", "67", ""}},
};

// A "-" moves these on by two groups: the axis stands in group 1, the
// partners in group 3.
bool single_axis_wheel(const std::string& code) {
    for (const char* c : {"33", "34", "35", "36", "46", "37", "38", "48", "58"})
        if (code == c) return true;
    return false;
}

constexpr int kPositions = 56;

}  // namespace

bool valid_stake(std::int64_t yen) { return yen > 0 && yen % 100 == 0 && yen / 100 <= kMaxStakeUnits; }

std::string bet_type_code(const std::string& kind, const std::string& how) {
    if (kind == "TAN") return "01";
    if (kind == "FUKU") return "02";
    for (int k = 2; k < 8; ++k) {
        if (kind != kKinds[k]) continue;
        for (const MethodRow& row : kMethods)
            if (how == row.how) return row.codes[k - 2];
        return "";
    }
    return "";
}

int frame_runners(int r, int f) {
    if (r <= 8) return 1;
    return r / 8 + (8 - r % 8 < f ? 1 : 0);
}

std::string pad_decimal(std::int64_t value, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(value));
    return buf;
}

std::string pad_hex(std::int64_t value, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*llX", width, static_cast<unsigned long long>(value));
    return buf;
}

std::string encode_bet(const BetItem& raw, int slot, int runners) {
    BetItem item = raw;
    item.kind = sjis_upper(item.kind);
    item.how = sjis_upper(item.how);
    item.multi = sjis_upper(item.multi);
    const int course = to_int(item.course, 0);
    const int race = to_int(item.race, 0);
    if (course < 1 || course > 10 || race < 1 || race > 12) return "";
    std::optional<BetDate> date = parse_bet_date(item.date);
    if (!date) return "";
    const std::string code = bet_type_code(item.kind, item.how);
    if (code.empty()) return "";
    const std::int64_t money = to_int(item.money, 0);
    if (!valid_stake(money)) return "";

    std::bitset<kPositions + 1> on;  // positions 1..56
    const std::size_t width = item.kind == "WAKU" ? 1 : 2;
    const int step = single_axis_wheel(code) ? 2 : 1;
    int group = 1;
    for (std::size_t i = 0; i < item.buy.size();) {
        if (item.buy[i] == '-') {
            group += step;
            ++i;
            continue;
        }
        const int number = to_int(item.buy.substr(i, width), 0);
        i += width;
        // A number must be at least 1, and it and its group must fit the
        // selection (three groups of 18).
        if (number < 1 || number > 18 || group > 3) return "";
        on.set(18 * (group - 1) + number);
        if (code == "13" && frame_runners(runners, number) >= 2) on.set(36 + number);
    }
    if (item.kind == "SANTAN" && item.multi == "MULTI") on.set(54);

    std::string mask;
    for (int d = 1; d <= kPositions / 4; ++d) {
        int digit = 0;
        for (int b = 0; b < 4; ++b)
            if (on.test(4 * d - 3 + b)) digit |= 8 >> b;
        mask += "0123456789ABCDEF"[digit];
    }
    return "&" + pad_decimal(slot, 2) + "=1" + pad_decimal(slot - 1, 3) + pad_hex(course, 1) + pad_hex(race, 1) +
           std::to_string(date->weekday()) + code + mask + pad_hex(money / 100, 4);
}

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool all_hex(std::string_view s) {
    for (char c : s)
        if (hex_digit(c) < 0) return false;
    return !s.empty();
}

// "NN=1iiiCRWTT" + mask + stake, or "NN=0".
std::optional<BetEntry> read_slot(std::string_view piece, int expected_slot, bool* empty) {
    *empty = false;
    if (piece.size() < 4 || piece[2] != '=' || to_int(piece.substr(0, 2), 0) != expected_slot) return std::nullopt;
    std::string_view v = piece.substr(3);
    if (v == "0") {
        *empty = true;
        return std::nullopt;
    }
    if (v.size() < 27 || v[0] != '1' || to_int(v.substr(1, 3), -1) != expected_slot - 1) return std::nullopt;
    BetEntry e;
    e.slot = expected_slot;
    e.course = hex_digit(v[4]);
    e.race = hex_digit(v[5]);
    e.type = std::string(v.substr(7, 2));
    e.mask = std::string(v.substr(9, 14));
    std::string_view stake = v.substr(23);
    if (e.course < 1 || e.race < 1 || !all_hex(e.mask) || !all_hex(stake) || stake.size() > 8) return std::nullopt;
    for (char c : stake) e.stake = e.stake * 16 + hex_digit(c);
    return e;
}

}  // namespace

std::vector<int> BetEntry::group(int g) const {
    std::vector<int> numbers;
    for (int n = 1; n <= 18; ++n) {
        const int position = 18 * (g - 1) + n;
        const int digit = hex_digit(mask[static_cast<std::size_t>((position - 1) / 4)]);
        if (digit >= 0 && (digit & (8 >> ((position - 1) % 4)))) numbers.push_back(n);
    }
    return numbers;
}

std::optional<std::vector<BetEntry>> read_batch_text(std::string_view text) {
    std::vector<BetEntry> entries;
    int slot = 0;
    bool ended = false;  // an empty slot was met: only empty slots may follow
    while (!text.empty()) {
        if (text[0] != '&') return std::nullopt;
        text.remove_prefix(1);
        std::size_t end = text.find('&');
        std::string_view piece = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end);
        bool empty = false;
        std::optional<BetEntry> e = read_slot(piece, ++slot, &empty);
        if (empty) {
            ended = true;
            continue;
        }
        if (!e || ended) return std::nullopt;
        entries.push_back(std::move(*e));
    }
    if (slot != kBatchSize) return std::nullopt;
    return entries;
}

BatchEncoder::BatchEncoder(const std::vector<std::string>& request_list) : reader_(request_list) {}

EncodedBatch BatchEncoder::next() {
    ++batch_;
    EncodedBatch batch;
    if (done_) return batch;
    int c = 0;
    BetItem item;
    int number = 0;
    while (c < kBatchSize) {
        BetReader::Step step = reader_.next(&item, &number);
        if (step == BetReader::Step::kEnd) {
            done_ = true;
            break;
        }
        if (step == BetReader::Step::kMalformed) {
            done_ = true;
            return {"ERR", 0};
        }
        ++c;
        const int course = to_int(item.course, 0), race = to_int(item.race, 0);
        const int runners = (course >= 1 && course <= kCourses && race >= 1 && race <= kRaces)
                                ? library_state().runner_table[course][race]
                                : 0;
        std::string entry = encode_bet(item, c, runners);
        if (entry.empty()) {
            done_ = true;
            return {"ERR", 0};
        }
        batch.text += entry;
        batch.total += to_int(item.money, 0);
    }
    if (c == 0) return {};
    for (int n = c + 1; n <= kBatchSize; ++n) batch.text += "&" + pad_decimal(n, 2) + "=0";
    return batch;
}

EncodedBatch encode_bets(const std::vector<std::string>& request_list, int k) {
    BatchEncoder encoder(request_list);
    EncodedBatch batch;
    for (int i = 1; i <= k; ++i) {
        batch = encoder.next();
        if (batch.text.empty() || batch.text == "ERR") return batch;
    }
    return batch;
}

}  // namespace betpilot
