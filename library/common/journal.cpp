/*
 * Turns vote journal records into text and back: intent_line and outcome_line each build one CR
 * LF-ended line of name=value fields after a 19-character time. read groups each outcome under the
 * earlier intent of its id, and describe renders the grouped entries for a person. The unnamed
 * helpers pick out fields, parse numbers and format amounts.
 */
#include "betpilot/journal.h"

#include <map>

namespace betpilot::journal {
namespace {

// The value of field `name` in the fields of a record ("a=1 b=2 ..").
std::string field(std::string_view fields, std::string_view name) {
    // Returns the value of the first space-separated piece that is name followed by '='. Looking
    // up "t" passes over "total=500", whose character after "t" is 'o'. An absent field and an
    // empty value both give "".
    std::size_t pos = 0;
    while (pos < fields.size()) {
        std::size_t end = fields.find(' ', pos);
        if (end == std::string_view::npos) end = fields.size();
        std::string_view piece = fields.substr(pos, end - pos);
        if (piece.size() > name.size() && piece.substr(0, name.size()) == name && piece[name.size()] == '=')
            return std::string(piece.substr(name.size() + 1));
        pos = end + 1;
    }
    return {};
}

// Takes an optional minus sign, then digits only. An empty text, a lone "-", any other character
// or more than 18 characters gives def; eighteen digits stay below the int64_t limit, so v cannot
// overflow.
std::int64_t number(const std::string& text, std::int64_t def) {
    if (text.empty() || text.size() > 18) return def;
    std::int64_t v = 0;
    std::size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return def;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return def;
        v = v * 10 + (text[i] - '0');
    }
    return text[0] == '-' ? -v : v;
}

// Number of used slots in a batch text ("&NN=1..." against "&NN=0").
int bet_count(std::string_view bets) {
    // Each '=' directly followed by '1' counts, so "&01=1&02=0&03=1" gives 2.
    int n = 0;
    for (std::size_t p = 0; (p = bets.find('=', p)) != std::string_view::npos; ++p)
        if (p + 1 < bets.size() && bets[p + 1] == '1') ++n;
    return n;
}

// A comma goes before digit i when the digits from i to the end number a multiple of three:
// 1234567 gives "1,234,567円".
std::string yen(std::int64_t amount) {
    std::string digits = std::to_string(amount < 0 ? -amount : amount), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return (amount < 0 ? "-" : "") + out + "円";
}

}  // namespace

// day is written last and only when set. read finds fields by name, so their order does not matter
// to it, but no value may hold a space, since fields are split at spaces.
std::string intent_line(const Intent& i) {
    return i.time + " intent id=" + i.id + " at=" + std::to_string(i.at) + " batch=" + std::to_string(i.batch) +
           " total=" + std::to_string(i.total) + " known=" + std::to_string(i.known) + " t=" + i.t + " bets=" + i.bets +
           (i.day.empty() ? std::string() : " day=" + i.day) + "\r\n";
}

std::string outcome_line(const Outcome& o) {
    return o.time + " outcome id=" + o.id + " result=" + std::to_string(o.result) +
           (o.receipt.empty() ? std::string() : " receipt=" + o.receipt) + " by=" + o.by + "\r\n";
}

// A last line without '\n' is passed over as torn, and a CR before the LF is dropped. The first
// intent of an id wins, and an outcome counts only when its intent came before it in the text.
// Missing or malformed numbers read as 0.
std::vector<Entry> read(std::string_view text) {
    std::vector<Entry> entries;
    std::map<std::string, std::size_t> by_id;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        const bool complete = end != std::string_view::npos;  // a torn last line has no line end
        if (!complete) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // "YYYY/MM/DD HH:NN:SS kind fields"
        if (!complete || line.size() < 21 || line[19] != ' ') continue;
        const std::string time(line.substr(0, 19));
        std::string_view rest = line.substr(20);
        const std::size_t space = rest.find(' ');
        if (space == std::string_view::npos) continue;
        const std::string_view kind = rest.substr(0, space), fields = rest.substr(space + 1);
        const std::string id = field(fields, "id");
        if (id.empty()) continue;
        if (kind == "intent") {
            if (by_id.count(id)) continue;
            Entry e;
            e.intent.time = time;
            e.intent.id = id;
            e.intent.at = number(field(fields, "at"), 0);
            e.intent.batch = static_cast<int>(number(field(fields, "batch"), 0));
            e.intent.total = number(field(fields, "total"), 0);
            e.intent.known = static_cast<int>(number(field(fields, "known"), 0));
            e.intent.t = field(fields, "t");
            e.intent.bets = field(fields, "bets");
            e.intent.day = field(fields, "day");
            by_id[id] = entries.size();
            entries.push_back(std::move(e));
        } else if (kind == "outcome") {
            auto it = by_id.find(id);
            if (it == by_id.end()) continue;
            Outcome o;
            o.time = time;
            o.id = id;
            o.result = static_cast<std::int32_t>(number(field(fields, "result"), 0));
            o.receipt = field(fields, "receipt");
            o.by = field(fields, "by");
            // An outcome without by is dropped, because final() would take an empty by as final.
            if (o.by.empty()) continue;
            entries[it->second].outcomes.push_back(std::move(o));
        }
    }
    return entries;
}

// Only the last outcome of an entry is shown. "unknown" and "expired" are named by their by
// whatever the result; otherwise result 0 shows as placed with its receipt and any other result as
// not placed, with a note added when by is "check".
std::string describe(const std::vector<Entry>& entries) {
    std::string out;
    for (const Entry& e : entries) {
        out += e.intent.time + "  第" + std::to_string(e.intent.batch) + "バッチ  " +
               std::to_string(bet_count(e.intent.bets)) + "件 " + yen(e.intent.total) + "  ";
        if (e.outcomes.empty()) {
            out += "結果未確認 (outcome not seen yet: settled by the next call)";
        } else {
            const Outcome& o = e.outcomes.back();
            const std::string when = o.by == "check" ? " 事後確認 (found out afterwards)" : "";
            if (o.by == "unknown")
                out += "結果不明 (outcome unknown: check the day's receipts before voting again)";
            else if (o.by == "expired")
                out += "確認期限切れ (too old to check: see the receipts of that day)";
            else if (o.result == 0)
                out += "投票済み 受付番号" + o.receipt + " (placed, receipt " + o.receipt + ")" + when;
            else
                out += "未投票 戻値" + std::to_string(o.result) + " (not placed, result " + std::to_string(o.result) +
                       ")" + when;
        }
        out += "\r\n";
    }
    return out;
}

}  // namespace betpilot::journal
