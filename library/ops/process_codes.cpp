/*
 * Holds the table of accepted process codes and looks codes up in it. Each row's columns decide
 * how a call runs. The operation chooses the runner, and the screen chooses the page a screen code
 * opens. needs_request requires request data, and login_exchange sends the login lines alone
 * first. skips_notices moves the login past the notices, window shows the driver's window to a
 * person, and previous_day picks the day before. find_process_code scans the static table and
 * returns a pointer into it, which stays valid for the whole program.
 */
#include "ops/process_codes.h"

#include <iterator>

#include "betpilot.h"

namespace betpilot {
namespace {
// Every accepted process code, by column: what runs it, the screen it opens,
// does it need request data, does its login go to the driver on its own
// first, does the login step past the important notices, does a person work
// in the driver's window, and is it of the day before.
constexpr bool kRequest = true, kNoRequest = false;
// Named true/false pairs keep each row readable as a sentence rather than a run of bare booleans.
constexpr bool kLoginFirst = true, kLoginWithPage = false;
constexpr bool kSkip = true, kNotices = false;
constexpr bool kWindow = true, kHidden = false;
constexpr bool kDayBefore = true, kToday = false;
using O = Operation;
using S = Screen;
// Columns follow ProcessCodeInfo's field order. Only the two notices rows leave the notices
// unskipped. The window flag is set on every screen row and on the semi-automatic vote, but not on
// the fully automatic vote. Only the two vote codes, the contents inquiries, the outline and the
// notices log in first. The deposit code and the contents codes, including their screens, need
// request data.
constexpr ProcessCodeInfo kCodes[] = {
    {BETPILOT_CODE_OUTLINE, O::kOutline, S::kNone, kNoRequest, kLoginFirst, kSkip, kHidden, kToday},
    {BETPILOT_CODE_NOTICES, O::kNotices, S::kNone, kNoRequest, kLoginFirst, kNotices, kHidden, kToday},
    {BETPILOT_CODE_VOTE_MENU_SCREEN, O::kScreen, S::kVoteMenu, kNoRequest, kLoginWithPage, kSkip, kWindow, kToday},
    {BETPILOT_CODE_NOTICES_SCREEN, O::kScreen, S::kNotices, kNoRequest, kLoginWithPage, kNotices, kWindow, kToday},
    {BETPILOT_CODE_DEPOSIT, O::kNothing, S::kNone, kRequest, kLoginWithPage, kSkip, kHidden, kToday},
    {BETPILOT_CODE_WITHDRAWAL, O::kNothing, S::kNone, kNoRequest, kLoginWithPage, kSkip, kHidden, kToday},
    {BETPILOT_CODE_ACCOUNT_SCREEN, O::kScreen, S::kAccountMenu, kNoRequest, kLoginWithPage, kSkip, kWindow, kToday},
    {BETPILOT_CODE_VOTE_SEMI_AUTOMATIC, O::kVote, S::kNone, kRequest, kLoginFirst, kSkip, kWindow, kToday},
    {BETPILOT_CODE_VOTE, O::kVote, S::kNone, kRequest, kLoginFirst, kSkip, kHidden, kToday},
    {BETPILOT_CODE_VOTE_ENTRY_SCREEN, O::kScreen, S::kVoteEntry, kNoRequest, kLoginWithPage, kSkip, kWindow, kToday},
    {BETPILOT_CODE_ODDS_VOTE_SCREEN, O::kScreen, S::kOddsVote, kNoRequest, kLoginWithPage, kSkip, kWindow, kToday},
    {BETPILOT_CODE_FLASH_VOTE_SCREEN, O::kScreen, S::kFlashVote, kNoRequest, kLoginWithPage, kSkip, kWindow, kToday},
    {BETPILOT_CODE_INFORMATION_SCREEN, O::kScreen, S::kInformation, kNoRequest, kLoginWithPage, kSkip, kWindow, kToday},
    {BETPILOT_CODE_LATEST_VOTE, O::kLatestVote, S::kNone, kNoRequest, kLoginWithPage, kSkip, kHidden, kToday},
    {BETPILOT_CODE_RECEIPTS, O::kReceipts, S::kNone, kNoRequest, kLoginWithPage, kSkip, kHidden, kToday},
    {BETPILOT_CODE_RECEIPTS_PREVIOUS_DAY, O::kReceipts, S::kNone, kNoRequest, kLoginWithPage, kSkip, kHidden,
     kDayBefore},
    {BETPILOT_CODE_CONTENTS, O::kContents, S::kNone, kRequest, kLoginFirst, kSkip, kHidden, kToday},
    {BETPILOT_CODE_CONTENTS_PREVIOUS_DAY, O::kContents, S::kNone, kRequest, kLoginFirst, kSkip, kHidden, kDayBefore},
    {BETPILOT_CODE_BALANCE, O::kBalance, S::kNone, kNoRequest, kLoginWithPage, kSkip, kHidden, kToday},
    {BETPILOT_CODE_INQUIRY_SCREEN, O::kScreen, S::kInquiryMenu, kNoRequest, kLoginWithPage, kSkip, kWindow, kToday},
    {BETPILOT_CODE_LATEST_VOTE_SCREEN, O::kScreen, S::kLatestVote, kNoRequest, kLoginWithPage, kSkip, kWindow, kToday},
    {BETPILOT_CODE_RECEIPTS_SCREEN, O::kScreen, S::kReceipts, kNoRequest, kLoginWithPage, kSkip, kWindow, kToday},
    {BETPILOT_CODE_RECEIPTS_PREVIOUS_DAY_SCREEN, O::kScreen, S::kReceipts, kNoRequest, kLoginWithPage, kSkip, kWindow,
     kDayBefore},
    {BETPILOT_CODE_CONTENTS_SCREEN, O::kScreen, S::kContents, kRequest, kLoginWithPage, kSkip, kWindow, kToday},
    {BETPILOT_CODE_CONTENTS_PREVIOUS_DAY_SCREEN, O::kScreen, S::kContents, kRequest, kLoginWithPage, kSkip, kWindow,
     kDayBefore},
    {BETPILOT_CODE_BALANCE_SCREEN, O::kScreen, S::kBalance, kNoRequest, kLoginWithPage, kSkip, kWindow, kToday},
    {BETPILOT_CODE_TRAINING_SCREEN, O::kScreen, S::kTraining, kNoRequest, kLoginWithPage, kSkip, kWindow, kToday},
    {BETPILOT_CODE_PIN_CHANGE_SCREEN, O::kScreen, S::kPinChange, kNoRequest, kLoginWithPage, kSkip, kWindow, kToday},
};
// The count must change with any row added or removed, or the build fails.
static_assert(std::size(kCodes) == 28);
}  // namespace

// Lookup is a linear scan. If a code appeared twice, its first row would win, and an unlisted code
// gives null.
const ProcessCodeInfo* find_process_code(std::int32_t code) {
    for (const ProcessCodeInfo& info : kCodes)
        if (info.code == code) return &info;
    return nullptr;
}

}  // namespace betpilot
