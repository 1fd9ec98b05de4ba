/*
 * Rewrites service pages and Location headers so that every address of a session origin leads to
 * the local relay, and maps relay paths back to origins. rewrite_page makes two passes:
 * rewrite_attributes scans the markup and gathers Edits for URL attributes, a meta refresh and
 * password fields, then rewrite_absolute scans the result as plain text for absolute addresses.
 * Each pass splices in its Edits with apply. Edit offsets are pointer differences between the
 * scanner's views and the page, so those views must lie in that same page. RelayMap numbers an
 * origin by its place in its list.
 */
#include "rewrite.h"

#include <algorithm>
#include <cctype>

#include "betpilot/text.h"
#include "html.h"

namespace navibot {

namespace {

// Attributes whose value is an address.
bool is_url_attribute(std::string_view name) {
    // Names compare in any letter case; other attributes are reached only by the absolute-address
    // pass.
    for (std::string_view a : {"href", "src", "action", "formaction", "background", "data", "poster", "longdesc",
                               "lowsrc", "cite", "usemap"}) {
        if (iequals(name, a)) return true;
    }
    return false;
}

// True for a scheme of letters, digits, '+', '-' or '.' before the first colon, at least one of
// them: "mailto:x" counts, ":x" and "a/b:c" do not.
bool has_scheme(std::string_view ref) {
    for (size_t i = 0; i < ref.size(); ++i) {
        char c = ref[i];
        if (c == ':') return i > 0;
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return false;
    }
    return false;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// The relay address of a reference in a page, or nothing when it stays: a
// fragment of the page itself, another scheme, or an origin that is not
// the session's. The fragment goes along.
std::optional<std::string> relay_reference(std::string_view ref, const Url& base, const RelayMap& map) {
    ref = trim(ref);
    if (!ref.empty() && ref.front() == '#') return std::nullopt;
    if (has_scheme(ref)) {
        std::string scheme(ref.substr(0, ref.find(':')));
        if (!iequals(scheme, "http") && !iequals(scheme, "https")) return std::nullopt;
    }
    size_t hash = ref.find('#');
    // The fragment is cut off before resolving and put back after: "/a#top" on origin 0 becomes
    // the relay origin + "/~0/a#top".
    std::string_view fragment = hash == std::string_view::npos ? std::string_view() : ref.substr(hash);
    std::optional<Url> url = resolve_url(base, ref.substr(0, hash));
    if (!url) return std::nullopt;
    std::optional<std::string> relay = map.to_relay(*url);
    if (!relay) return std::nullopt;
    return *relay + std::string(fragment);
}

// One replacement: length bytes from offset at give way to text; length 0 inserts.
struct Edit {
    size_t at;
    size_t length;
    std::string text;
};

std::string apply(std::string_view text, std::vector<Edit> edits) {
    // A tag's password edit is pushed before its attribute edits though it may lie after them, so
    // edits are sorted by offset first.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at < b.at; });
    std::string out;
    size_t pos = 0;
    for (const auto& e : edits) {
        // On "abcdefg", {2,3,"X"} then {4,1,"Y"} gives "abXfg", since the second starts inside the
        // first's span.
        if (e.at < pos) continue;  // overlapping: the first one wins
        out.append(text.substr(pos, e.at - pos));
        out += e.text;
        pos = e.at + e.length;
    }
    out.append(text.substr(pos));
    return out;
}

// For a password field (<input type=password>, in any letter case and
// quoting): its autocomplete attribute written as autocomplete="new-password",
// or that attribute added after the tag name, so that no browser offers to
// store what is typed there (the PIN).
std::optional<Edit> mark_password_field(std::string_view page, const HtmlTag& tag) {
    static constexpr std::string_view kNewPassword = "autocomplete=\"new-password\"";
    if (!tag.is("input")) return std::nullopt;
    const HtmlAttribute* type = tag.attribute("type");
    if (!type || !iequals(trim(type->value), "password")) return std::nullopt;
    const HtmlAttribute* autocomplete = tag.attribute("autocomplete");
    if (!autocomplete) {
        // The offset of the name's view in page locates the insertion: "<input type=password>"
        // becomes "<input autocomplete="new-password" type=password>".
        const size_t after_name = static_cast<size_t>(tag.name.data() - page.data()) + tag.name.size();
        return Edit{after_name, 0, " " + std::string(kNewPassword)};
    }
    // The whole attribute: its name, and its value with the quotes around it.
    const size_t begin = static_cast<size_t>(autocomplete->name.data() - page.data());
    size_t end = begin + autocomplete->name.size();
    // A bare autocomplete without a value is replaced by its name alone.
    if (autocomplete->value.data()) {
        const size_t value_begin = static_cast<size_t>(autocomplete->value.data() - page.data());
        end = value_begin + autocomplete->value.size();
        // The value's view holds no quotes: when a quote precedes it and the same quote follows,
        // the closing one is taken in, so autocomplete='on' goes whole and autocomplete=off ends
        // at its last letter.
        const char before = page[value_begin - 1];
        if ((before == '"' || before == '\'') && end < page.size() && page[end] == before) ++end;
    }
    return Edit{begin, end - begin, std::string(kNewPassword)};
}

// The URL attributes of the markup, resolved against the page (or its
// <base>), each one that leads to the session written as its relay address.
std::string rewrite_attributes(std::string_view page, const Url& page_url, const RelayMap& map) {
    // Only the first <base> start tag counts; its href, resolved against the page address, becomes
    // the base, and one without a usable href leaves the page address.
    Url base = page_url;
    {
        HtmlScanner scan(page);
        HtmlTag tag;
        while (scan.next(tag)) {
            if (tag.end_tag || !tag.is("base")) continue;
            if (const HtmlAttribute* href = tag.attribute("href"); href && href->value.data()) {
                if (auto b = resolve_url(page_url, trim(href->value))) base = *b;
            }
            break;
        }
    }
    std::vector<Edit> edits;
    auto offset = [&](std::string_view v) { return static_cast<size_t>(v.data() - page.data()); };
    HtmlScanner scan(page);
    HtmlTag tag;
    while (scan.next(tag)) {
        if (tag.end_tag) continue;
        if (std::optional<Edit> edit = mark_password_field(page, tag)) edits.push_back(std::move(*edit));
        // A <base> tag's own href resolves against the page address, not against itself.
        const bool is_base = tag.is("base");
        for (const auto& attr : tag.attributes) {
            if (!attr.value.data()) continue;  // no value
            if (is_url_attribute(attr.name)) {
                // An empty action or href is the page itself; an empty src loads nothing.
                if (trim(attr.value).empty() && !iequals(attr.name, "action") && !iequals(attr.name, "formaction") &&
                    !iequals(attr.name, "href"))
                    continue;
                // The whole value, spaces around it included, is replaced. An empty action or href
                // resolves to the base itself, so the form posts to the relay address of the page.
                if (auto relay = relay_reference(attr.value, is_base ? page_url : base, map))
                    edits.push_back({offset(attr.value), attr.value.size(), *relay});
            } else if (iequals(attr.name, "content") && tag.is("meta")) {
                // <meta http-equiv="refresh" content="5; URL=address">
                const HtmlAttribute* equiv = tag.attribute("http-equiv");
                if (!equiv || !iequals(trim(equiv->value), "refresh")) continue;
                // tolower keeps every byte in place, so an index found in the lower-cased copy
                // holds for the original value.
                std::string lower(attr.value);
                for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                size_t u = lower.find("url=");
                if (u == std::string::npos) continue;
                size_t from = u + 4;
                while (from < attr.value.size() && attr.value[from] == ' ') ++from;
                std::string_view ref = attr.value.substr(from);
                // For a quoted address, from moves past the opening quote and ref ends before the
                // closing one, or at the value's end: "0; URL='/next'" yields "/next", its quotes
                // staying in the page.
                if (!ref.empty() && (ref.front() == '\'' || ref.front() == '"')) {
                    ++from;
                    ref = ref.substr(1, ref.find(ref.front(), 1) - 1);  // to the closing quote, or the end
                }
                if (auto relay = relay_reference(ref, base, map))
                    edits.push_back({offset(attr.value) + from, ref.size(), *relay});
            }
        }
    }
    return apply(page, std::move(edits));
}

bool ascii_iequal_at(std::string_view text, size_t at, std::string_view word) {
    return at + word.size() <= text.size() && iequals(text.substr(at, word.size()), word);
}

// Every absolute "http://" or "https://" address of a session origin in the
// text (scripts, styles, other attributes), found at character boundaries.
std::string rewrite_absolute(std::string_view text, const RelayMap& map, bool shift_jis) {
    std::vector<Edit> edits;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c == 'h' || c == 'H') && (ascii_iequal_at(text, i, "http://") || ascii_iequal_at(text, i, "https://"))) {
            size_t end = i + (ascii_iequal_at(text, i, "https://") ? 8 : 7);
            // Only scheme and authority are taken: letters, digits, '.', '-', ':' and brackets;
            // '/', '?', a quote or anything else ends the scan.
            while (end < text.size()) {
                char a = text[end];
                if (!(std::isalnum(static_cast<unsigned char>(a)) || a == '.' || a == '-' || a == ':' || a == '[' ||
                      a == ']'))
                    break;
                ++end;
            }
            if (std::optional<Url> url = parse_url(text.substr(i, end - i))) {
                if (auto index = map.index_of(*url)) {
                    // Only the origin part is replaced and the path after it stays. Addresses
                    // written by the first pass begin with the relay origin and change only if
                    // that origin is itself in the map.
                    edits.push_back({i, end - i, map.relay_origin() + "/~" + std::to_string(*index)});
                }
            }
            // The scanned span is skipped whether rewritten or not, so no match starts inside it.
            i = end;
            continue;
        }
        // With shift_jis, a byte is_sjis_lead accepts steps over the next byte too, so a trail
        // byte reading as 'h' starts no match; at the text's last byte it steps one.
        i += shift_jis && betpilot::is_sjis_lead(c) && i + 1 < text.size() ? 2 : 1;
    }
    return apply(text, std::move(edits));
}

