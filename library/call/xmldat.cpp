#include "call/xmldat.h"

#include <map>
#include <vector>

#include "betpilot.h"
#include "betpilot/text.h"

namespace betpilot {

namespace {

struct OpenElement {
    std::string tag;   // the text between "<" and ">"
    std::string name;  // the tag's element name (the tag without its attributes)
    int by_tag;        // 1 for the first child of its parent written so, 2 for the second ...
    int by_name;       // the same among the children of that name
};

// Whether key names the open elements: "/" + tag for each. Where `indexed`,
// a tag may be followed by its place in brackets ("[2]"), or an element be
// named by its name alone with its place among the children of that name.
bool names(const std::vector<OpenElement>& stack, std::string_view key, bool indexed) {
    std::size_t at = 0;
    for (const OpenElement& e : stack) {
        if (key.substr(at, 1) != "/") return false;
        ++at;
        if (key.substr(at, e.tag.size()) == e.tag) {
            at += e.tag.size();
            const std::string index = "[" + std::to_string(e.by_tag) + "]";
            if (indexed && key.substr(at, index.size()) == index) at += index.size();
            continue;
        }
        const std::string named = e.name + "[" + std::to_string(e.by_name) + "]";
        if (!indexed || key.substr(at, named.size()) != named) return false;
        at += named.size();
    }
    return at == key.size();
}

XmlLookup walk(std::string_view xml, std::string_view key, bool indexed) {
    XmlLookup out;
    std::vector<OpenElement> stack;
    // children[d]: how many children of each tag, and of each name, the
    // element at depth d has had so far (children[0]: the top level).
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
        const std::string name = text_before(tag, " ");
        const int by_tag = ++children.back()[tag];
        const int by_name = name == tag ? by_tag : ++children.back()[name];
        stack.push_back({tag, name, by_tag, by_name});
        children.emplace_back();
        // Read as written, an element closes on its line (and its value ends)
        // at "</" and its whole tag, attributes included; counted, at "</" and
        // its name.
        const std::string closing = "</" + (indexed ? name : tag);
        if (names(stack, key, indexed)) {
            int error = 0;
            out.value = extract(rest, after(tag).from(">").to(closing), error);
            out.found = true;
            stop = true;
            return;
        }
        if (find_text(rest, closing) > 0) pop();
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
