// The result body is written line by line: one element a line, CR LF after
// each, values as they are (no escaping).
#pragma once

#include <string>
#include <string_view>

namespace betpilot {

// indent + "<name>" + value + "</name>" + CR LF
inline void append_element(std::string& body, std::string_view indent, std::string_view name,
                           std::string_view value) {
    body.append(indent);
    body += '<';
    body.append(name);
    body += '>';
    body.append(value);
    body += "</";
    body.append(name);
    body += ">\r\n";
}

}  // namespace betpilot
