// One call of ipat_call: everything it carries from stage to stage, owned by
// the call's frame and handed down. Nothing of a call lives beyond it but
// what the frame copies to the library's state at its end (what callers
// read afterwards: the advice, the votes document, the latest outline).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bets/runners.h"
#include "bridge/service.h"
#include "ledger/account_claims.h"
#include "ledger/settle.h"
#include "ops/process_codes.h"

namespace betpilot {

// The outline a 110 call read: its result body and the service's day it was
// read on ("YYYYMMDD").
struct ReadOutline {
    std::string body;
    std::string day;
};

struct CallContext : ServiceLink {
    explicit CallContext(std::string base_dir, std::int32_t code = 0, bool driver_stays = true)
        : ServiceLink(std::move(base_dir), driver_stays), code(code), info(find_process_code(code)) {}

    std::int32_t code = 0;
    const ProcessCodeInfo* info = nullptr;        // null: the code is not accepted
    std::vector<std::string> request_list;        // the caller's request, one tag a line
    std::string request_text;                     // page lines for the browser driver, CR LF between them
    DriverWindow window = DriverWindow::kHidden;  // kShown: the driver shows its pages to a person
    // The page the call's login exchange left: the session values, the
    // outline and the notices are read from it. Empty for a code whose login
    // goes with its page.
    std::string login_page;
    std::string body;      // result body: XML element lines, CR LF each
    std::string document;  // the result document made of the body (empty: none)
    std::int32_t result = 0;
    int extract_error = 0;  // the call's shared extraction error slot
    int item_counter = 1;   // batch, receipt or receipt number being worked on
    // How long a vote execution whose answer was lost may still land at the
    // service ([DLL] VOTE_CHECK_WAIT_MS): so long a batch not found among the
    // receipts is looked for again.
    int check_wait_ms = 60000;
    RunnerTable runners{};                  // the runner counts of the day's races, once read
    std::vector<OpenVote> open_votes;       // left open by earlier calls, or found placed now, after settling
    std::unique_ptr<AccountClaims> claims;  // the account's claims, once a stage needed them
    std::string votes;                      // what became of each batch of a vote call (a document)
    std::optional<ReadOutline> outline;     // the outline a 110 call read
};

// Appends CR LF and a page line to the request text.
inline void append_page_line(CallContext& ctx, const std::string& line) {
    ctx.request_text += "\r\n";
    ctx.request_text += line;
}

}  // namespace betpilot
