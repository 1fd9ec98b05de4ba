// Receipt numbers named in a request: an XML document (such as the result
// of code 720) or a list, one number a line.
#pragma once

#include <string>
#include <vector>

namespace betpilot {

// The n-th record's receipt number (n from 1) when valid (exactly four
// digits, at least 0001); "ERR" when the record exists but its number is not
// valid; empty when the request has fewer than n records.
std::string read_receipt_number(const std::vector<std::string>& request_list, int n);

}  // namespace betpilot
