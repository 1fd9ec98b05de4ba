#include "ops/process_codes.h"

#include <iterator>

#include "betpilot.h"

namespace betpilot {
namespace {
// Every accepted process code: does it need request data, does its login
// go to the driver on its own first, and what runs it.
constexpr bool kRequest = true, kNoRequest = false;
constexpr bool kLoginFirst = true, kLoginWithPage = false;
constexpr ProcessCodeInfo kCodes[] = {
    {BETPILOT_CODE_OUTLINE, kNoRequest, kLoginFirst, Operation::kOutline},
    {BETPILOT_CODE_NOTICES, kNoRequest, kLoginFirst, Operation::kNotices},
    {BETPILOT_CODE_VOTE_MENU_SCREEN, kNoRequest, kLoginWithPage, Operation::kScreen},
    {BETPILOT_CODE_NOTICES_SCREEN, kNoRequest, kLoginWithPage, Operation::kScreen},
    {BETPILOT_CODE_DEPOSIT, kRequest, kLoginWithPage, Operation::kNothing},
    {BETPILOT_CODE_WITHDRAWAL, kNoRequest, kLoginWithPage, Operation::kNothing},
    {BETPILOT_CODE_ACCOUNT_SCREEN, kNoRequest, kLoginWithPage, Operation::kScreen},
    {BETPILOT_CODE_VOTE_SEMI_AUTOMATIC, kRequest, kLoginFirst, Operation::kVote},
    {BETPILOT_CODE_VOTE, kRequest, kLoginFirst, Operation::kVote},
    {BETPILOT_CODE_VOTE_ENTRY_SCREEN, kNoRequest, kLoginWithPage, Operation::kScreen},
    {BETPILOT_CODE_ODDS_VOTE_SCREEN, kNoRequest, kLoginWithPage, Operation::kScreen},
    {BETPILOT_CODE_FLASH_VOTE_SCREEN, kNoRequest, kLoginWithPage, Operation::kScreen},
    {BETPILOT_CODE_INFORMATION_SCREEN, kNoRequest, kLoginWithPage, Operation::kScreen},
    {BETPILOT_CODE_LATEST_VOTE, kNoRequest, kLoginWithPage, Operation::kLatestVote},
    {BETPILOT_CODE_RECEIPTS, kNoRequest, kLoginWithPage, Operation::kReceipts},
    {BETPILOT_CODE_RECEIPTS_PREVIOUS_DAY, kNoRequest, kLoginWithPage, Operation::kReceipts},
    {BETPILOT_CODE_CONTENTS, kRequest, kLoginFirst, Operation::kContents},
    {BETPILOT_CODE_CONTENTS_PREVIOUS_DAY, kRequest, kLoginFirst, Operation::kContents},
    {BETPILOT_CODE_BALANCE, kNoRequest, kLoginWithPage, Operation::kBalance},
    {BETPILOT_CODE_INQUIRY_SCREEN, kNoRequest, kLoginWithPage, Operation::kScreen},
    {BETPILOT_CODE_LATEST_VOTE_SCREEN, kNoRequest, kLoginWithPage, Operation::kScreen},
    {BETPILOT_CODE_RECEIPTS_SCREEN, kNoRequest, kLoginWithPage, Operation::kScreen},
    {BETPILOT_CODE_RECEIPTS_PREVIOUS_DAY_SCREEN, kNoRequest, kLoginWithPage, Operation::kScreen},
    {BETPILOT_CODE_CONTENTS_SCREEN, kRequest, kLoginWithPage, Operation::kScreen},
    {BETPILOT_CODE_CONTENTS_PREVIOUS_DAY_SCREEN, kRequest, kLoginWithPage, Operation::kScreen},
    {BETPILOT_CODE_BALANCE_SCREEN, kNoRequest, kLoginWithPage, Operation::kScreen},
    {BETPILOT_CODE_TRAINING_SCREEN, kNoRequest, kLoginWithPage, Operation::kScreen},
    {BETPILOT_CODE_PIN_CHANGE_SCREEN, kNoRequest, kLoginWithPage, Operation::kScreen},
};
static_assert(std::size(kCodes) == 28);
}  // namespace

const ProcessCodeInfo* find_process_code(std::int32_t code) {
    for (const ProcessCodeInfo& info : kCodes)
        if (info.code == code) return &info;
    return nullptr;
}

}  // namespace betpilot
