/*
 * Writes and reads the vote journal's records, one line each: a local time, a kind,
 * space-separated name=value fields, and a CRC-32 of all of that as the last field. The reader
 * splits the text into lines and checks each checksum. It then turns intent, outcome, retry and
 * call records into a Journal, hanging each outcome on the earlier intent of the same id. Lines it
 * refuses become damaged stretches with a short printable excerpt. describe renders entries,
 * retries and damaged stretches for a person in file order, and claim records are read on their
 * own through read_claims.
 */
#include "betpilot/journal.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>

namespace betpilot::journal {
namespace {

// The value of field `name` in the fields of a record ("a=1 b=2 ..").
std::string field(std::string_view fields, std::string_view name) {
    // Takes the first space-separated piece that begins with the name and then '='. A value
    // therefore cannot hold a space, and a missing field and an empty one ("at=") both give "".
    // The '=' test keeps "at" from matching "atx=5".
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

std::int64_t number_of(const std::string& text, std::int64_t def) {
    // At most 18 characters, so 18 digits stay below the int64 limit. A lone "-" or any non-digit
    // gives def, so "-42" is -42 and "4x" is def.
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
    // Counts each '=' followed by '1', so "&01=1&02=0&03=1" gives 2.
    int n = 0;
    for (std::size_t p = 0; (p = bets.find('=', p)) != std::string_view::npos; ++p)
        if (p + 1 < bets.size() && bets[p + 1] == '1') ++n;
    return n;
}

std::string yen(std::int64_t amount) {
    // Puts a comma before each group of three digits counted from the right, so 1234567 becomes
    // "1,234,567円".
    std::string digits = std::to_string(amount < 0 ? -amount : amount), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return (amount < 0 ? "-" : "") + out + "円";
}

// "YYYY/MM/DD HH:NN:SS": digits where digits belong.
bool is_time(std::string_view t) {
    // Checks only the shape: positions 4 and 7 hold '/', 10 a space, 13 and 16 ':', and the rest
    // digits. A month of 99 passes.
    if (t.size() != 19) return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char want = i == 4 || i == 7 ? '/' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
        if (want == '0' ? t[i] < '0' || t[i] > '9' : t[i] != want) return false;
    }
    return true;
}

constexpr char kSum[] = " sum=";
// sizeof counts the terminating NUL, so this is 5, the length of " sum=".
constexpr std::size_t kSumSize = sizeof kSum - 1;

// A record's bytes as written: the body, its checksum, the line end.
std::string sealed(const std::string& body) {
    // Fills the eight hex digits from the last, four bits at a time, so the most significant
    // nibble comes first in lowercase. The line ends with CRLF.
    static const char hex[] = "0123456789abcdef";
    std::string sum(8, '0');
    std::uint32_t v = crc32(body);
    for (int i = 7; i >= 0; --i, v >>= 4) sum[static_cast<std::size_t>(i)] = hex[v & 15];
    return body + kSum + sum + "\r\n";
}

// The body of a line whose last field is its correct checksum; empty when
// there is none or it does not match.
std::string_view checked_body(std::string_view line) {
    // rfind takes the last " sum=". What follows it must be exactly eight lowercase hex digits,
    // since uppercase gives -1. The CRC is then recomputed over everything before " sum=".
    const std::size_t at = line.rfind(kSum);
    if (at == std::string_view::npos || line.size() - at - kSumSize != 8) return {};
    std::uint32_t sum = 0;
    for (char c : line.substr(at + kSumSize)) {
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return {};
        sum = sum << 4 | static_cast<std::uint32_t>(d);
    }
    const std::string_view body = line.substr(0, at);
    return crc32(body) == sum ? body : std::string_view();
}

// Up to 32 bytes of a line for a person: printable ASCII as it is, any
// other byte as \xNN, "..." when there is more.
std::string excerpt_of(std::string_view line) {
    // A backslash is escaped too, so every "\x" in the excerpt stands for one byte; a line feed
    // shows as "\x0a".
    static const char hex[] = "0123456789abcdef";
    std::string out;
    const std::size_t n = line.size() < 32 ? line.size() : 32;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (n < line.size()) out += "...";
    return out;
}

// A record's time, kind and fields: "YYYY/MM/DD HH:NN:SS kind fields sum=CRC"
// with a correct checksum. False for anything else.
struct Record {
    std::string time;
    // kind and fields are views into the line passed to split_record, valid only while that text
    // lives.
    std::string_view kind, fields;
};
bool split_record(std::string_view line, Record* r) {
    const std::string_view body = checked_body(line);
    // 21 is the 19-character time, a space and at least one character of kind. A kind with no
    // space after it, that is a record without fields, is refused below.
    if (body.size() < 21 || !is_time(body.substr(0, 19)) || body[19] != ' ') return false;
    r->time = std::string(body.substr(0, 19));
    const std::string_view rest = body.substr(20);
    const std::size_t space = rest.find(' ');
    if (space == std::string_view::npos) return false;
    r->kind = rest.substr(0, space);
    r->fields = rest.substr(space + 1);
    return true;
}

// Takes one line (without its line end) as a journal record. False when it
// is not a well-formed record with a correct checksum: a damaged one.
bool read_record(std::string_view line, std::size_t number, Journal* out, std::map<std::string, std::size_t>* by_id) {
    Record r;
    if (!split_record(line, &r)) return false;
    const std::string_view fields = r.fields;
    // Every kind read here needs an id; a claim record is not one of them and counts as damaged in
    // a journal.
    const std::string id = field(fields, "id");
    if (id.empty()) return false;
    if (r.kind == "intent") {
        // A later intent with a known id is not damaged but is dropped. The first one stays, and
        // every later outcome of that id goes to it.
        if (by_id->count(id)) return true;  // a record, but not a second vote of that id
        Entry e;
        e.line = number;
        e.intent.time = r.time;
        e.intent.id = id;
        e.intent.at = number_of(field(fields, "at"), 0);
        e.intent.batch = static_cast<int>(number_of(field(fields, "batch"), 0));
        e.intent.total = number_of(field(fields, "total"), 0);
        e.intent.known = static_cast<int>(number_of(field(fields, "known"), 0));
        e.intent.day = field(fields, "day");
        e.intent.request = field(fields, "request");
        e.intent.t = field(fields, "t");
        e.intent.bets = field(fields, "bets");
        (*by_id)[id] = out->entries.size();
        out->entries.push_back(std::move(e));
        return true;
    }
    if (r.kind == "retry") {
        Retry t;
        t.time = r.time;
        t.id = id;
        t.batch = static_cast<int>(number_of(field(fields, "batch"), 0));
        t.of = field(fields, "of");
        t.result = static_cast<std::int32_t>(number_of(field(fields, "result"), 0));
        t.receipt = field(fields, "receipt");
        t.request = field(fields, "request");
        t.line = number;
        // A retry without the earlier vote's id or with a batch below 1 counts as damaged.
        if (t.of.empty() || t.batch < 1) return false;
        out->retries.push_back(std::move(t));
        return true;
    }
    if (r.kind == "call") {
        Call c;
        c.time = r.time;
        c.id = id;
        c.code = static_cast<std::int32_t>(number_of(field(fields, "code"), 0));
        c.result = static_cast<std::int32_t>(number_of(field(fields, "result"), 0));
        c.request = field(fields, "request");
        const std::string results = field(fields, "results");
        // An empty results field gives no results. An empty piece such as in "1,,2" reads as kNone
        // and refuses the record, as does a value outside int32.
        for (std::size_t pos = 0; pos < results.size();) {
            std::size_t comma = results.find(',', pos);
            if (comma == std::string::npos) comma = results.size();
            constexpr std::int64_t kNone = INT64_MIN;
            const std::int64_t v = number_of(results.substr(pos, comma - pos), kNone);
            if (v == kNone || v < INT32_MIN || v > INT32_MAX) return false;
            if (comma + 1 == results.size()) return false;  // a trailing comma
            c.results.push_back(static_cast<std::int32_t>(v));
            pos = comma + 1;
        }
        c.line = number;
        out->calls.push_back(std::move(c));
        return true;
    }
    // Any other kind counts as damaged.
    if (r.kind != "outcome") return false;
    Outcome o;
    o.time = r.time;
    o.id = id;
    o.result = static_cast<std::int32_t>(number_of(field(fields, "result"), 0));
    o.receipt = field(fields, "receipt");
    const std::optional<By> by = by_of(field(fields, "by"));
    // A by text that is not in kBy counts as damaged.
    if (!by) return false;
    o.by = *by;
    auto it = by_id->find(id);
    // An outcome with no earlier intent of its id is accepted but kept nowhere. This includes one
    // that comes before its intent in the file.
    if (it != by_id->end()) out->entries[it->second].outcomes.push_back(std::move(o));
    return true;
}

// Calls take(line, number) for every non-empty line of text (line ends
// removed); the lines it refuses are gathered into damaged stretches.
template <typename Take>
void read_lines(std::string_view text, std::vector<Damaged>* damaged, Take take) {
    // number counts every line from 1, empty ones included, so stretch numbers match the file's
    // lines. Trailing CRs are stripped before the test and are not counted in bytes.
    std::size_t pos = 0, number = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++number;
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        if (take(line, number)) continue;
        // Damaged lines in a row are one stretch.
        if (!damaged->empty() && damaged->back().line + damaged->back().lines == number) {
            ++damaged->back().lines;
            damaged->back().bytes += line.size();
        } else {
            damaged->push_back({number, 1, line.size(), excerpt_of(line)});
        }
    }
}

}  // namespace

