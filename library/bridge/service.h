// One call's way to the service: who logs in and where, the session values
// its latest login left, the driver that fetches the pages, and what the
// first failure met on the way says to a person.
#pragma once

#include <string>
#include <string_view>

#include "betpilot/exchange.h"
#include "bridge/addresses.h"
#include "bridge/browser.h"
#include "call/credentials.h"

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

struct ServiceLink {
    // base_dir: the folder of the exchange files and of the driver. A link
    // whose driver does not stay runs it once per request.
    explicit ServiceLink(std::string base_dir, bool driver_stays = true)
        : base_dir(base_dir), driver(std::move(base_dir), driver_stays) {}

    // One page request through the call's driver. The advice of its failure
    // becomes the link's unless an earlier failure's is there.
    PageReply fetch(std::string_view label, int percent, std::string_view request, DriverWindow window) {
        PageReply reply = driver.request(label, percent, request, window);
        advise(reply.advice);
        return reply;
    }

    // The first failure's advice is the one the result code reports.
    void advise(const std::string& text) {
        if (advice.empty()) advice = text;
    }

    std::string base_dir;  // with a trailing delimiter
    Credentials credentials;
    ServiceAddresses addresses;
    SessionValues session;
    DriverSession driver;
    std::string advice;  // for a person: why the call failed (empty: nothing to say)
};

// The session values as the inquiries send them back.
exchange::Session session_fields(const ServiceLink& link);

// The login lines: the top page, the login post and, with skip_notices, the
// step past the important notices.
std::string login_lines(const ServiceLink& link, bool skip_notices);

// Reads the session values from the page a login left (an empty page: only
// the account site's addresses).
void read_session_values(ServiceLink& link, std::string_view login_page);

}  // namespace betpilot
