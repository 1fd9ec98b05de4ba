/*
 * Writes the XML body one line at a time and wraps it in the document. start_line opens a tag
 * without its closing bracket, so a number attribute can follow before end_line or
 * append_record_start finishes the line.
 */
#include "call/result_document.h"

namespace betpilot {
namespace {

void start_line(std::string& body, int depth, std::string_view name) {
    // Depth 2 indents four spaces, so append_element gives "    <no>1</no>" followed by CR LF.
    body.append(static_cast<std::size_t>(2 * depth), ' ');
    body += '<';
    body.append(name);
}

void end_line(std::string& body, std::string_view name, std::string_view value) {
    body += '>';
    body.append(value);
    body += "</";
    body.append(name);
    body += ">\r\n";
}

void number_attribute(std::string& body, int no) {
    body += " no=\"";
    body += std::to_string(no);
    body += '"';
}

}  // namespace

void append_element(std::string& body, int depth, std::string_view name, std::string_view value) {
    start_line(body, depth, name);
    end_line(body, name, value);
}

void append_numbered_element(std::string& body, int depth, std::string_view name, int no, std::string_view value) {
    start_line(body, depth, name);
    number_attribute(body, no);
    end_line(body, name, value);
}

void append_record_start(std::string& body, int depth, std::string_view name, int no) {
    start_line(body, depth, name);
    number_attribute(body, no);
    body += ">\r\n";
}

void append_record_end(std::string& body, int depth, std::string_view name) {
    body.append(static_cast<std::size_t>(2 * depth), ' ');
    body += "</";
    body.append(name);
    body += ">\r\n";
}

std::string result_document(std::string_view body) {
    // The declared encoding is Shift JIS; the body's bytes are copied unchanged between the
    // opening and closing ipat tags.
    std::string document = "<?xml version=\"1.0\" encoding=\"shift-jis\" ?>\r\n<ipat>\r\n";
    document.append(body);
    document += "</ipat>\r\n";
    return document;
}

}  // namespace betpilot