// "&#NNNN;" for every character of the text.
std::string references(std::u32string_view text) {
    // Code points below 0x80 stay; others become decimal references, 0x3042 giving "&#12354;".
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80)
            out += static_cast<char>(c);
        else
            out += "&#" + std::to_string(static_cast<unsigned long>(c)) + ";";
    }
    return out;
}

}  // namespace

RelayMap::RelayMap(std::string relay_origin, std::vector<std::string> origins)
    : relay_origin_(std::move(relay_origin)), origins_(std::move(origins)) {}

std::optional<size_t> RelayMap::index_of(const Url& url) const {
    // An exact string match with Url::origin(), so the list must hold origins in that form; the
    // number is the first match's position.
    auto it = std::find(origins_.begin(), origins_.end(), url.origin());
    if (it == origins_.end()) return std::nullopt;
    return static_cast<size_t>(it - origins_.begin());
}

std::optional<std::string> RelayMap::to_relay(const Url& url) const {
    auto index = index_of(url);
    if (!index) return std::nullopt;
    return relay_origin_ + "/~" + std::to_string(*index) + url.target;
}

RelayMap::Target RelayMap::from_relay_path(std::string_view path) const {
    Target t;
    // Needs "/~" and a digit, so the relay's own "/~navibot/..." paths give kNone.
    if (path.size() < 3 || path.substr(0, 2) != "/~" || !std::isdigit(static_cast<unsigned char>(path[2]))) return t;
    size_t end = 2;
    size_t n = 0;
    while (end < path.size() && std::isdigit(static_cast<unsigned char>(path[end]))) {
        n = std::min<size_t>(n * 10 + static_cast<size_t>(path[end] - '0'), 1000000);  // past every origin
        ++end;
    }
    // The digits must end the path or be followed by '/' or '?': "/~1x" gives kNone.
    if (end < path.size() && path[end] != '/' && path[end] != '?') return t;
    t.kind = n < origins_.size() ? PathKind::kOrigin : PathKind::kUnknown;
    t.origin = n;
    std::string_view rest = path.substr(end);
    // "/~2" gives target "/", "/~2?a=1" gives "/?a=1"; anything else is the target as it stands.
    t.target = rest.empty() || rest.front() == '?' ? "/" + std::string(rest) : std::string(rest);
    return t;
}

