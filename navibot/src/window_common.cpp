/*
 * Builds what the window says: equality of two texts, waiting times in minutes and seconds, and
 * the relay message with or without an address.
 */
#include "window.h"

namespace navibot {

bool operator==(const WindowText& a, const WindowText& b) { return a.text == b.text && a.line == b.line; }

std::string wait_text(long long ms) {
    // Rounds up to whole seconds, zero or less reading as zero: 1 ms gives 1 s, 1001 ms gives 2 s.
    const long long seconds = ms <= 0 ? 0 : (ms + 999) / 1000;
    std::string out;
    if (seconds >= 60) out = std::to_string(seconds / 60) + "分";
    // Seconds are left out only for whole minutes: 90 s gives 1 and 30, 120 s only 2, 0 s seconds
    // 0.
    if (seconds % 60 != 0 || seconds < 60) out += std::to_string(seconds % 60) + "秒";
    return out;
}

WindowText relay_window_text(const std::string& title, const std::string& address, std::optional<long long> ms_left) {
    if (address.empty()) {
        return {"IPATの画面" + (title.empty() ? std::string() : "（" + title + "）") +
                    "をブラウザで開いています。\r\n"
                    "終わったら、ブラウザの画面の上の「閉じる」か、このウィンドウの「閉じる」を押してください。\r\n",
                ""};
    }
    return {"ブラウザを起動できませんでした。次のアドレスをブラウザで開いてください。\r\n" + address + "\r\n",
            ms_left ? "開かれないまま" + wait_text(*ms_left) + "たつと終了します。" : std::string()};
}

}  // namespace navibot
