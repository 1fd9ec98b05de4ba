// The bet request of codes 310 and 320, XML or comma-separated lines, read
// and encoded batch by batch: the request broken into lines the frame's way,
// then encode_bets(k) for k = 1, 2, ... until a batch is empty or cannot be
// encoded, each the same as the one-pass encoder gives. Every batch that is
// encoded must be one the simulator's wire decoder reads, with the batch's
// total, and one the library reads back itself; and the bet check calls the
// request valid exactly when every batch is encoded.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bets/bet_check.h"
#include "bets/bet_encoding.h"
#include "betpilot/text.h"
#include "fuzz_input.h"
#include "wire.h"

using namespace betpilot;

namespace {

// The "&NN=value" slots of an encoded batch.
std::map<std::string, std::string> slots_of(const std::string& text) {
    std::map<std::string, std::string> slots;
    std::size_t pos = 0;
    while (pos < text.size()) {
        FUZZ_CHECK(text[pos] == '&');
        std::size_t eq = text.find('=', pos), next = text.find('&', pos + 1);
        FUZZ_CHECK(eq != std::string::npos && eq < next);
        slots[text.substr(pos + 1, eq - pos - 1)] =
            text.substr(eq + 1, next == std::string::npos ? next : next - eq - 1);
        pos = next == std::string::npos ? text.size() : next;
    }
    return slots;
}

void check_against_the_decoder(const EncodedBatch& batch) {
    const std::map<std::string, std::string> slots = slots_of(batch.text);
    FUZZ_CHECK(slots.size() == static_cast<std::size_t>(kBatchSize));
    std::vector<ipatsim::Bet> bets;
    try {
        bets = ipatsim::decode_batch([&](const std::string& name) -> std::optional<std::string> {
            auto it = slots.find(name);
            if (it == slots.end()) return std::nullopt;
            return it->second;
        });
    } catch (const ipatsim::WireError& e) {
        std::fprintf(stderr, "slot %d: %s\n", e.slot, e.reason.c_str());
        FUZZ_CHECK(!"an encoded batch the decoder refuses");
    }
    FUZZ_CHECK(!bets.empty());
    std::int64_t total = 0;
    for (const ipatsim::Bet& bet : bets) total += bet.yen();
    FUZZ_CHECK(total == batch.total);
    const auto entries = read_batch_text(batch.text);
    FUZZ_CHECK(entries && entries->size() == bets.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The frame's reading of a request: its lines, each "><" starting another.
    const std::vector<std::string> request =
        split_lines(replace_all(join_lines(split_lines(fuzz::as_text(data, size))), "><", ">\n<"));
    BatchEncoder encoder(request);
    bool refused = false;
    int batches = 0;
    for (int k = 1;; ++k) {
        const EncodedBatch batch = encode_bets(request, k);
        const EncodedBatch streamed = encoder.next();
        FUZZ_CHECK(streamed.text == batch.text && streamed.total == batch.total);
        refused = batch.text == "ERR";
        FUZZ_CHECK(refused == !encoder.refusal().empty());
        if (batch.text.empty() || refused) break;
        ++batches;
        check_against_the_decoder(batch);
    }
    const RequestCheck check = check_request(request, Outline{});
    FUZZ_CHECK(check.valid == (!refused && batches > 0));
    FUZZ_CHECK(check.valid == check.advice.empty());
    return 0;
}
