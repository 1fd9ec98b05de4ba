/*
 * Keeps credentials out of the log. add_secret collects the values to hide. scrub first masks
 * credential parameters by name with mask_text, then replaces every collected value wherever it
 * stands. write stamps each line with the time and appends the scrubbed text.
 */
#include "log.h"

#include <algorithm>

#include "platform.h"
#include "request_line.h"

namespace navibot {

void Log::add_secret(std::string_view value) {
    if (value.empty()) return;
    if (std::find(secrets_.begin(), secrets_.end(), value) != secrets_.end()) return;
    secrets_.emplace_back(value);
    // Longest first: with secrets "abc123" and "abc", masking "abc" first would leave "***123" in
    // the log.
    std::stable_sort(secrets_.begin(), secrets_.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string Log::scrub(std::string_view text) const {
    // The credential parameters by name, whatever the text looks like; then
    // the values themselves, wherever else they stand.
    std::string out = mask_text(text);
    for (const auto& secret : secrets_) {
        size_t at = 0;
        while ((at = out.find(secret, at)) != std::string::npos) {
            out.replace(at, secret.size(), kMask);
            // The search resumes after the inserted mask, so the mask's own characters are never
            // matched again.
            at += kMask.size();
        }
    }
    return out;
}

void Log::write(std::string_view text, std::string_view own) const {
    if (path_.empty()) return;
    sys::append_file(path_, sys::timestamp() + " " + scrub(text) + std::string(own) + "\r\n");
}

}  // namespace navibot
