/*
 * Builds the command line that starts the browser on the relay's address, and splits a command
 * line into its words.
 */
#include "relay_os.h"

namespace navibot::os {

std::string expand_browser_command(const std::string& command, const std::string& address) {
    static const std::string kPlaceholder = "%URL%";
    std::string out;
    bool named = false;
    size_t at = 0;
    while (true) {
        // The address goes into out and is never searched, so an address that holds "%URL%" is not
        // replaced again; "browser %URL%" and "browser" both give "browser ADDRESS".
        size_t p = command.find(kPlaceholder, at);
        if (p == std::string::npos) break;
        out.append(command, at, p - at);
        out += address;
        at = p + kPlaceholder.size();
        named = true;
    }
    out.append(command, at, std::string::npos);
    if (!named) out += " " + address;
    return out;
}

std::vector<std::string> split_command_line(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
            continue;
        }
        // Set before the quote cases, so '' or "" alone still makes an empty word.
        in_word = true;
        if (c == '\'') {
            size_t end = line.find('\'', i + 1);
            // An unclosed single quote takes the rest of the line into the word.
            if (end == std::string_view::npos) end = line.size();
            word.append(line.substr(i + 1, end - i - 1));
            i = end;
        } else if (c == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) ++i;
                word += line[i];
            }
        } else if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
        } else {
            word += c;
        }
    }
    if (in_word) words.push_back(word);
    return words;
}

}  // namespace navibot::os
