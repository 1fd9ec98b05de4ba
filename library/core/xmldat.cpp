#include "core/xmldat.h"

#include <map>
#include <vector>

#include "betpilot.h"
#include "betpilot/text.h"

namespace betpilot {

namespace {

struct OpenElement {
    std::string tag;  // the text between "<" and ">"
    int ordinal;      // 1 for the first child of its parent written so, 2 for the second ...
};

// Whether key names the open elements: "/" + tag for each, and where
// `indexed`, each tag may be followed by its ordinal in brackets ("[2]").
bool names(const std::vector<OpenElement>& stack, std::string_view key, bool indexed) {
    std::size_t at = 0;
    for (const OpenElement& e : stack) {
        if (key.substr(at, 1) != "/" || key.substr(at + 1, e.tag.size()) != e.tag) return false;
        at += 1 + e.tag.size();
        if (!indexed) continue;
        const std::string index = "[" + std::to_string(e.ordinal) + "]";
        if (key.substr(at, index.size()) == index) at += index.size();
    }
    return at == key.size();
}

XmlLookup walk(std::string_view xml, std::string_view key, bool indexed) {
    XmlLookup out;
    std::vector<OpenElement> stack;
    // children[d]: how many children of each tag the element at depth d has had
    // so far (children[0]: the top level).
    std::vector<std::map<std::string, int>> children(1);
    auto pop = [&] {
        stack.pop_back();
        children.resize(stack.size() + 1);
    };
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
            std::string removed = std::move(stack.back().tag);
            pop();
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
        const int ordinal = ++children.back()[tag];
        stack.push_back({tag, ordinal});
        children.emplace_back();
        if (names(stack, key, indexed)) {
            int error = 0;
            out.value = extract_between(rest, tag, 1, ">", "</" + tag, 1, 0, error);
            out.found = true;
            stop = true;
            return;
        }
        if (find_text(rest, "</" + tag) > 0) pop();
    });
    return out;
}

}  // namespace

XmlLookup lookup_xml_value(std::string_view xml, std::string_view key) {
    XmlLookup literal = walk(xml, key, false);
    // A key that names an element as written keeps that meaning; only a key
    // that names none may count elements.
    if (literal.found || key.find('[') == std::string_view::npos) return literal;
    return walk(xml, key, true);
}

}  // namespace betpilot
