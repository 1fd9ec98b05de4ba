#include "betpilot_comlib.h"

#include <cstdio>

#include <cstdlib>
#include <deque>

#include "betpilot/text.h"
#include "call/call_log.h"
#include "call/credentials.h"
#include "library_state.h"
#include "platform/platform.h"

namespace betpilot {
namespace {
betpilot_message_handler g_handler = nullptr;
void* g_handler_context = nullptr;
bool g_unattended = false;
struct Kept {
    std::string text;
    std::uint32_t flags;
};
// Constructed on first use: the library's load, which may keep a message,
// runs before the globals of this file are constructed.
std::deque<Kept>& kept() {
    static std::deque<Kept> messages;
    return messages;
}

// Unattended: the handler and the running call's log. False when neither is
// there to take the text.
bool deliver(const std::string& text, std::uint32_t flags) {
    const std::string& log = library_state().call_log;
    if (!g_handler && log.empty()) return false;
    if (g_handler) g_handler(g_handler_context, text.c_str(), static_cast<std::int32_t>(flags));
    if (!log.empty()) {
        // One entry a message: its line breaks become spaces.
        std::string line = text;
        for (char& c : line)
            if (c == '\r' || c == '\n') c = ' ';
        write_log(log, "メッセージ: " + line);
    }
    return true;
}
}  // namespace

void set_unattended(bool on) { g_unattended = on; }
bool unattended() { return g_unattended; }

bool unattended_asked(const std::string& base_dir) {
    const std::string v = platform::env().environment_variable(kUnattendedVariable);
    if (!v.empty() && v != "0") return true;
    return to_int(platform::env().ini_read(base_dir + kSettingsFile, "DLL", kUnattendedSetting, "0"), 0) == 1;
}

void deliver_kept_messages() {
    std::deque<Kept>& k = kept();
    while (!k.empty() && deliver(k.front().text, k.front().flags)) k.pop_front();
}

std::uint32_t message_flags(std::string_view text) {
    if (find_text(text, "?") > 0 || find_text(text, "？") > 0) return kBoxQuestion;
    if (find_text(text, "!") > 0 || find_text(text, "！") > 0) return kBoxExclamation;
    return kBoxInformation;
}

std::string message_caption() {
    std::string path = platform::env().module_path();
    std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.find('.');
    if (dot != std::string::npos) name.resize(dot);
    if (name.size() > 3 && name.compare(0, 3, "lib") == 0) name.erase(0, 3);  // shared-object naming
    if (name.size() > 1) name = name.substr(0, 1) + sjis_lower(name.substr(1));
    return name;
}

void show_message_with_flags(std::string_view text, std::uint32_t flags) {
    platform::env().set_wait_cursor(false);
    std::string t(text);
    if (g_unattended) {
        if (!deliver(t, flags)) {
            if (kept().size() == kUnattendedKept) kept().pop_front();
            kept().push_back({t, flags});
        }
        return;
    }
    if (g_handler) {
        g_handler(g_handler_context, t.c_str(), static_cast<std::int32_t>(flags));
        return;
    }
    platform::env().message_box(t, message_caption(), flags);
}

void show_message(std::string_view text) { show_message_with_flags(text, message_flags(text)); }

bool show_message_to_handler(std::string_view text, std::uint32_t flags) {
    if (!g_handler) return false;
    const std::string t(text);
    g_handler(g_handler_context, t.c_str(), static_cast<std::int32_t>(flags));
    return true;
}

void set_message_handler(betpilot_message_handler handler, void* context) {
    g_handler = handler;
    g_handler_context = handler ? context : nullptr;
}

std::string setting_key() {
    // Built afresh from single characters each time; the key is never kept
    // in any file.
    char work[8] = {};
    work[0] = 'J';
    work[1] = 'r';
    work[2] = '8';
    work[3] = 'x';
    work[4] = 'V';
    return std::string(work);
}

std::optional<std::string> version_date() {
    // The library's own file, wherever it was loaded from: a caller may keep
    // it beside its program and make another folder current.
    platform::Env& e = platform::env();
    const std::string path = e.module_path();
    platform::LocalTime t;
    if (path.empty() || !e.file_modified_local(path, &t)) return std::nullopt;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d.%02d.%02d", t.year % 10000, t.month % 100, t.day % 100);
    return std::string(buf);
}

}  // namespace betpilot
