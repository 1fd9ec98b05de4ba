// The lines of "NAVIBOT.dat": their forms, the filling of placeholders and
// the masking of the subscriber's credentials wherever a line is written out.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "betpilot/exchange.h"

namespace navibot {

struct RequestLine {
    bool news_skip = false;  // carried out only after the important-notices page
    bool post = false;       // form data follows the address after one space
    std::string address;     // absolute address, with the query of a GET line
    std::string form_data;   // the body of a POST line, exactly as written
};

// Splits the request file at CR LF (a lone LF is taken as well) and drops
// empty lines.
std::vector<std::string> split_request_lines(std::string_view text);

// Reads one line: "[NEWSSKIP]" (betpilot::exchange::kNewsSkip) in front of an address, an address with "?"
// and a query, or an address, one space and form data. Returns nothing for a
// line without an address.
std::optional<RequestLine> parse_request_line(std::string_view line);

// Looks up the value of a form field on the page reached by the line before.
using FieldLookup = std::function<std::string(std::string_view name)>;

// Replaces every value written "[name]" among the "&"-separated pieces of
// query or form data with lookup(name); every other byte stays as written.
std::string fill_placeholders(std::string_view params, const FieldLookup& lookup);

// The same for the query of an address (the part after the first "?").
std::string fill_address(std::string_view address, const FieldLookup& lookup);

// The text that replaces a masked value.
inline constexpr std::string_view kMask = "***";

// True for the parameters that carry credentials: i, p, r, u and inetid.
bool is_secret_parameter(std::string_view name);

// Query or form data with the values of the credential parameters replaced
// by "***". A piece without "=" right after a masked one is taken as the
// rest of that value (a credential holding "&") and masked too.
std::string mask_params(std::string_view params);

// An address with its query masked like mask_params.
std::string mask_address(std::string_view address);

// The values of the credential parameters in query or form data, for the
// last line of defence that scrubs them from anything written out.
std::vector<std::string> secret_values(std::string_view params);

// The same for any text, whatever it looks like (a line that is no address
// at all): every credential parameter "name=value" that starts the text or
// follows "&", "?", a space or a tab; the value ends at "&" or white space.
std::vector<std::string> secret_values_in_text(std::string_view text);

// The text with the values of those parameters replaced by "***".
std::string mask_text(std::string_view text);

}  // namespace navibot
