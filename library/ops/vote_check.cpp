#include "ops/vote_check.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "betpilot.h"
#include "betpilot/bet_wire.h"
#include "betpilot/civil_date.h"
#include "betpilot/exchange.h"
#include "betpilot/journal.h"
#include "betpilot/text.h"
#include "betpilot_web.h"
#include "bridge/browser.h"
#include "bridge/form.h"
#include "core/account_lock.h"
#include "core/call_log.h"
#include "core/journal_file.h"
#include "library_state.h"
#include "ops/login.h"
#include "ops/outline.h"
#include "platform/platform.h"

namespace betpilot {
namespace {

constexpr char kCheckLabel[] = "IPAT投票結果確認";
constexpr int kCheckPercent = 50;
// The check's login is tried afresh once when a page of the check is not
// what it asked for.
constexpr int kCheckAttempts = 2;

// The digits of a text read as one number ("1,600円" is 1600); -1 without digits.
std::int64_t digits_of(std::string_view text) {
    std::int64_t v = -1;
    for (char c : text) {
        if (c < '0' || c > '9') continue;
        if (v > 100000000000LL) return -1;
        v = (v < 0 ? 0 : v * 10) + (c - '0');
    }
    return v;
}

using Lines = std::vector<std::vector<int>>;

// The selections cell of a vote-contents row: one line a group, the lines
// joined by a full-width minus, the numbers of a line by commas.
Lines selection_lines(std::string_view buy) {
    Lines lines(1);
    int v = -1;
    auto end_number = [&] {
        if (v >= 0) lines.back().push_back(v);
        v = -1;
    };
    for (std::size_t i = 0; i < buy.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(buy[i]);
        if (is_sjis_lead(c) && i + 1 < buy.size()) {
            end_number();
            if (c == 0x81 && static_cast<unsigned char>(buy[i + 1]) == 0x7C) lines.emplace_back();  // "－"
            ++i;
        } else if (c >= '0' && c <= '9') {
            v = (v < 0 ? 0 : v * 10) + (c - '0');
            if (v > 99) v = 99;
        } else {
            end_number();
        }
    }
    end_number();
    for (auto& line : lines) std::sort(line.begin(), line.end());
    return lines;
}

// One bet as a vote-contents page shows it.
struct Shape {
    std::string course;
    std::int64_t race = 0;
    std::string kind, how;
    Lines lines;
    std::int64_t yen = 0;
    bool operator<(const Shape& o) const {
        return std::tie(course, race, kind, how, lines, yen) <
               std::tie(o.course, o.race, o.kind, o.how, o.lines, o.yen);
    }
    bool operator==(const Shape& o) const {
        return std::tie(course, race, kind, how, lines, yen) ==
               std::tie(o.course, o.race, o.kind, o.how, o.lines, o.yen);
    }
};

// A trifecta's multi flag shares its position with horse 18 of group 3,
// which the page shows or not as the race has 18 runners or not: for such
// a bet 18 is left out of its last line on both sides.
void drop_ambiguous_18(Shape& s) {
    if (!s.lines.empty()) {
        auto& last = s.lines.back();
        last.erase(std::remove(last.begin(), last.end(), 18), last.end());
    }
}

void drop_empty_lines(Lines& lines) {
    lines.erase(std::remove_if(lines.begin(), lines.end(), [](const auto& l) { return l.empty(); }), lines.end());
}

bool trifecta_multi(const BetEntry& b) {
    return b.type.size() == 2 && b.type[1] == '8' && wire::mask_position(b.mask, 54);
}

Shape shape_of(const BetEntry& b) {
    Shape s;
    const wire::BetType* type = wire::find_bet_type(b.type);
    s.course = wire::course_name(b.course);
    s.race = b.race;
    s.kind = type ? wire::kind_name(type->kind_digit) : "?";
    s.how = type ? wire::method_name(*type) : "?";
    if (trifecta_multi(b)) s.how += "マルチ";
    // The third group of a bracket formation only marks frames of its
    // first two groups that hold two runners or more: it is not shown.
    const int groups = b.type == "13" ? 2 : 3;
    for (int g = 1; g <= groups; ++g) s.lines.push_back(b.group(g));
    drop_empty_lines(s.lines);
    if (trifecta_multi(b)) drop_ambiguous_18(s);
    drop_empty_lines(s.lines);
    s.yen = b.stake * 100;
    return s;
}

Shape shape_of(const VoteRecord& r, bool ambiguous_18) {
    Shape s;
    s.course = remove_spaces(r.course);
    s.race = digits_of(r.race);
    s.kind = remove_spaces(r.kind);
    s.how = remove_spaces(r.how);
    s.lines = selection_lines(r.buy);
    drop_empty_lines(s.lines);
    if (ambiguous_18) drop_ambiguous_18(s);
    drop_empty_lines(s.lines);
    s.yen = digits_of(r.money);
    return s;
}

PageReply ask(std::string_view request) {
    return browser_request(kCheckLabel, kCheckPercent, request, DriverWindow::kHidden);
}

// "YYYYMMDD" to a day number; -1 when it is not a date.
std::int64_t day_of(std::string_view yyyymmdd) {
    if (yyyymmdd.size() != 8) return -1;
    const int y = to_int(yyyymmdd.substr(0, 4), -1), m = to_int(yyyymmdd.substr(4, 2), -1),
              d = to_int(yyyymmdd.substr(6, 2), -1);
    if (y < 1 || !civil::valid_date(y, m, d)) return -1;
    return civil::days_from_civil(y, m, d);
}

std::string two_digits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

std::string machine_day() {
    const platform::LocalTime now = platform::env().now_local();
    return std::to_string(now.year) + two_digits(now.month) + two_digits(now.day);
}

// The journal's day of an intent: the service's day it recorded, else the
// date of its time stamp ("YYYY/MM/DD ...").
std::string intent_day(const journal::Intent& intent) {
    if (!intent.day.empty()) return intent.day;
    const std::string& t = intent.time;
    if (t.size() < 10 || t[4] != '/' || t[7] != '/') return {};
    return t.substr(0, 4) + t.substr(5, 2) + t.substr(8, 2);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The page the check's login leads to carries the session of the menu.
bool is_session_page(std::string_view page) {
    for (const char* name : {"uh", "u", "nm", "zj"})
        if (exchange::form_value(page, name).empty()) return false;
    return true;
}

// A receipt list carries its receipts in the script array "Ub", declared
// also when the day holds none.
bool is_receipt_list(std::string_view page) {
    return find_text(page, "Ub[") > 0 || find_text(page, "Ub = new Array") > 0 || find_text(page, "Ub=new Array") > 0;
}

// One attempt of a check: its login, then the list and the contents.
class Check {
  public:
    Check(CallContext& ctx, const BatchQuery& q) : ctx_(ctx), q_(q), looked_at_(static_cast<std::size_t>(q.known)) {}

    BatchCheck run() {
        BatchCheck out;
        for (int attempt = 0; attempt < kCheckAttempts; ++attempt) {
            switch (attempt_once(out)) {
                case Step::kDone:
                    return out;
                case Step::kUnreadable:
                    out.status = BatchCheck::Status::kUnknown;
                    continue;  // once more from a fresh login
            }
        }
        return out;
    }

  private:
    enum class Step { kDone, kUnreadable };

    Step attempt_once(BatchCheck& out) {
        platform::Env& e = platform::env();
        // The login: its page shows the day, the sales and the session.
        const PageReply login = ask(login_lines(ctx_, true));
        out.failure = login.code;
        if (out.failure != 0 || !is_session_page(login.page)) return unreadable(out);
        read_session_values(ctx_, login.page);
        const std::string today = service_day(login.page);
        const std::string day = q_.day.empty() ? today : q_.day;
        const std::int64_t age = day_of(today) - day_of(day);
        if (age < 0 || age > 1 || day_of(day) < 0) {
            out.status = BatchCheck::Status::kTooOld;
            return Step::kDone;
        }
        const std::string_view selector = age == 0 ? exchange::kToday : exchange::kPreviousDay;
        // Read before the list: a list read after every race had closed proves absence.
        out.sales_closed = age == 1 || all_races_closed(login.page);

        const exchange::Session session = session_fields(ctx_);
        const std::string list_line = exchange::receipt_list_line(ctx_.addresses.ipat, session, selector);
        const std::int64_t start = e.now_ms();
        const int poll =
            static_cast<int>(std::clamp<std::int64_t>((q_.in_flight_until - start) / 4, 1000, 5000) / 100 * 100);
        for (;;) {
            const PageReply list = ask(list_line);
            out.failure = list.code;
            if (out.failure != 0 || !is_receipt_list(list.page)) return unreadable(out);
            const std::vector<std::string> receipts = read_receipt_list(list.page);
            if (receipts.size() < static_cast<std::size_t>(q_.known)) {
                // The list lost receipts it had: it cannot be trusted.
                out.status = BatchCheck::Status::kUnknown;
                return Step::kDone;
            }
            for (; looked_at_ < receipts.size(); ++looked_at_) {
                const std::string& no = receipts[looked_at_];
                if (q_.claimed.count(no)) continue;
                const PageReply reply = ask(exchange::vote_contents_line(ctx_.addresses.ipat, session, selector, no));
                out.failure = reply.code;
                const VoteContents contents = read_vote_contents(reply.page);
                if (out.failure != 0 || remove_spaces(contents.no) != no) return unreadable(out);
                if (same_bets(contents, q_.bets, q_.total)) {
                    out.status = BatchCheck::Status::kRecorded;
                    out.receipt = no;
                    out.known_after = static_cast<int>(receipts.size());
                    return Step::kDone;
                }
            }
            const std::int64_t now = e.now_ms();
            if (now >= q_.in_flight_until) {
                out.status = BatchCheck::Status::kAbsent;
                out.known_after = static_cast<int>(receipts.size());
                return Step::kDone;
            }
            wait_ms(static_cast<int>(std::min<std::int64_t>(poll, (q_.in_flight_until - now + 99) / 100 * 100)));
        }
    }

    Step unreadable(BatchCheck& out) {
        out.status = BatchCheck::Status::kUnknown;
        if (out.failure == 0) out.failure = BETPILOT_ERR_OUTCOME_UNKNOWN;
        return Step::kUnreadable;
    }

    bool all_races_closed(std::string_view outline) const {
        if (q_.bets.empty()) return false;
        for (const BetEntry& b : q_.bets)
            if (!race_sales_closed(outline, b.course, b.race)) return false;
        return true;
    }

    CallContext& ctx_;
    const BatchQuery& q_;
    std::size_t looked_at_;  // receipts before this one are not the batch
};

// The account's claims file: the receipts that batches of any base
// directory of the account have claimed, "YYYYMMDD NNNN ID" a line: the
// day, the receipt and the journal vote that claimed it (each written after
// a line end of its own, so that a torn one hides no other).
std::string account_files_folder() {
    std::string error;
    const std::string folder = account_folder(library_state().base_dir, &error);
    return folder.empty() ? std::string() : folder;
}

constexpr std::size_t kClaimsKeepBytes = 256 * 1024;

}  // namespace

std::set<std::string> account_claims(const CallContext& ctx, const std::string& day, const std::string& except_id) {
    std::set<std::string> out;
    const std::string folder = account_files_folder();
    if (folder.empty()) return out;
    const std::string path = folder + account_key(ctx.credentials) + ".claims";
    const JournalFileText file = read_journal_file(path);
    if (!file.ok()) return out;
    std::string kept;  // the claims of the last days, when the file has grown large
    for_each_line(file.text, [&](std::string_view line) {
        if (line.size() < 10 || line[8] != ' ') return;
        const std::string_view d = line.substr(0, 8);
        if (d == day) {
            // "RECEIPT ID"; a claim without an id (older files) is anyone's.
            const std::string_view rest = line.substr(9);
            const std::size_t space = rest.find(' ');
            const bool own =
                space != std::string_view::npos && !except_id.empty() && rest.substr(space + 1) == except_id;
            if (!own) out.insert(std::string(rest.substr(0, space)));
        }
        if (d >= std::string_view(day).substr(0, 6)) kept += "\n" + std::string(line) + "\n";
    });
    if (file.text.size() > kClaimsKeepBytes) (void)platform::env().write_file(path, kept);
    return out;
}

void record_claim(const CallContext& ctx, const std::string& day, const std::string& receipt, const std::string& id) {
    const std::string folder = account_files_folder();
    if (folder.empty() || day.empty() || receipt.empty()) return;
    (void)platform::env().append_file(folder + account_key(ctx.credentials) + ".claims",
                                      "\n" + day + " " + receipt + " " + id + "\n");
}

bool same_bets(const VoteContents& contents, const std::vector<BetEntry>& bets, std::int64_t total) {
    if (contents.records.size() != bets.size() || digits_of(contents.buy_money) != total) return false;
    std::vector<Shape> want, got;
    std::map<std::pair<std::string, std::int64_t>, bool> ambiguous;  // (course, race) of multi trifectas
    for (const BetEntry& b : bets) {
        want.push_back(shape_of(b));
        if (trifecta_multi(b)) ambiguous[{want.back().course, want.back().race}] = true;
    }
    for (const VoteRecord& r : contents.records) {
        const bool multi = remove_spaces(r.how).find("マルチ") != std::string::npos;
        got.push_back(shape_of(r, multi && ambiguous.count({remove_spaces(r.course), digits_of(r.race)})));
    }
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    return want == got;
}

BatchCheck check_batch(CallContext& ctx, const BatchQuery& q) { return Check(ctx, q).run(); }

std::int32_t count_receipts(CallContext& ctx, int* count) {
    const PageReply reply = browser_request(
        "IPAT受付番号照会", 35, exchange::receipt_list_line(ctx.addresses.ipat, session_fields(ctx), exchange::kToday),
        DriverWindow::kHidden);
    if (reply.code != 0) return reply.code;
    if (!is_receipt_list(reply.page)) return BETPILOT_ERR_NO_PAGE;  // nothing is sent without the count
    *count = static_cast<int>(read_receipt_list(reply.page).size());
    return 0;
}

std::string service_day(std::string_view page) {
    for (std::size_t i = 0; i + 10 <= page.size(); ++i) {
        const std::string_view d = page.substr(i, 10);
        if (d[4] != '/' || d[7] != '/') continue;
        if (!is_digit(d[0]) || !is_digit(d[1]) || !is_digit(d[2]) || !is_digit(d[3]) || !is_digit(d[5]) ||
            !is_digit(d[6]) || !is_digit(d[8]) || !is_digit(d[9]))
            continue;
        if (i > 0 && is_digit(page[i - 1])) continue;
        const std::string day = std::string(d.substr(0, 4)) + std::string(d.substr(5, 2)) + std::string(d.substr(8, 2));
        if (day_of(day) >= 0) return day;
    }
    return machine_day();
}

bool race_sales_closed(std::string_view outline, int course, int race) {
    if (course < 1 || course > kCourses || race < 1 || race > kRaces) return false;
    return race_sale_status(outline, course, race) == "締切";
}

std::string bet_identity(const BetEntry& b) {
    return std::to_string(b.course) + "/" + std::to_string(b.race) + "/" + b.type + "/" + b.mask;
}

std::string journal_time() {
    std::string stamp = log_time_stamp();
    if (!stamp.empty() && stamp.back() == ' ') stamp.pop_back();
    return stamp;
}

void append_outcome(JournalFile& journal, const std::string& id, std::int32_t result, const std::string& receipt,
                    const char* by) {
    journal::Outcome o;
    o.time = journal_time();
    o.id = id;
    o.result = result;
    o.receipt = receipt;
    o.by = by;
    // Not flushed: a lost outcome leaves its vote open, so the next call
    // checks it again (and holds back a repeat of its bets until then); the
    // record that must be on the disk is the intent, before its execution.
    (void)journal.append(journal::outcome_line(o), false);
}

std::set<std::string> claimed_receipts(const std::vector<journal::Entry>& entries, const std::string& day) {
    std::set<std::string> out;
    for (const journal::Entry& e : entries)
        for (const journal::Outcome& o : e.outcomes)
            if (!o.receipt.empty() && o.result == 0 && intent_day(e.intent) == day) out.insert(o.receipt);
    return out;
}

std::vector<OpenVote> settle_journal(CallContext& ctx) {
    platform::Env& e = platform::env();
    const std::string path = library_state().base_dir + journal::kFileName;
    // A damaged record is no vote: it is passed over and the others read on.
    const JournalFileText file = read_journal_file(path);
    if (!file.ok()) return {};
    const std::string& text = file.text;
    JournalFile writer(path);
    const std::vector<journal::Entry> entries = journal::read(text);
    std::vector<const journal::Entry*> open;
    for (const journal::Entry& entry : entries)
        if (!entry.settled()) open.push_back(&entry);
    if (open.empty()) {
        // Every vote in it is settled: a large journal makes way for a new
        // one, the last one kept beside it.
        if (text.size() > journal::kRotateBytes && e.write_file(path + journal::kOldSuffix, text)) e.remove_file(path);
        return {};
    }

    std::vector<OpenVote> still_open;
    // Receipts the journal's settled votes hold, by day; grows as votes are settled.
    std::map<std::string, std::set<std::string>> settled;
    for (const journal::Entry* entry : open) {
        const journal::Intent& intent = entry->intent;
        std::optional<std::vector<BetEntry>> bets = read_batch_text(intent.bets);
        if (!bets) {
            append_outcome(writer, intent.id, BETPILOT_ERR_OUTCOME_UNKNOWN, "", "expired");
            continue;
        }
        const std::string day = intent_day(intent);
        if (!settled.count(day)) settled[day] = claimed_receipts(entries, day);
        BatchQuery q;
        q.bets = *bets;
        q.total = intent.total;
        q.known = intent.known;
        q.day = day;
        q.in_flight_until = intent.at + ctx.check_wait_ms;
        q.claimed = settled[day];
        // The vote's own claim does not hide its receipt from it: the claim
        // is written before the outcome, and a call may have died between.
        for (const std::string& r : account_claims(ctx, day, intent.id)) q.claimed.insert(r);
        const BatchCheck c = check_batch(ctx, q);
        if (c.status == BatchCheck::Status::kRecorded) {
            append_outcome(writer, intent.id, 0, c.receipt, "check");
            settled[day].insert(c.receipt);
            record_claim(ctx, day, c.receipt, intent.id);
            continue;
        }
        if (c.status == BatchCheck::Status::kAbsent && c.sales_closed) {
            append_outcome(writer, intent.id, BETPILOT_ERR_NO_PAGE, "", "closed");
            continue;
        }
        if (c.status == BatchCheck::Status::kTooOld) {
            // The service lists the receipts of its day and the one before only.
            append_outcome(writer, intent.id, BETPILOT_ERR_OUTCOME_UNKNOWN, "", "expired");
            continue;
        }
        // Still open: said once in the journal, and no vote repeats its bets.
        if (entry->outcomes.empty()) append_outcome(writer, intent.id, BETPILOT_ERR_OUTCOME_UNKNOWN, "", "unknown");
        OpenVote v;
        v.id = intent.id;
        for (const BetEntry& b : *bets) v.bets.insert(bet_identity(b));
        still_open.push_back(std::move(v));
    }
    return still_open;
}

}  // namespace betpilot
