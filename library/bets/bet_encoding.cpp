/*
 * Turns a bet request into the service's numbered slot texts, one batch of kBatchSize bets a call.
 * BatchEncoder pulls bets from a BetReader and judges each one against its race's runner count and
 * the days on sale. It appends each judged entry and adds its money to the total. The first
 * malformed line or refused bet ends the encoder, records a refusal and yields "ERR". encode_bets
 * starts again from the first line to reach batch k.
 */
#include "bets/bet_encoding.h"

#include "betpilot/bet_wire.h"
#include "betpilot/text.h"
#include "bets/bet_check.h"

namespace betpilot {

std::string encode_bet(const BetItem& item, int slot, int runners) { return judge_bet(item, slot, runners).entry; }

BatchEncoder::BatchEncoder(const std::vector<std::string>& request_list, const RunnerTable& runners)
    : BatchEncoder(request_list, runners, SaleDays{}) {}

BatchEncoder::BatchEncoder(const std::vector<std::string>& request_list, const RunnerTable& runners,
                           const SaleDays& days)
    : lines_(request_list), runners_(runners), days_(days), reader_(request_list) {}

EncodedBatch BatchEncoder::next() {
    // batch_ is counted before the done_ check, so it numbers every call, including calls made
    // after the request has ended.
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
            refusal_ = bet_advice(0, batch_, malformed_line(lines_, reader_.line()));
            return {"ERR", 0};
        }
        ++c;
        // A course or race that to_int cannot read becomes 0, and runners_of then gives 0, the
        // unknown count.
        const int runners = runners_of(runners_, to_int(item.course, 0), to_int(item.race, 0));
        JudgedBet judged = judge_bet(item, c, runners);
        // The date is judged only when the bet itself passes, so the refusal names the bet's first
        // fault.
        if (!judged.fault) judged.fault = judge_date(item, days_);
        if (judged.fault) {
            done_ = true;
            refusal_ = bet_advice(number, batch_, *judged.fault);
            return {"ERR", 0};
        }
        batch.text += judged.entry;
        batch.total += to_int(item.money, 0);
    }
    // A call that read no bet returns an empty text rather than a text of only empty slots, which
    // is how callers see the end of the request.
    if (c == 0) return {};
    // Unused slots are written as "&NN=0": with c = 48, the text ends "&49=0&50=0", the form
    // read_batch_text takes after the used slots.
    for (int n = c + 1; n <= kBatchSize; ++n) batch.text += "&" + pad_decimal(n, 2) + "=0";
    return batch;
}

EncodedBatch encode_bets(const std::vector<std::string>& request_list, int k, const RunnerTable& runners) {
    BatchEncoder encoder(request_list, runners);
    EncodedBatch batch;
    // Each call rereads the request from its first line; an empty or "ERR" batch met before batch
    // k is returned as it stands.
    for (int i = 1; i <= k; ++i) {
        batch = encoder.next();
        if (batch.text.empty() || batch.text == "ERR") return batch;
    }
    return batch;
}

}  // namespace betpilot
