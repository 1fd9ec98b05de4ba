#include "ledger/receipt_check.h"

#include <algorithm>
#include <array>

#include "betpilot.h"
#include "betpilot/bet_wire.h"
#include "betpilot/civil_date.h"
#include "betpilot/exchange.h"
#include "betpilot/text.h"
#include "betpilot_web.h"
#include "bets/bet_check.h"
#include "bets/bet_identity.h"
#include "bridge/outline_page.h"
#include "call/interrupt.h"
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
    Check(ServiceLink& link, const BatchQuery& q) : link_(link), q_(q), looked_at_(static_cast<std::size_t>(q.known)) {}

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

    PageReply ask(std::string_view request) {
        return link_.fetch(kCheckLabel, kCheckPercent, request, DriverWindow::kHidden);
    }

    Step attempt_once(BatchCheck& out) {
        platform::Env& e = platform::env();
        // The login: its page shows the day, the sales and the session.
        const PageReply login = ask(login_lines(link_, true));
        out.failure = login.code;
        if (out.failure != 0 || !is_session_page(login.page)) return unreadable(out);
        read_session_values(link_, login.page);
        const std::string today = service_day(login.page);
        const std::string day = q_.day.empty() ? today : q_.day;
        const std::int64_t age = day_number(today) - day_number(day);
        if (age < 0 || age > 1 || day_number(day) < 0) {
            out.status = BatchCheck::Status::kTooOld;
            return Step::kDone;
        }
        const std::string_view selector = age == 0 ? exchange::kToday : exchange::kPreviousDay;
        // Read before the list: a list read after every race had closed proves absence.
        out.sales_closed = age == 1 || all_races_closed(login.page);

        const exchange::Session session = session_fields(link_);
        const std::string list_line = exchange::receipt_list_line(link_.addresses.ipat, session, selector);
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
                const PageReply reply = ask(exchange::vote_contents_line(link_.addresses.ipat, session, selector, no));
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

    ServiceLink& link_;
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

BatchCheck check_batch(ServiceLink& link, const BatchQuery& q) { return Check(link, q).run(); }

std::int32_t count_receipts(ServiceLink& link, int* count) {
    const PageReply reply =
        link.fetch("IPAT受付番号照会", 35,
                   exchange::receipt_list_line(link.addresses.ipat, session_fields(link), exchange::kToday),
                   DriverWindow::kHidden);
    if (reply.code != 0) return reply.code;
    if (!is_receipt_list(reply.page)) return BETPILOT_ERR_NO_PAGE;  // nothing is sent without the count
    *count = static_cast<int>(read_receipt_list(reply.page).size());
    return 0;
}

}  // namespace betpilot
