/*
 * Reads the n-th receipt number from request lines that are either an XML document or a plain
 * list, and the first line decides which. Each call rescans from the start, so the vote-contents
 * inquiry reads the list again for every receipt.
 */
#include "ops/receipts.h"

#include "betpilot/text.h"

namespace betpilot {
namespace {
// Valid means four ASCII digits with a value of at least 1: "0007" passes, while "0000" and "123"
// fail.
bool valid_receipt_number(const std::string& number) {
    if (number.size() != 4) return false;
    for (char c : number)
        if (c < '0' || c > '9') return false;
    return to_int(number, 0) >= 1;
}
}  // namespace

std::string read_receipt_number(const std::vector<std::string>& request_list, int n) {
    int records = 0;
    std::string current;
    bool xml = false;
    int error = 0;  // a slot of this reading only
    for (std::size_t i = 0; i < request_list.size(); ++i) {
        // Matching runs on a lowered copy, so tags match in either case; list mode reads the line
        // as given.
        const std::string line = sjis_lower(request_list[i]);
        // Only the first line can switch to XML, and that line is not a record.
        if (i == 0 && find_text(line, "xml") > 0) {
            xml = true;
            continue;
        }
        if (xml) {
            // Tags under their whole names: "<note>" is no "<no>" and
            // "<datax>" no "<data>".
            if (find_tag(line, "<data") > 0) {
                // A record counts only at its closing tag, so a data record without a no element
                // ends with an empty number and gives "ERR".
                current.clear();
            } else if (std::size_t at = find_tag(line, "<no"); at > 0) {
                // The search starts at the tag itself (at - 1) and takes the text between its ">"
                // and the next "</".
                current = extract(std::string_view(line).substr(at - 1), after("no").from(">").to("</"), error);
            } else if (find_tag(line, "</data") > 0) {
                ++records;
            }
        } else {
            // In a list each line is one record, and its number is the text before the comma, so
            // "0012,x" gives "0012".
            current = text_before(request_list[i], ",");
            ++records;
        }
        if (records == n) return valid_receipt_number(current) ? current : "ERR";
    }
    // Reached only when there are fewer than n records.
    return std::string();
}

}  // namespace betpilot
