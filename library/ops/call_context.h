// What one call of ipat_call carries from stage to stage.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "betpilot/exchange.h"
#include "core/account_claims.h"
#include "bridge/addresses.h"
#include "bridge/browser.h"
#include "bridge/form.h"

namespace betpilot {

// Hidden fields of the page the login leaves, which later requests send
// back as they are (the service names them; what each is for, it does not
// say), and the account site's two addresses.
struct SessionValues {
    std::string uh;                // sent by the requests of the IPAT main site and of the account site
    std::string u;                 // sent by every request after the login post
    std::string nbc;               // sent to the account site only (codes 250 and 950)
    std::string nbf;               // sent to the account site only, with nbc
    std::string mpnf;              // sent to the account site only, with nbc
    std::string account_menu;      // the account site's menu page (250)
    std::string account_password;  // the account site's PIN change page (950)
    std::string nm;                // sent by the notices skip, the inquiries and the screens of the main site
    std::string zj;                // sent wherever nm is
};

// A vote of the journal whose fate is not known yet, or that was found
// placed at the start of this very call: a batch that buys a combination it
// bought is not sent (bet_identity.h).
struct OpenVote {
    std::string id;
    std::string day;   // the service's day of the vote, "YYYYMMDD"
    std::string bets;  // its batch text
    bool placed_now = false;
    std::string receipt;  // when placed_now
};

struct CallContext {
    std::int32_t code = 0;
    Credentials credentials;
    ServiceAddresses addresses;
    std::vector<std::string> request_list;        // the caller's request, one tag a line
    std::string request_text;                     // page lines for the browser driver, CR LF between them
    DriverWindow window = DriverWindow::kHidden;  // kShown: the driver shows its pages to a person
    SessionValues session;
    // The page the login left: the login exchange's own, or, for a code
    // whose login goes with its page, the one the previous call left
    // (library_state().last_page). The session values, the outline and the
    // notices are read from it.
    std::string login_page;
    std::string body;  // result body: XML element lines, CR LF each
    std::int32_t result = 0;
    int extract_error = 0;  // the call's shared extraction error slot
    int item_counter = 1;   // batch, receipt or receipt number being worked on
    // How long a vote execution whose answer was lost may still land at the
    // service ([DLL] VOTE_CHECK_WAIT_MS): so long a batch not found among the
    // receipts is looked for again.
    int check_wait_ms = 60000;
    std::vector<OpenVote> open_votes;       // left open by earlier calls, or found placed now, after settling
    std::unique_ptr<AccountClaims> claims;  // the account's claims, once a stage needed them
};

// The session values as the inquiries send them back.
inline exchange::Session session_fields(const CallContext& ctx) {
    const SessionValues& s = ctx.session;
    return {s.uh, ctx.credentials.inet_id, s.u, s.nm, s.zj};
}

// Appends CR LF and a page line to the request text.
inline void append_page_line(CallContext& ctx, const std::string& line) {
    ctx.request_text += "\r\n";
    ctx.request_text += line;
}

}  // namespace betpilot
