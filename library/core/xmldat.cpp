#include "core/xmldat.h"

#include <vector>

#include "betpilot.h"
#include "betpilot/text.h"

namespace betpilot {

XmlLookup lookup_xml_value(std::string_view xml, std::string_view key) {
    XmlLookup out;
    std::vector<std::string> stack;
    bool stop = false;
    for_each_line(xml, [&](std::string_view line) {
        if (stop) return;
        std::size_t p = find_text(line, "<");
        if (p == 0) return;
        std::string_view rest = line.substr(p);
        std::string tag = text_before(rest, ">");
        if (!tag.empty() && tag[0] == '?') return;
        if (!tag.empty() && tag[0] == '/') {
            std::string name = tag.substr(1);
            if (stack.empty()) {  // a closing tag with nothing open
                out.result = BETPILOT_ERR_XML_STRUCTURE;
                stop = true;
                return;
            }
            std::string removed = std::move(stack.back());
            stack.pop_back();
            if (text_before(removed, " ") != name) {
                out.result = BETPILOT_ERR_XML_STRUCTURE;
                stop = true;
            }
            return;
        }
        if (static_cast<int>(stack.size()) >= kMaxXmlDepth) {  // an eleventh open element
            out.result = BETPILOT_ERR_XML_STRUCTURE;
            stop = true;
            return;
        }
        stack.push_back(tag);
        std::string path;
        for (const std::string& entry : stack) path += "/" + entry;
        if (path == key) {
            int error = 0;
            out.value = extract_between(rest, tag, 1, ">", "</" + tag, 1, 0, error);
            out.found = true;
            stop = true;
            return;
        }
        if (find_text(rest, "</" + tag) > 0) stack.pop_back();
    });
    return out;
}

}  // namespace betpilot