std::string rewrite_page(std::string_view page, const Url& page_url, const RelayMap& map, bool shift_jis) {
    // The markup pass must see the page itself, since its offsets are pointers into it.
    return rewrite_absolute(rewrite_attributes(page, page_url, map), map, shift_jis);
}

std::string rewrite_location(std::string_view location, const Url& request_url, const RelayMap& map) {
    // A location that stays, foreign or no address, comes back exactly as received.
    return relay_reference(location, request_url, map).value_or(std::string(location));
}

std::string relay_bar(const std::string& relay_origin) {
    const std::string notice = references(U"IPATの画面です。終わったら「閉じる」を押してください。");
    const std::string close = references(U"閉じる");
    // all:initial keeps the page's styles off the bar; the form posts to the relay's close
    // address, and a failure to create the heartbeat worker is swallowed.
    return "<div id=\"navibot-bar\" style=\"all:initial;display:block;box-sizing:border-box;width:100%;"
           "padding:4px 8px;background:#1d3557;color:#ffffff;font:13px/1.6 sans-serif;\">"
           "<form method=\"post\" action=\"" +
           relay_origin +
           "/~navibot/close\" style=\"all:initial;display:block;"
           "font:13px/1.6 sans-serif;color:#ffffff;\">"
           "<span style=\"all:initial;font:13px/1.6 sans-serif;color:#ffffff;\">NAVIBOT: " +
           notice +
           "</span> "
           "<button type=\"submit\" id=\"navibot-close\" style=\"font:13px sans-serif;margin-left:8px;\">" +
           close +
           "</button></form></div>"
           "<script>(function(){var w;try{w=new Worker(\"" +
           relay_origin +
           "/~navibot/heartbeat.js\");}catch(e){}"
           "window.navibotHeartbeat=w;})();</script>";
}

std::string heartbeat_script(long interval_ms) {
    // The ping address is relative, so it resolves against the worker script's address on the
    // relay; ping runs at once, then every interval_ms.
    return "function ping(){fetch(\"/~navibot/ping\",{method:\"POST\",cache:\"no-store\"}).catch(function(){});}\n"
           "ping();\nsetInterval(ping," +
           std::to_string(interval_ms) + ");\n";
}

std::string insert_bar(std::string_view page, std::string_view bar) {
    HtmlScanner scan(page);
    HtmlTag tag;
    while (scan.next(tag)) {
        // Inserted at tag.end of the first <body> start tag; a page without one gets the bar
        // before everything, doctype included.
        if (!tag.end_tag && tag.is("body")) {
            return std::string(page.substr(0, tag.end)) + std::string(bar) + std::string(page.substr(tag.end));
        }
    }
    return std::string(bar) + std::string(page);
}

}  // namespace navibot
