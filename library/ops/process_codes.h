// The process codes ipat_call accepts, and what each one needs: the one
// place a code's number is looked at. Everything else asks its entry.
#pragma once

#include <cstdint>

namespace betpilot {

// Which operation runs a code.
enum class Operation {
    kOutline,     // 110
    kNotices,     // 120
    kNothing,     // 210, 220: accepted, nothing to do
    kVote,        // 310, 320
    kLatestVote,  // 710
    kReceipts,    // 720, 721
    kContents,    // 730, 731
    kBalance,     // 740
    kScreen,      // every screen code
};

// The page a screen code leaves open for the user.
enum class Screen {
    kNone,         // no screen code
    kVoteMenu,     // 150
    kNotices,      // 170
    kAccountMenu,  // 250: the account site's deposit and withdrawal menu
    kVoteEntry,    // 350
    kOddsVote,     // 450
    kFlashVote,    // 550
    kInformation,  // 650: the information site
    kInquiryMenu,  // 750
    kLatestVote,   // 760
    kReceipts,     // 770, 771
    kContents,     // 780, 781
    kBalance,      // 790
    kTraining,     // 850
    kPinChange,    // 950: the account site's PIN change
};

struct ProcessCodeInfo {
    std::int32_t code;
    Operation operation;
    Screen screen;
    bool needs_request;   // the request data must not be empty
    bool login_exchange;  // the login lines go to the driver on their own first
    bool skips_notices;   // the login steps past the important notices (all but the notices' own codes)
    // A person works in the driver's window: the screens and the
    // semi-automatic vote, whose batches the person votes.
    bool window;
    bool previous_day;  // the inquiry is of the day before the service's day
};

// The entry for code, or null when the code is not accepted.
const ProcessCodeInfo* find_process_code(std::int32_t code);

}  // namespace betpilot
