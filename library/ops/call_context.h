// What one call of ipat_call carries from stage to stage.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/addresses.h"
#include "bridge/form.h"

namespace betpilot {

// Hidden fields read after the login, and the account site's two addresses.
struct SessionValues {
    std::string uh;
    std::string u;
    std::string nbc;
    std::string nbf;
    std::string mpnf;
    std::string account_menu;
    std::string account_password;
    std::string nm;
    std::string zj;
};

struct CallContext {
    std::int32_t code = 0;
    Credentials credentials;
    ServiceAddresses addresses;
    std::vector<std::string> request_list;  // the caller's request, one tag a line
    std::string request_text;               // page lines for the browser driver, CR LF between them
    std::string window_flag = "0";          // "1": the driver shows its window
    SessionValues session;
    std::string body;                       // result body: XML element lines, CR LF each
    std::int32_t result = 0;
    int extract_error = 0;                  // the call's shared extraction error slot
    int item_counter = 1;                   // batch, receipt or receipt number being worked on
    // How long a vote execution whose answer was lost may still land at the
    // service ([DLL] VOTE_CHECK_WAIT_MS): so long a batch not found among the
    // receipts is looked for again.
    int check_wait_ms = 60000;
};

// Appends CR LF and a page line to the request text.
inline void append_page_line(CallContext& ctx, const std::string& line) {
    ctx.request_text += "\r\n";
    ctx.request_text += line;
}

}  // namespace betpilot
