// The request lines: their forms, placeholders and masking.
#include <gtest/gtest.h>

#include <map>

#include "request_line.h"

namespace navibot {
namespace {

// The input mixes CR LF line ends with an empty line between the first two lines. Only three lines
// come back, in order. Each keeps its inner spaces and any "[NEWSSKIP]" prefix as written.
TEST(RequestLines, SplitAtCrLfDroppingEmptyLines) {
    auto lines = split_request_lines("http://a/\r\n\r\nhttps://a/x.cgi uh=[uh]&g=080\r\n[NEWSSKIP]https://a/y\r\n");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "http://a/");
    EXPECT_EQ(lines[1], "https://a/x.cgi uh=[uh]&g=080");
    EXPECT_EQ(lines[2], "[NEWSSKIP]https://a/y");
    // A lone LF ends a line too, and the last line needs no line end.
    EXPECT_EQ(split_request_lines("http://a/\nhttp://b/"), (std::vector<std::string>{"http://a/", "http://b/"}));
    // A text made only of line ends gives no lines at all, not a list of empty ones.
    EXPECT_TRUE(split_request_lines("\r\n\r\n").empty());
}

TEST(RequestLines, Forms) {
    struct Case {
        const char* text;
        bool news_skip, post;
        const char* address;
        const char* form_data;
    } cases[] = {
        {"http://h/", false, false, "http://h/", ""},
        {"https://h/jraaccount2036/menu?uh=[uh]&i=1", false, false, "https://h/jraaccount2036/menu?uh=[uh]&i=1", ""},
        {"https://h/pw_020_i.cgi uh=[uh]&g=080", false, true, "https://h/pw_020_i.cgi", "uh=[uh]&g=080"},
        // Only the first space separates: the form data keeps its own spaces.
        {"https://h/p a b&c= d", false, true, "https://h/p", "a b&c= d"},
        {"[NEWSSKIP]https://h/pw_020_i.cgi uh=[uh]", true, true, "https://h/pw_020_i.cgi", "uh=[uh]"},
        {"[NEWSSKIP]http://h/", true, false, "http://h/", ""},
        {"https://h/x ", false, true, "https://h/x", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto line = parse_request_line(c.text);
        // ASSERT rather than EXPECT, so a failed parse ends the case before the field checks read
        // through an empty result.
        ASSERT_TRUE(line);
        EXPECT_EQ(line->news_skip, c.news_skip);
        EXPECT_EQ(line->post, c.post);
        EXPECT_EQ(line->address, c.address);
        EXPECT_EQ(line->form_data, c.form_data);
    }
    // A line with nothing before its first space, or a prefix with nothing after it, has no
    // address and parses to nothing.
    EXPECT_FALSE(parse_request_line(" uh=1"));
    EXPECT_FALSE(parse_request_line("[NEWSSKIP]"));
}

// Only a value that is exactly "[name]" is replaced. A name the map lacks gives the empty string,
// so "nm=[nm]" becomes "nm=". Text next to the brackets, a bare "[uh]" with no "=", an empty "[]"
// and "==[uh]" all stay as written.
TEST(Placeholders, FilledFromLookupOthersUntouched) {
    // std::less<> lets find take the lookup's string_view directly, without building a std::string
    // key.
    std::map<std::string, std::string, std::less<>> page = {{"uh", "UH%2B1"}, {"g", "090"}, {"u", "x y"}};
    FieldLookup lookup = [&](std::string_view name) {
        auto it = page.find(name);
        return it == page.end() ? std::string() : it->second;
    };
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"uh=[uh]&inetid=AB&CD&g=[g]&u=[u]", "uh=UH%2B1&inetid=AB&CD&g=090&u=x y"},
        {"nm=[nm]&zj=[zj]", "nm=&zj="},                                      // missing fields give the empty value
        {"a=[uh]x&b=x[uh]&[uh]&c=[[uh]]", "a=[uh]x&b=x[uh]&[uh]&c=[[uh]]"},  // only a whole value
        {"", ""},
        {"&&k=3&", "&&k=3&"},
        {"v=[]&w==[uh]", "v=[]&w==[uh]"},
        {"x=[uh]", "x=UH%2B1"},  // by the value's name, not the parameter's
    };
    for (const auto& c : cases) EXPECT_EQ(fill_placeholders(c.in, lookup), c.out) << c.in;
    // In an address only the query after "?" is filled. "i=[g]" takes g's value, 090, so the
    // parameter's name plays no part.
    EXPECT_EQ(fill_address("https://h/m?uh=[uh]&i=[g]", lookup), "https://h/m?uh=UH%2B1&i=090");
    // A placeholder in the path is not a parameter value, so it stays as written.
    EXPECT_EQ(fill_address("https://h/[uh]", lookup), "https://h/[uh]");
}

// The values of i, p, r, inetid and u become "***". uh, g, k and n keep theirs, as do names that
// only contain those letters (ui, pi) or differ in case (I). A piece with no "=" after a masked
// value, like "&CD" or "&p", is masked as well.
TEST(Masking, CredentialParametersMaskedEverywhere) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"uh=U1&i=12345678&p=1234&r=5678&inetid=A1B2C3D4&g=080&u=1234567812345678",
         "uh=U1&i=***&p=***&r=***&inetid=***&g=080&u=***"},
        {"uh=U&inetid=AB&CD&g=[g]", "uh=U&inetid=***&***&g=[g]"},  // an "&" inside the INET-ID
        {"i=&p", "i=***&***"},
        {"ui=1&pi=2&I=3", "ui=1&pi=2&I=3"},
        {"k=3&n=0000", "k=3&n=0000"},
    };
    for (const auto& c : cases) EXPECT_EQ(mask_params(c.in), c.out) << c.in;
    EXPECT_EQ(mask_address("https://h/jraaccount2036/menu?uh=U&inetid=ID&i=123&u=[u]"),
              "https://h/jraaccount2036/menu?uh=U&inetid=***&i=***&u=***");
    EXPECT_EQ(mask_address("https://h/p/s"), "https://h/p/s");
    // secret_values returns the raw values of the masked parameters in order, with uh and g left
    // out. The inetid value keeps its "&CD" as one secret, the same piece mask_params turns into
    // "&***".
    EXPECT_EQ(secret_values("uh=U&i=1&inetid=AB&CD&g=1&u=xyz"), (std::vector<std::string>{"1", "AB&CD", "xyz"}));
}

}  // namespace
}  // namespace navibot
