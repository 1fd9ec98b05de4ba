#include "ledger/settle.h"

#include <map>

#include "betpilot.h"
#include "call/interrupt.h"
#include "ledger/receipt_check.h"
#include "platform/platform.h"

namespace betpilot {

std::string intent_day(const journal::Intent& intent) {
    if (!intent.day.empty()) return intent.day;
    const std::string& t = intent.time;
    if (t.size() < 10 || t[4] != '/' || t[7] != '/') return {};
    return t.substr(0, 4) + t.substr(5, 2) + t.substr(8, 2);
}

void append_outcome(JournalFile& journal, const std::string& id, std::int32_t result, const std::string& receipt,
                    journal::By by) {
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

std::vector<OpenVote> settle_journal(ServiceLink& link, int check_wait_ms, const ClaimsOfCall& claims_of_call) {
    platform::Env& e = platform::env();
    const std::string path = link.base_dir + journal::kFileName;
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
    AccountClaims* claims = claims_of_call();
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
            append_outcome(writer, intent.id, BETPILOT_ERR_OUTCOME_UNKNOWN, "", journal::By::kExpired);
            continue;
        }
        const std::string day = intent_day(intent);
        if (!settled.count(day)) settled[day] = claimed_receipts(entries, day);
        BatchQuery q;
        q.bets = *bets;
        q.total = intent.total;
        q.known = intent.known;
        q.day = day;
        q.in_flight_until = intent.at + check_wait_ms;
        q.claimed = settled[day];
        // The vote's own claim does not hide its receipt from it: the claim
        // is written before the outcome, and a call may have died between.
        for (const std::string& r : claims->of_day(day, intent.id)) q.claimed.insert(r);
        const BatchCheck c = check_batch(link, q);
        if (c.status == BatchCheck::Status::kRecorded) {
            // Claimed before the outcome is written: a call that dies between
            // leaves a claim that hides the receipt from every vote but this.
            (void)claims->add(day, c.receipt, intent.id);
            append_outcome(writer, intent.id, 0, c.receipt, journal::By::kCheck);
            settled[day].insert(c.receipt);
            v.placed_now = true;
            v.receipt = c.receipt;
            out.push_back(std::move(v));
            continue;
        }
        if (c.status == BatchCheck::Status::kAbsent && c.sales_closed) {
            append_outcome(writer, intent.id, BETPILOT_ERR_NO_PAGE, "", journal::By::kClosed);
            continue;
        }
        if (c.status == BatchCheck::Status::kTooOld) {
            // The service lists the receipts of its day and the one before only.
            append_outcome(writer, intent.id, BETPILOT_ERR_OUTCOME_UNKNOWN, "", journal::By::kExpired);
            continue;
        }
        // Still open: said once in the journal, and no vote repeats its bets.
        if (entry->outcomes.empty())
            append_outcome(writer, intent.id, BETPILOT_ERR_OUTCOME_UNKNOWN, "", journal::By::kUnknown);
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
    o.by = journal::By::kHand;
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

}  // namespace betpilot
