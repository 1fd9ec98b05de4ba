// The vote-contents page of codes 710, 730 and 731 read into the result's
// XML lines, and compared with a batch as a check compares a receipt: the
// bets the page shows are read back into combinations whatever it holds.
// The input read as a batch text gives identities that match themselves.
#include <string>
#include <vector>

#include "betpilot/bet_wire.h"
#include "bets/bet_encoding.h"
#include "bets/bet_identity.h"
#include "fuzz_input.h"
#include "ops/inquiries.h"
#include "ledger/receipt_check.h"
#include "bridge/vote_pages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    betpilot::parse_vote_contents(text);
    static const std::vector<betpilot::BetEntry> batch = [] {
        const std::vector<std::string> request = {"20090329,6,11,SANTAN,WHEEL1,1000,01-0203,MULTI",
                                                  "20090329,6,11,WAKU,FORMATION,300,1-2"};
        return betpilot::read_batch_text(betpilot::encode_bets(request, 1).text).value();
    }();
    const betpilot::VoteContents contents = betpilot::read_vote_contents(text);
    betpilot::receipt_holds(contents, batch, 1300, "20090329");
    // The first bytes as a bet slot: a bet type, a selection mask and the
    // race's runners. Its combinations are sorted, without repeats, and no
    // more than a trifecta of 18 horses has.
    if (size >= 9) {
        std::vector<const betpilot::wire::BetType*> types;
        for (const betpilot::wire::BetType& t : betpilot::wire::bet_types()) types.push_back(&t);
        betpilot::BetEntry bet;
        bet.course = 6;
        bet.race = 11;
        bet.weekday = 1 + data[0] % 7;
        bet.type = types[data[0] % types.size()]->code;
        static const char hex[] = "0123456789ABCDEF";
        for (std::size_t i = 1; i < 8; ++i) {
            bet.mask += hex[data[i] >> 4];
            bet.mask += hex[data[i] & 15];
        }
        bet.stake = 1;
        const betpilot::BetIdentity id = betpilot::identity_of(bet, "20090329", data[8] % 20);
        const std::vector<int>& c = id.combinations;
        FUZZ_CHECK(c.size() <= 18 * 17 * 16);
        for (std::size_t i = 1; i < c.size(); ++i) FUZZ_CHECK(c[i - 1] < c[i]);
        FUZZ_CHECK(betpilot::same_bets({id}, {id}));
        FUZZ_CHECK(betpilot::shared_combinations(id, id) == c);
    }
    return 0;
}
