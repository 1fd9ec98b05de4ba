/*
 * Records one vote call in the vote journal and the account's claims. The constructor gathers the
 * receipts already claimed for the call's day from the journal and the claims file. take_baseline
 * counts the receipts known before any batch goes out, and intend copies that count into each
 * intent. Each batch then gets an outcome through placed, not_placed or unknown, or a retry
 * record, and end closes the call with a call record. look_for compares a batch against the day's
 * receipts, leaving out those claimed so far.
 */
#include "ledger/call_ledger.h"

#include <random>

#include "betpilot.h"
#include "betpilot_comlib.h"
#include "ledger/settle.h"
#include "platform/platform.h"

namespace betpilot {

// The id is the 14 digits of journal_time(), a hyphen and 12 hex digits: 27 characters in all.
std::string new_call_id() {
    // Seeded afresh for every call: the device's bits (which some runtimes
    // make up) mixed with the clock and the address of a local.
    std::random_device device;
    int local = 0;
    std::seed_seq seed{device(), device(), static_cast<unsigned>(platform::env().now_ms()),
                       static_cast<unsigned>(static_cast<std::uint64_t>(platform::env().now_ms()) >> 32),
                       static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(&local))};
    std::mt19937_64 bits(seed);
    const std::string t = journal_time();  // "YYYY/MM/DD HH:NN:SS"
    std::string id;
    for (char c : t)
        if (c >= '0' && c <= '9') id += c;
    static const char hex[] = "0123456789abcdef";
    id += '-';
    // Uses 48 of the draw's 64 bits, the lowest nibble first.
    for (std::uint64_t v = bits(), i = 0; i < 12; ++i, v >>= 4) id += hex[v & 15];
    return id;
}

CallLedger::CallLedger(ServiceLink& link, std::int32_t code, std::string day, std::string request,
                       AccountClaims& claims)
    : link_(link),
      code_(code),
      journal_(link.base_dir + journal::kFileName),
      day_(std::move(day)),
      call_(new_call_id()),
      request_(std::move(request)),
      claims_(claims) {
    // A journal that is missing or cannot be read adds no claims, but the claims file's receipts
    // of the day are still added.
    const JournalFileText file = read_journal_file(journal_.path());
    if (file.ok()) claimed_ = claimed_receipts(journal::read(file.text), day_);
    for (const std::string& r : claims_.of_day(day_)) claimed_.insert(r);
}

std::int32_t CallLedger::take_baseline() {
    // Only the first call counts. A later call returns 0 and leaves known_ as the first call set
    // it.
    if (baseline_taken_) return 0;
    baseline_taken_ = true;
    return count_receipts(link_, &known_);
}

bool CallLedger::intend(const EncodedBatch& batch, int k, const std::string& t, journal::Intent* intent) {
    intent->time = journal_time();
    intent->id = batch_id(k);
    intent->at = platform::env().now_ms();
    intent->batch = k;
    intent->total = batch.total;
    intent->known = known_;
    intent->t = t;
    intent->bets = batch.text;
    intent->day = day_;
    intent->request = request_;
    if (journal_.append(journal::intent_line(*intent), true)) return true;
    // The caller gets false only after the user has been shown that the journal cannot be written.
    show_message(journal_.path() + " に書き込めません");
    return false;
}

void CallLedger::placed(const journal::Intent& intent, const std::string& receipt, journal::By by) {
    // The receipt joins claimed_ first, so later look_for calls in this call pass over it even
    // when the claims file cannot be written. That failure is only advised, and the outcome is
    // written anyway.
    claimed_.insert(receipt);
    if (!claims_.add(day_, receipt, intent.id))
        link_.advise(claims_.path() + " に受付番号 " + receipt + " を書き込めませんでした (the claim of receipt " +
                     receipt + " could not be written)");
    outcome(intent, 0, receipt, by);
}

void CallLedger::not_placed(const journal::Intent& intent, std::int32_t result, journal::By by) {
    outcome(intent, result, "", by);
}

void CallLedger::unknown(const journal::Intent& intent) {
    outcome(intent, BETPILOT_ERR_OUTCOME_UNKNOWN, "", journal::By::kUnknown);
}

void CallLedger::outcome(const journal::Intent& intent, std::int32_t result, const std::string& receipt,
                         journal::By by) {
    append_outcome(journal_, intent.id, result, receipt, by);
}

BatchCheck CallLedger::look_for(const EncodedBatch& batch, std::int64_t in_flight_until) {
    BatchQuery q;
    // Batch text that cannot be read gives an empty bet list.
    q.bets = read_batch_text(batch.text).value_or(std::vector<BetEntry>{});
    q.total = batch.total;
    q.known = known_;
    q.day = day_;
    q.claimed = claimed_;
    q.in_flight_until = in_flight_until;
    return check_batch(link_, q);
}

bool CallLedger::retry(int k, const std::string& of, std::int32_t result, const std::string& receipt) {
    journal::Retry r;
    r.time = journal_time();
    r.id = batch_id(k);
    r.batch = k;
    r.of = of;
    r.result = result;
    r.receipt = receipt;
    r.request = request_;
    if (journal_.append(journal::retry_line(r), true)) return true;
    show_message(journal_.path() + " に書き込めません");
    return false;
}

void CallLedger::end(std::int32_t result, const std::vector<std::int32_t>& results) {
    journal::Call c;
    c.time = journal_time();
    c.id = call_;
    c.code = code_;
    c.result = result;
    c.request = request_;
    c.results = results;
    (void)journal_.append(journal::call_line(c), true);
}

}  // namespace betpilot
