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
#include "betpilot_comlib.h"
#include "betpilot_web.h"
#include "bets/bet_check.h"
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

void drop_empty_lines(Lines& lines) {
    lines.erase(std::remove_if(lines.begin(), lines.end(), [](const auto& l) { return l.empty(); }), lines.end());
}

// The bet of a page's line as the bet type and groups it shows: nothing
// when the page's names or lines fit no bet type.
std::optional<BetIdentity> identity_shown(const VoteRecord& r, const std::string& day) {
    const std::string course_text = remove_spaces(r.course), kind_text = remove_spaces(r.kind);
    std::string how = remove_spaces(r.how);
    int course = 0, kind = 0;
    for (int c = 1; c <= kCourses; ++c)
        if (course_text == wire::course_name(c)) course = c;
    for (int k = 1; k <= 8; ++k)
        if (kind_text == wire::kind_name(k)) kind = k;
    const std::string multi_mark = "マルチ";
    const bool multi = how.size() > multi_mark.size() &&
                       how.compare(how.size() - multi_mark.size(), std::string::npos, multi_mark) == 0;
    if (multi) how.resize(how.size() - multi_mark.size());
    const wire::BetType* type = nullptr;
    for (const wire::BetType& t : wire::bet_types())
        if (t.kind_digit == kind && how == wire::method_name(t)) type = &t;
    const std::int64_t money = digits_of(r.money);
    if (!course || !type || money < 0 || money % 100 != 0) return std::nullopt;
    // The groups a page shows, in order: a wheel's axes and then its
    // partners (group 3), a box's one group, the others' groups from the first
    // (a bracket formation's third, its same-frame marks, is not shown).
    const int picks = wire::find_kind(kind)->picks;
    std::vector<int> layout;
    if (type->method == 2)
        layout = {0};
    else if (wire::single_axis_wheel(type->code))
        layout = {0, 2};
    else if (wire::two_axis_wheel(type->code))
        layout = {0, 1, 2};
    else
        for (int g = 0; g < picks; ++g) layout.push_back(g);
    Lines lines = selection_lines(r.buy);
    drop_empty_lines(lines);
    if (lines.size() != layout.size()) return std::nullopt;
    std::array<std::vector<int>, 3> groups;
    for (std::size_t i = 0; i < layout.size(); ++i) groups[static_cast<std::size_t>(layout[i])] = lines[i];
    const int weekday = weekday_in(r.day);
    return identity_of(weekday ? race_day_of(day, weekday) : -1, course, static_cast<int>(digits_of(r.race)),
                       type->code, groups, multi, money / 100);
}

// What a page cannot show is not compared: a bracket formation's same-frame
// pairs (its third group is not shown), and horse 18 of a trifecta whose
// position 54 was set (it is the multi flag too, and the page shows 18
// only in a race of 18 runners).
void as_a_page_shows(BetIdentity& id, bool bracket_formation, bool trifecta_flag) {
    auto& c = id.combinations;
    c.erase(std::remove_if(c.begin(), c.end(),
                           [&](int v) {
                               const int a = v / 400, b = v / 20 % 20, z = v % 20;
                               return (bracket_formation && a == b) ||
                                      (trifecta_flag && (a == 18 || b == 18 || z == 18));
                           }),
            c.end());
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
                if (receipt_holds(contents, q_.bets, q_.total, day)) {
                    out.status = BatchCheck::Status::kRecorded;
                    out.receipt = no;
                    out.known_after = static_cast<int>(receipts.size());
                    return Step::kDone;
                }
            }
            const std::int64_t now = e.now_ms();
            // Asked to stop: the batch is not looked for again.
            if (now >= q_.in_flight_until || call_interrupted()) {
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

}  // namespace

bool receipt_holds(const VoteContents& contents, const std::vector<BetEntry>& bets, std::int64_t total,
                   const std::string& day) {
    if (contents.records.size() != bets.size() || digits_of(contents.buy_money) != total) return false;
    std::vector<BetIdentity> want, got;
    bool every_day_shown = true;
    for (const BetEntry& b : bets) {
        want.push_back(identity_of(b, day, 0));
        as_a_page_shows(want.back(), b.type == "13",
                        b.type.size() == 2 && b.type[1] == '8' && wire::mask_position(b.mask, 54));
    }
    const std::string formation = wire::method_name(*wire::find_bet_type("13"));
    for (const VoteRecord& r : contents.records) {
        std::optional<BetIdentity> shown = identity_shown(r, day);
        if (!shown) return false;
        const std::string how = remove_spaces(r.how);
        as_a_page_shows(*shown, shown->kind == 3 && how == formation,
                        shown->kind == 8 && how.find("マルチ") != std::string::npos);
        every_day_shown = every_day_shown && shown->race_day >= 0;
        got.push_back(std::move(*shown));
    }
    // A page without the day of its races is compared without it.
    if (!every_day_shown)
        for (std::vector<BetIdentity>* side : {&want, &got})
            for (BetIdentity& b : *side) b.race_day = -1;
    return same_bets(want, got);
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
    return local_day();
}

