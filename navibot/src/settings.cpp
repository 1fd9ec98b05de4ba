#include "settings.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "html.h"

namespace navibot {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::optional<long> to_number(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  long value = std::strtol(text->c_str(), &end, 10);
  if (errno != 0 || !end || *end != '\0') return std::nullopt;
  return value;
}

bool is_absolute(const std::string& path) {
  if (path.empty()) return false;
  if (path[0] == '/' || path[0] == '\\') return true;
  return path.size() > 1 && path[1] == ':';
}

}  // namespace

IniFile::IniFile(std::string_view text) {
  std::string section;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trim(text.substr(begin, end - begin));
    begin = end + 1;
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      size_t close = line.find(']');
      section = std::string(trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1)));
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view value = trim(line.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    entries_.push_back({section, std::string(trim(line.substr(0, eq))), std::string(value)});
  }
}

std::optional<std::string> IniFile::get(std::string_view section, std::string_view key) const {
  for (const auto& e : entries_) {
    if (iequals(e.section, section) && iequals(e.key, key)) return e.value;
  }
  return std::nullopt;
}

Settings read_settings(IniLookup lookup, const void* context, const std::string& base_dir) {
  Settings s;
  if (auto v = to_number(lookup(context, "HTTP", "CONNECT_TIMEOUT_MS")); v && *v > 0) s.connect_timeout_ms = *v;
  if (auto v = to_number(lookup(context, "HTTP", "TIMEOUT_MS")); v && *v > 0) s.timeout_ms = *v;
  if (auto v = to_number(lookup(context, "HTTP", "INSECURE"))) s.insecure = *v == 1;
  if (auto v = to_number(lookup(context, "WINDOW", "AUTO_CLOSE_MS")); v && *v > 0) s.auto_close_ms = *v;
  auto path = [&](const char* section, const char* key) {
    std::string p = lookup(context, section, key).value_or("");
    if (!p.empty() && !is_absolute(p)) p = base_dir + p;
    return p;
  };
  s.ca_file = path("HTTP", "CA_FILE");
  s.log_file = path("LOG", "FILE");
  return s;
}

}  // namespace navibot
