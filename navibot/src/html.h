// What the driver reads in a page: the tags as a browser's tokenizer sees
// them, form field values, the declared character set, the title and the
// text without markup. Pages are Shift-JIS bytes; every scan here is safe on
// them because the bytes it stops at (<, >, quotes, =, white space, ;, &)
// never occur as the second byte of a double-byte character.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace navibot {

struct HtmlAttribute {
    std::string_view name;   // as written; compare case-insensitively
    std::string_view value;  // without its quotes; empty when there is no "="
};

struct HtmlTag {
    std::string_view name;  // as written; compare case-insensitively
    bool end_tag = false;
    std::vector<HtmlAttribute> attributes;
    size_t begin = 0;  // position of "<"
    size_t end = 0;    // position after ">"

    // The first attribute of that name (case-insensitive), or nullptr.
    const HtmlAttribute* attribute(std::string_view attr) const;
    bool is(std::string_view tag_name) const;
};

// Walks the tags of a page in order. Comments, declarations and the raw
// text of script and style elements are stepped over.
class HtmlScanner {
  public:
    explicit HtmlScanner(std::string_view page) : page_(page) {}
    // The next tag, or false at the end of the page. text_before receives the
    // text between the previous tag and this one (or the end of the page).
    bool next(HtmlTag& tag, std::string* text_before = nullptr);

  private:
    std::string_view page_;
    size_t pos_ = 0;
    std::string raw_end_;  // "</script" after a script start tag, and so on
};

bool iequals(std::string_view a, std::string_view b);

// The value of the form field of that name: the first input element whose
// name attribute is exactly the name (tag and attribute names in any letter
// case, values quoted with ' or " or unquoted, attributes in any order);
// failing that, the first ";name=value" inside the page (a link), the value
// ending at white space, a quote, "&", ";", "<" or ">". The value is returned as it stands
// in the page. A field that is not there gives the empty text.
// The library reads the same fields by four exact markers instead
// (betpilot::exchange::form_value): the driver fills placeholders as a
// browser would submit the form, whatever the way the tag is written.
std::string find_form_value(std::string_view page, std::string_view name);

// True when needle occurs in the Shift-JIS text at a character boundary (so
// the second byte of one character and the first of the next never match).
bool contains_sjis(std::string_view text, std::string_view needle);

// The character set a page declares: the charset parameter of its
// Content-Type header, else the first <meta charset> or <meta http-equiv
// content-type> in the page. Lower case; empty when nothing is declared.
std::string declared_charset(std::string_view content_type, std::string_view page);

// True for the names of Shift-JIS and its Windows superset (cp932).
bool is_shift_jis_name(std::string_view charset);

// Text or an attribute value with &amp; &lt; &gt; &quot; &apos; &nbsp; and
// numeric references below 128 decoded; other references stay as written
// (the text stays Shift-JIS).
std::string decode_references(std::string_view text);

// The text of the page's title element, white space collapsed.
std::string page_title(std::string_view page);

}  // namespace navibot