bool race_sales_closed(std::string_view outline, int course, int race) {
    if (course < 1 || course > kCourses || race < 1 || race > kRaces) return false;
    return race_sale_status(outline, course, race) == "締切";
}

SaleDays outline_sale_days(std::string_view page, const std::string& day) {
    SaleDays days;
    days.service_day = day;
    for (int c = 1; c <= kCourses; ++c) {
        const std::size_t p = find_text(page, course_heading(c));
        if (p == 0) continue;
        days.meeting[static_cast<std::size_t>(c)] = true;
        days.weekday[static_cast<std::size_t>(c)] = weekday_in(meeting_day_text(page, c));
    }
    return days;
}

AccountClaims* call_claims(CallContext& ctx) {
    if (ctx.claims) return ctx.claims.get();
    std::string error;
    ctx.claims = AccountClaims::open(library_state().base_dir, ctx.credentials, &error);
    if (!ctx.claims) {
        show_message(error);
        ctx.result = BETPILOT_ERR_EXCEPTION;
    }
    return ctx.claims.get();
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
    // A vote is never taken for found without the claims of the account.
    AccountClaims* claims = call_claims(ctx);
    if (!claims) return {};

    std::vector<OpenVote> out;
    // Receipts the journal's settled votes hold, by day; grows as votes are settled.
    std::map<std::string, std::set<std::string>> settled;
    for (const journal::Entry* entry : open) {
        const journal::Intent& intent = entry->intent;
        OpenVote v;
        v.id = intent.id;
        v.day = intent_day(intent);
        v.bets = intent.bets;
        // Asked to stop: the votes not looked at yet stay open, for the next call.
        if (call_interrupted()) {
            out.push_back(std::move(v));
            continue;
        }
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
        for (const std::string& r : claims->of_day(day, intent.id)) q.claimed.insert(r);
        const BatchCheck c = check_batch(ctx, q);
        if (c.status == BatchCheck::Status::kRecorded) {
            // Claimed before the outcome is written: a call that dies between
            // leaves a claim that hides the receipt from every vote but this.
            (void)claims->add(day, c.receipt, intent.id);
            append_outcome(writer, intent.id, 0, c.receipt, "check");
            settled[day].insert(c.receipt);
            v.placed_now = true;
            v.receipt = c.receipt;
            out.push_back(std::move(v));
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
        out.push_back(std::move(v));
    }
    return out;
}

std::int32_t settle_by_hand(const std::string& base_dir, AccountClaims& claims, const std::string& id, bool placed,
                            const std::string& receipt, std::string* text) {
    const std::string path = base_dir + journal::kFileName;
    const JournalFileText file = read_journal_file(path);
    if (!file.ok()) {
        if (file.status == platform::ReadStatus::kMissing) {
            *text = "投票記録 " + path + " がありません (no vote with id " + id + ": there is no " + path + ")";
            return BETPILOT_ERR_ARGUMENT;
        }
        *text = "投票記録 " + path + " を読めません (cannot read the journal " + path + ": " +
                read_failure_text(file.status) + ")";
        return BETPILOT_ERR_EXCEPTION;
    }
    const std::vector<journal::Entry> entries = journal::read(file.text);
    const journal::Entry* entry = nullptr;
    for (const journal::Entry& e : entries)
        if (e.intent.id == id) entry = &e;
    if (!entry) {
        *text = "投票記録に ID " + id + " の投票はありません (no vote with id " + id + " in " + path + ")";
        return BETPILOT_ERR_ARGUMENT;
    }
    if (entry->settled()) {
        *text = "投票 " + id + " は確定済みです (the vote " + id +
                " is settled already): " + journal::describe(std::vector<journal::Entry>{*entry});
        return BETPILOT_ERR_ARGUMENT;
    }
    const std::string day = intent_day(entry->intent);
    if (placed && !receipt.empty()) {
        // A receipt is one vote's: the one another vote holds is not this one's.
        std::string owner = claims.owner(day, receipt);
        for (const journal::Entry& e : entries)
            for (const journal::Outcome& o : e.outcomes)
                if (o.result == 0 && o.receipt == receipt && intent_day(e.intent) == day) owner = e.intent.id;
        if (!owner.empty() && owner != id) {
            *text = "受付番号 " + receipt + " は投票 " + owner + " のものです。何も書き込んでいません (receipt " +
                    receipt + " of " + day + " is the vote " + owner + "'s: nothing written)";
            return BETPILOT_ERR_ARGUMENT;
        }
        if (owner.empty() && !claims.add(day, receipt, id)) {
            *text = claims.path() + " に書き込めません。何も書き込んでいません (" + claims.path() +
                    ": cannot write the claim of receipt " + receipt + ": nothing written)";
            return BETPILOT_ERR_EXCEPTION;
        }
    }
    journal::Outcome o;
    o.time = journal_time();
    o.id = id;
    // Not placed: as the service's refusal of a vote (307).
    o.result = placed ? BETPILOT_OK : BETPILOT_ERR_VOTE_REFUSED;
    o.receipt = placed ? receipt : "";
    o.by = "hand";
    JournalFile writer(path);
    if (!writer.append(journal::outcome_line(o), true)) {
        *text = "投票記録 " + path + " に書き込めません。何も書き込んでいません (cannot write to the journal " + path +
                ": nothing written)";
        return BETPILOT_ERR_EXCEPTION;
    }
    journal::Entry settled = *entry;
    settled.outcomes.push_back(o);
    *text = journal::describe(std::vector<journal::Entry>{settled});
    return BETPILOT_OK;
}

std::int32_t journal_text(const std::string& base_dir, const AccountClaims* claims, std::string* text,
                          std::string* problem) {
    std::int32_t result = BETPILOT_OK;
    // The journal made way for a new one keeps its last part beside it:
    // each file is read on its own, so a torn end of one is no part of the other.
    for (const std::string& name :
         {std::string(journal::kFileName) + journal::kOldSuffix, std::string(journal::kFileName)}) {
        const JournalFileText file = read_journal_file(base_dir + name);
        if (file.status == platform::ReadStatus::kMissing) continue;
        if (!file.ok()) {
            *problem +=
                (problem->empty() ? "" : "; ") +
                ("投票記録 " + base_dir + name + " を読めません (cannot read the journal " + base_dir + name + ": ") +
                read_failure_text(file.status) + ")";
            result = BETPILOT_ERR_EXCEPTION;
            continue;
        }
        if (file.skipped > 0)
            *problem += (problem->empty() ? "" : "; ") + base_dir + name + " の初めの " + std::to_string(file.skipped) +
                        " バイトは表示していません (" + base_dir + name + ": its first " +
                        std::to_string(file.skipped) + " bytes are not shown)";
        *text += journal::describe(journal::read_journal(file.text));
    }
    if (claims) *text += journal::describe_damaged_claims(claims->read(), claims->path());
    return result;
}

VoteFate fate_of(const journal::Journal& journal, const std::string& vote_id) {
    VoteFate f;
    for (const journal::Entry& e : journal.entries) {
        if (e.intent.id != vote_id) continue;
        f.entry = &e;
        f.state = VoteFate::State::kOpen;
        if (!e.settled()) return f;
        const journal::Outcome& o = e.outcomes.back();
        // Too old to be checked: nobody knows, and nobody will.
        if (o.by == "expired") return f;
        if (o.result == 0) {
            f.state = VoteFate::State::kPlaced;
            f.receipt = o.receipt;
        } else {
            f.state = VoteFate::State::kNotPlaced;
        }
        return f;
    }
    return f;
}

std::optional<RepeatedCall> repeated_call(const journal::Journal& journal, const std::string& request) {
    // The vote calls in the order of their first record, each with the votes
    // of its batches (sent, or whose outcome it took) and, once it ended,
    // what it reported of each batch.
    struct Seen {
        std::size_t first = 0;
        std::string request;
        const journal::Call* end = nullptr;
        std::map<int, std::string> votes;
    };
    std::map<std::string, Seen> calls;
    auto seen = [&](const std::string& call, std::size_t line, const std::string& request_of) -> Seen& {
        Seen& s = calls[call];
        if (s.first == 0 || line < s.first) s.first = line;
        if (s.request.empty()) s.request = request_of;
        return s;
    };
    for (const journal::Entry& e : journal.entries)
        seen(journal::call_of(e.intent.id), e.line, e.intent.request).votes[e.intent.batch] = e.intent.id;
    for (const journal::Retry& r : journal.retries)
        seen(journal::call_of(r.id), r.line, r.request).votes[r.batch] = r.of;
    for (const journal::Call& c : journal.calls) seen(c.id, c.line, c.request).end = &c;
    std::vector<std::pair<std::size_t, const std::string*>> order;
    for (const auto& [id, s] : calls) order.emplace_back(s.first, &id);
    std::sort(order.begin(), order.end());
    // Per request, the votes whose outcome its caller has not been told yet,
    // by batch, as the calls with that request followed one another. The
    // unit is the call: a call that returned 980, was interrupted or died
    // leaves every vote of its batches untold (its caller repeats the whole
    // request, the batches it was told 0 included); a call that returned
    // anything else told the batches it reported, and leaves those after
    // them as they were.
    std::map<std::string, std::pair<std::string, std::map<int, std::string>>> untold;
    for (const auto& [first, id] : order) {
        const Seen& s = calls[*id];
        if (s.request.empty()) continue;  // a journal of an earlier version
        auto& [latest, votes] = untold[s.request];
        latest = *id;
        const bool told =
            s.end && s.end->result != BETPILOT_ERR_OUTCOME_UNKNOWN && s.end->result != BETPILOT_ERR_INTERRUPTED;
        if (told) {
            for (std::size_t k = 1; k <= s.end->results.size(); ++k) votes.erase(static_cast<int>(k));
        } else {
            for (const auto& [k, vote] : s.votes) votes[k] = vote;
        }
    }
    const auto it = untold.find(request);
    if (request.empty() || it == untold.end() || it->second.second.empty()) return std::nullopt;
    return RepeatedCall{it->second.first, it->second.second};
}

}  // namespace betpilot
