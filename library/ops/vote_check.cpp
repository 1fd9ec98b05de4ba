#include "ops/vote_check.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "betpilot.h"
#include "betpilot_web.h"
#include "bridge/browser.h"
#include "core/call_log.h"
#include "core/journal_file.h"
#include "betpilot/bet_wire.h"
#include "betpilot/journal.h"
#include "library_state.h"
#include "betpilot/text.h"
#include "ops/login.h"
#include "ops/outline.h"
#include "platform/platform.h"

namespace betpilot {
namespace {

constexpr char kCheckLabel[] = "IPAT投票結果確認";
constexpr int kCheckPercent = 50;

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

// Every run of digits of a text as a number: the selections of a bet line,
// whatever separates them.
std::set<int> numbers_of(std::string_view text) {
    std::set<int> out;
    int v = -1;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : ' ';
        if (c >= '0' && c <= '9') {
            v = (v < 0 ? 0 : v * 10) + (c - '0');
            if (v > 99) v = 99;
        } else if (v >= 0) {
            out.insert(v);
            v = -1;
        }
    }
    return out;
}

// What a bet line of the contents and a bet of the batch are compared by.
using Signature = std::tuple<std::string, int, std::string, std::int64_t, std::set<int>>;

Signature signature_of(const BetEntry& b) {
    const int kind = b.type.size() == 2 ? b.type[1] - '0' : 0;
    std::set<int> numbers;
    // The third group of a bracket formation only marks frames of its
    // first two groups that hold two runners or more: it is not shown.
    const int groups = b.type == "13" ? 2 : 3;
    for (int g = 1; g <= groups; ++g)
        for (int n : b.group(g)) numbers.insert(n);
    return {wire::course_name(b.course), b.race, wire::kind_name(kind), b.stake * 100, numbers};
}

Signature signature_of(const VoteRecord& r, bool trifecta_multi) {
    std::set<int> numbers = numbers_of(r.buy);
    if (trifecta_multi) numbers.erase(18);
    return {remove_spaces(r.course), static_cast<int>(digits_of(r.race)), remove_spaces(r.kind), digits_of(r.money),
            numbers};
}

std::int32_t ask(std::string_view request) { return browser_request(kCheckLabel, kCheckPercent, request, "0"); }

}  // namespace

bool same_bets(const VoteContents& contents, const std::vector<BetEntry>& bets, std::int64_t total) {
    if (contents.records.size() != bets.size() || digits_of(contents.buy_money) != total) return false;
    // A trifecta's multi flag shares its position with horse 18 of group 3,
    // which the page shows or not as the race has 18 runners or not: with
    // such a bet in the batch, 18 is left out of the comparison.
    bool multi = false;
    std::vector<Signature> want, got;
    for (const BetEntry& b : bets) {
        want.push_back(signature_of(b));
        const std::vector<int> third = b.group(3);
        if (b.type.size() == 2 && b.type[1] == '8' && !third.empty() && third.back() == 18) multi = true;
    }
    for (const VoteRecord& r : contents.records) got.push_back(signature_of(r, multi));
    if (multi)
        for (Signature& s : want) std::get<4>(s).erase(18);
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    return want == got;
}

BatchCheck check_batch(CallContext& ctx, const BatchQuery& q) {
    platform::Env& e = platform::env();
    const std::string login = login_lines(ctx, true) + "\r\n" + ctx.addresses.ipat;
    const std::string list_line = login + "/pw_130_i.cgi " + inquiry_params(ctx.credentials) + "&k=" + q.day;
    const std::string contents_line = login + "/pw_110_i.cgi uh=[uh]&inetid=" + ctx.credentials.inet_id +
                                      "&g=130&u=[u]&nm=[nm]&zj=[zj]&k=" + q.day + "&n=";
    BatchCheck out;
    std::size_t looked_at = static_cast<std::size_t>(q.known);  // receipts before these are not the batch
    const std::int64_t start = e.now_ms();
    const int poll =
        static_cast<int>(std::clamp<std::int64_t>((q.in_flight_until - start) / 4, 1000, 5000) / 100 * 100);
    for (;;) {
        out.failure = ask(list_line);
        if (out.failure != 0) return out;
        const std::vector<std::string> receipts = read_receipt_list(library_state().last_page);
        if (receipts.size() < static_cast<std::size_t>(q.known)) return out;  // the list lost receipts: no answer
        for (; looked_at < receipts.size(); ++looked_at) {
            out.failure = ask(contents_line + receipts[looked_at]);
            if (out.failure != 0) return out;
            if (same_bets(read_vote_contents(library_state().last_page), q.bets, q.total)) {
                out.status = BatchCheck::Status::kRecorded;
                out.receipt = receipts[looked_at];
                out.known_after = static_cast<int>(receipts.size());
                return out;
            }
        }
        const std::int64_t now = e.now_ms();
        if (now >= q.in_flight_until) {
            out.status = BatchCheck::Status::kNotRecorded;
            out.known_after = static_cast<int>(receipts.size());
            return out;
        }
        wait_ms(static_cast<int>(std::min<std::int64_t>(poll, (q.in_flight_until - now + 99) / 100 * 100)));
    }
}

