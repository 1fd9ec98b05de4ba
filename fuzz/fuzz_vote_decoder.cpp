// The simulator's reading of a vote post: the input is its form data
// ("&"-separated name=value pieces). Every piece named by a slot number is
// decoded on its own, then the 50 slots as a batch, as the confirmation
// and execution pages do.
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "fuzz_input.h"
#include "wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view form = fuzz::as_text(data, size);
    std::multimap<std::string, std::string> params;
    while (!form.empty()) {
        const std::size_t amp = form.find('&');
        const std::string_view piece = form.substr(0, amp);
        form = amp == std::string_view::npos ? std::string_view() : form.substr(amp + 1);
        const std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos) continue;
        params.emplace(piece.substr(0, eq), piece.substr(eq + 1));
    }
    for (const auto& [name, value] : params) {
        if (name.size() != 2 || name[0] < '0' || name[0] > '9' || name[1] < '0' || name[1] > '9') continue;
        try {
            const std::optional<ipatsim::Bet> bet = ipatsim::decode_slot(std::atoi(name.c_str()), value);
            if (bet) FUZZ_CHECK(bet->course >= 1 && bet->course <= 10 && bet->race >= 1 && bet->race <= 12);
        } catch (const ipatsim::WireError&) {
        }
    }
    const auto param = [&](const std::string& name) -> std::optional<std::string> {
        auto it = params.find(name);
        if (it == params.end()) return std::nullopt;
        return it->second;
    };
    try {
        FUZZ_CHECK(!ipatsim::decode_batch(param).empty());
    } catch (const ipatsim::WireError& e) {
        FUZZ_CHECK(e.slot >= 0 && e.slot <= 50);
    }
    ipatsim::batch_signature(param);
    return 0;
}