std::uint32_t crc32(std::string_view bytes) {
    // The reflected CRC-32 with polynomial 0xEDB88320, an all-ones start and an all-ones final
    // xor, as zlib computes it. The table is built once, on the first call.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (char b : bytes) c = table[(c ^ static_cast<unsigned char>(b)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

namespace {
// by_text and by_of both scan this one table, so a text written for a By reads back as the same
// By.
constexpr struct {
    By by;
    const char* text;
} kBy[] = {{By::kPage, "page"}, {By::kCheck, "check"},   {By::kUnknown, "unknown"}, {By::kExpired, "expired"},
           {By::kHand, "hand"}, {By::kClosed, "closed"}, {By::kWindow, "window"}};
}  // namespace

const char* by_text(By by) {
    for (const auto& b : kBy)
        if (b.by == by) return b.text;
    // A By not in the table is written as "unknown", which reads back as kUnknown.
    return "unknown";
}

std::optional<By> by_of(std::string_view text) {
    for (const auto& b : kBy)
        if (text == b.text) return b.by;
    return std::nullopt;
}

std::string intent_line(const Intent& i) {
    // day and request are left out when empty, while t and bets are always written, even as "t=".
    // Since fields are split at spaces, no value may hold one.
    return sealed(i.time + " intent id=" + i.id + " at=" + std::to_string(i.at) + " batch=" + std::to_string(i.batch) +
                  " total=" + std::to_string(i.total) + " known=" + std::to_string(i.known) +
                  (i.day.empty() ? std::string() : " day=" + i.day) +
                  (i.request.empty() ? std::string() : " request=" + i.request) + " t=" + i.t + " bets=" + i.bets);
}

std::string outcome_line(const Outcome& o) {
    // receipt is left out when empty and reads back as "".
    return sealed(o.time + " outcome id=" + o.id + " result=" + std::to_string(o.result) +
                  (o.receipt.empty() ? std::string() : " receipt=" + o.receipt) + " by=" + by_text(o.by));
}

std::string retry_line(const Retry& r) {
    return sealed(r.time + " retry id=" + r.id + " batch=" + std::to_string(r.batch) + " of=" + r.of +
                  " result=" + std::to_string(r.result) +
                  (r.receipt.empty() ? std::string() : " receipt=" + r.receipt) + " request=" + r.request);
}

std::string call_line(const Call& c) {
    std::string results;
    // An empty list writes "results=", which reads back as no results.
    for (std::int32_t r : c.results) results += (results.empty() ? "" : ",") + std::to_string(r);
    return sealed(c.time + " call id=" + c.id + " code=" + std::to_string(c.code) +
                  " result=" + std::to_string(c.result) + " request=" + c.request + " results=" + results);
}

std::string call_of(const std::string& batch_id) {
    // Cuts at the last dash because batch ids are the call id, '-' and k: "C1-3" gives "C1". An id
    // without a dash is returned whole.
    const std::size_t dash = batch_id.rfind('-');
    return dash == std::string::npos ? batch_id : batch_id.substr(0, dash);
}

std::string claim_line(const Claim& c) {
    return sealed(c.time + " claim day=" + c.day + " receipt=" + c.receipt + " id=" + c.id);
}

Claims read_claims(std::string_view text) {
    Claims out;
    // Only claim records with an 8-character day, a receipt and an id are kept; every other line
    // goes to damaged.
    read_lines(text, &out.damaged, [&](std::string_view line, std::size_t) {
        Record r;
        if (!split_record(line, &r) || r.kind != "claim") return false;
        Claim c;
        c.time = r.time;
        c.day = field(r.fields, "day");
        c.receipt = field(r.fields, "receipt");
        c.id = field(r.fields, "id");
        if (c.day.size() != 8 || c.receipt.empty() || c.id.empty()) return false;
        out.claims.push_back(std::move(c));
        return true;
    });
    return out;
}

Journal read_journal(std::string_view text) {
    Journal out;
    // Ids are matched only within this one text.
    std::map<std::string, std::size_t> by_id;
    read_lines(text, &out.damaged,
               [&](std::string_view line, std::size_t number) { return read_record(line, number, &out, &by_id); });
    return out;
}

// Only the entries; retries, calls and damaged stretches are dropped.
std::vector<Entry> read(std::string_view text) { return read_journal(text).entries; }

namespace {

std::string describe_entry(const Entry& e) {
    std::string out = e.intent.time + "  第" + std::to_string(e.intent.batch) + "バッチ  " +
                      std::to_string(bet_count(e.intent.bets)) + "件 " + yen(e.intent.total) + "  ";
    if (e.outcomes.empty()) {
        out += "結果未確認 (outcome not seen yet: settled by the next call)";
    } else {
        // Only the last outcome of an intent is shown.
        const Outcome& o = e.outcomes.back();
        const std::string when = o.by == By::kCheck    ? " 事後確認 (found out afterwards)"
                                 : o.by == By::kHand   ? " 手動で確定 (settled by hand)"
                                 : o.by == By::kWindow ? " ブラウザで投票 (voted in the browser window)"
                                                       : "";
        const std::string result = std::to_string(o.result);
        // unknown, expired and closed are tested before the result, so their result is not shown.
        // For example, by check, result 0 and receipt "123" falls through to "投票済み 受付番号123
        // (placed, receipt 123) 事後確認 (found out afterwards)".
        if (o.by == By::kUnknown)
            out += "結果不明 (outcome unknown: check the day's receipts before voting again)";
        else if (o.by == By::kExpired)
            out += "確認期限切れ (too old to check: see the receipts of that day)";
        else if (o.by == By::kClosed)
            out += "未投票 戻値" + result + " 発売締切後の受付一覧になし (not placed, result " + result +
                   ": not among the receipts listed after sales closed)";
        else if (o.by == By::kWindow && o.result != 0)
            out += "未投票 ブラウザで投票されず (not voted in the browser window)";
        else if (o.result == 0 && o.receipt.empty())
            out += "投票済み (placed)" + when;
        else if (o.result == 0)
            out += "投票済み 受付番号" + o.receipt + " (placed, receipt " + o.receipt + ")" + when;
        else
            out += "未投票 戻値" + result + " (not placed, result " + result + ")" + when;
    }
    return out + "  id=" + e.intent.id + "\r\n";
}

std::string describe_damaged(const Damaged& d) {
    const std::string where =
        d.lines > 1 ? std::to_string(d.line) + "-" + std::to_string(d.line + d.lines - 1) : std::to_string(d.line);
    return "第" + where + "行  破損した記録 (damaged record: line " + where + ", " + std::to_string(d.bytes) +
           " bytes: \"" + d.excerpt + "\")\r\n";
}

std::string describe_retry(const Retry& r) {
    std::string out =
        r.time + "  第" + std::to_string(r.batch) + "バッチ  投票 " + r.of + " の結果を引き継ぎ、送信せず: ";
    // Only result 0 counts as placed; any other result is shown as still unknown.
    if (r.result == 0)
        out += "投票済み 受付番号" + r.receipt + " (repeated call: the earlier vote " + r.of + " is placed, receipt " +
               r.receipt + "; nothing sent)";
    else
        out += "結果不明 (repeated call: the earlier vote " + r.of +
               " is still unknown; nothing sent: check the day's receipts)";
    return out + "  id=" + r.id + "\r\n";
}

}  // namespace

std::string describe(const Journal& journal) {
    // Every line for a person, in file order.
    std::vector<std::pair<std::size_t, std::string>> lines;
    for (const Entry& e : journal.entries) lines.emplace_back(e.line, describe_entry(e));
    for (const Retry& r : journal.retries) lines.emplace_back(r.line, describe_retry(r));
    for (const Damaged& d : journal.damaged) lines.emplace_back(d.line, describe_damaged(d));
    // Each record and stretch carries its own first line number, so sorting by it puts the three
    // lists back into file order. Call records are not shown.
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    for (const auto& [line, text] : lines) out += text;
    return out;
}

std::string describe(const std::vector<Entry>& entries) { return describe(Journal{entries, {}, {}, {}}); }

std::string describe_damaged_claims(const Claims& claims, const std::string& path) {
    std::string out;
    // Each damaged stretch of the claims file is prefixed with its path, since the line numbers
    // are that file's.
    for (const Damaged& d : claims.damaged) out += path + " " + describe_damaged(d);
    return out;
}

}  // namespace betpilot::journal