std::int32_t count_receipts(CallContext& ctx, int* count) {
    const SessionValues& s = ctx.session;
    const std::int32_t rc =
        browser_request("IPAT受付番号照会", 35,
                        ctx.addresses.ipat + "/pw_130_i.cgi uh=" + s.uh + "&inetid=" + ctx.credentials.inet_id +
                            "&g=090&u=" + s.u + "&nm=" + s.nm + "&zj=" + s.zj + "&k=1",
                        "0");
    if (rc == 0) *count = static_cast<int>(read_receipt_list(library_state().last_page).size());
    return rc;
}

void refresh_session(CallContext& ctx) {
    for (auto [name, value] : {std::pair<const char*, std::string*>{"uh", &ctx.session.uh},
                               {"u", &ctx.session.u},
                               {"nm", &ctx.session.nm},
                               {"zj", &ctx.session.zj}}) {
        std::string v = get_form_value(name);
        if (!v.empty()) *value = std::move(v);
    }
}

std::int64_t clock_seconds() { return platform::env().now_ms() / 1000; }

std::string journal_time() {
    std::string stamp = log_time_stamp();
    if (!stamp.empty() && stamp.back() == ' ') stamp.pop_back();
    return stamp;
}

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t day_number(int y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = static_cast<int>(y - era * 400);
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// "YYYY/MM/DD ..." to a day number; -1 when it is not a date.
std::int64_t day_of_stamp(std::string_view stamp) {
    if (stamp.size() < 10 || stamp[4] != '/' || stamp[7] != '/') return -1;
    const int y = to_int(stamp.substr(0, 4), -1), m = to_int(stamp.substr(5, 2), -1),
              d = to_int(stamp.substr(8, 2), -1);
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > 31) return -1;
    return day_number(y, m, d);
}

void write_outcome(JournalFile& file, const std::string& id, std::int32_t result, const std::string& receipt,
                   const char* by) {
    journal::Outcome o;
    o.time = journal_time();
    o.id = id;
    o.result = result;
    o.receipt = receipt;
    o.by = by;
    (void)file.append(journal::outcome_line(o), true);
}

}  // namespace

std::int32_t settle_journal(CallContext& ctx) {
    platform::Env& e = platform::env();
    const std::string path = library_state().base_dir + journal::kFileName;
    // A damaged record is no vote: it is passed over and the others read on.
    const JournalFileText file = read_journal_file(path);
    if (!file.ok()) return 0;
    const std::string& text = file.text;
    JournalFile writer(path);
    std::vector<journal::Entry> open;
    for (journal::Entry& entry : journal::read(text))
        if (!entry.settled()) open.push_back(std::move(entry));
    if (open.empty()) {
        // Every vote in it is settled: a large journal makes way for a new
        // one, the last one kept beside it.
        if (text.size() > journal::kRotateBytes && e.write_file(path + journal::kOldSuffix, text)) e.remove_file(path);
        return 0;
    }

    const platform::LocalTime now = e.now_local();
    const std::int64_t today = day_number(now.year, now.month, now.day);
    std::int32_t result = 0;
    for (const journal::Entry& entry : open) {
        const journal::Intent& intent = entry.intent;
        const std::int64_t age_days = today - day_of_stamp(intent.time);
        std::optional<std::vector<BetEntry>> bets = read_batch_text(intent.bets);
        if (!bets || age_days < 0 || age_days > 1) {
            // The service lists the receipts of this day and the one before only.
            write_outcome(writer, intent.id, BETPILOT_ERR_OUTCOME_UNKNOWN, "", "expired");
            continue;
        }
        BatchQuery q;
        q.bets = std::move(*bets);
        q.total = intent.total;
        q.known = intent.known;
        q.day = age_days == 0 ? "1" : "2";
        q.in_flight_until = intent.at + ctx.check_wait_ms;
        const BatchCheck c = check_batch(ctx, q);
        switch (c.status) {
            case BatchCheck::Status::kRecorded:
                write_outcome(writer, intent.id, 0, c.receipt, "check");
                break;
            case BatchCheck::Status::kNotRecorded:
                write_outcome(writer, intent.id, BETPILOT_ERR_NO_PAGE, "", "check");
                break;
            case BatchCheck::Status::kUnknown:
                write_outcome(writer, intent.id, BETPILOT_ERR_OUTCOME_UNKNOWN, "", "unknown");
                result = BETPILOT_ERR_OUTCOME_UNKNOWN;
                break;
        }
    }
    return result;
}

}  // namespace betpilot
