// The result document of ipat_call: the declaration, "<ipat>", the body and
// "</ipat>". The operations write the body line by line through these
// functions: one element a line, indented by two spaces a level of depth,
// CR LF after each, values as they are (no escaping).
#pragma once

#include <string>
#include <string_view>

namespace betpilot {

// <name>value</name>
void append_element(std::string& body, int depth, std::string_view name, std::string_view value);
// <name no="no">value</name>
void append_numbered_element(std::string& body, int depth, std::string_view name, int no, std::string_view value);
// <name no="no">, opening a numbered record ...
void append_record_start(std::string& body, int depth, std::string_view name, int no);
// ... and </name>, closing it.
void append_record_end(std::string& body, int depth, std::string_view name);

// The whole document around a non-empty body.
std::string result_document(std::string_view body);

}  // namespace betpilot
