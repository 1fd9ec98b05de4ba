// "NAVIBOT.ini" beside the driver: every key is optional.
//
//   [HTTP]   CONNECT_TIMEOUT_MS, TIMEOUT_MS, CA_FILE, INSECURE
//   [WINDOW] AUTO_CLOSE_MS, IDLE_CLOSE_MS, HEARTBEAT_TIMEOUT_MS, BROWSER
//   [LOG]    FILE
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace navibot {

struct Settings {
    long connect_timeout_ms = 15000;        // to set up a connection (and TLS)
    long timeout_ms = 60000;                // for one page
    std::string ca_file;                    // PEM of a private CA, trusted besides the system's
    bool insecure = false;                  // accept any certificate: for tests only
    long auto_close_ms = 0;                 // window mode ends by itself after that long; 0: never
    long idle_close_ms = 30 * 60 * 1000;    // window mode ends after that long without a request
    long heartbeat_timeout_ms = 60 * 1000;  // window mode ends after that long without a sign of the page
    std::string browser;                    // the command line that opens the browser, %URL% the address;
                                            // empty: the system's default browser
    std::string log_file;                   // empty: no log
};

// A read-only view of an initialisation file's text, read by the same rules
// as the library's settings file: sections and keys in any letter case, the
// first section of a name counts, values trimmed and unquoted.
class IniFile {
  public:
    explicit IniFile(std::string_view text) : text_(text) {}
    std::optional<std::string> get(std::string_view section, std::string_view key) const;

  private:
    std::string text_;
};

// Builds the settings from a lookup of one key (the platform reader, or an
// IniFile in the tests). Relative paths are taken relative to base_dir.
// Values that are not numbers, and timeouts below 1, keep their defaults.
using IniLookup = std::optional<std::string> (*)(const void* context, const char* section, const char* key);
Settings read_settings(IniLookup lookup, const void* context, const std::string& base_dir);

// Reads "NAVIBOT.ini" at that path with the platform's reader.
Settings load_settings(const std::string& ini_path, const std::string& base_dir);

}  // namespace navibot
