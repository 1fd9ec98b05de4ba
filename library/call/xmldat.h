// The line-oriented XML value reader behind get_xmldat.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace betpilot {

constexpr int kMaxXmlDepth = 10;

struct XmlLookup {
    std::int32_t result = 0;  // 0, or BETPILOT_ERR_XML_STRUCTURE for a mismatched closing tag / too deep nesting
    bool found = false;       // an element's path equalled the key
    std::string value;        // its value (spaces, tabs and line breaks removed)
};

// Walks xml line by line, keeping the open elements, and takes the value of
// the first element whose path ("/" + names joined by "/") equals key. When
// no element's path equals it, a key may also give an element's place, 1
// for the first, in brackets: after its name, among its parent's children of
// that name whatever their attributes ("/ipat/data[2]/no": the "no" of the
// second "data" of "ipat"), or after the tag as written, among the children
// written the same way ('/ipat/data no="1"[2]'). A step without brackets
// takes the first element that fits. Read so, an element with attributes
// that closes on its own line ends there, and its value at its closing tag
// ("/ipat/result[2]" of a vote's document is the second batch's code).
XmlLookup lookup_xml_value(std::string_view xml, std::string_view key);

}  // namespace betpilot
