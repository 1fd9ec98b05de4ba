// Page reading the way the library reads pages: marker search at Shift-JIS
// character boundaries, extraction between markers and the four ways of
// finding a hidden field. Used by the simulator's tests and its probe, never
// by the simulator itself, so that they check its pages independently.
#pragma once

#include <string>
#include <string_view>

namespace ipatsim::scan {

inline bool lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// 0-based position of the first occurrence starting on a character
// boundary, or npos.
inline size_t find(std::string_view text, std::string_view marker) {
  if (marker.empty()) return std::string_view::npos;
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, marker.size(), marker) == 0) return i;
    i += lead_byte(static_cast<unsigned char>(text[i])) ? 2 : 1;
  }
  return std::string_view::npos;
}

// After the count-th skip marker, after the start marker, up to the end
// marker; empty when a marker is missing. Spaces, tabs and line breaks
// removed when clean is set.
inline std::string between(std::string_view text, std::string_view skip, int count, std::string_view start,
                           std::string_view end, bool clean = true) {
  std::string_view work = text;
  for (int i = 0; i < count; ++i) {
    const size_t p = find(work, skip);
    if (p == std::string_view::npos) return "";
    work = work.substr(p + skip.size());
  }
  if (!start.empty()) {
    const size_t p = find(work, start);
    if (p == std::string_view::npos) return "";
    work = work.substr(p + start.size());
  }
  const size_t e = find(work, end);
  std::string out(e == std::string_view::npos ? work : work.substr(0, e));
  if (!clean) return out;
  std::string cleaned;
  for (size_t i = 0; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    if (c == '\r' || c == '\n' || c == '\t' || c == ' ') continue;
    if (c == 0x81 && i + 1 < out.size() && static_cast<unsigned char>(out[i + 1]) == 0x40) {
      ++i;
      continue;
    }
    cleaned += out[i];
    if (lead_byte(c) && i + 1 < out.size()) cleaned += out[++i];
  }
  return cleaned;
}

struct FormValue {
  int form = 0;  // 1..4, 0 when the field was not found
  std::string value;
};

// The first of the four ways whose marker occurs in the page decides.
inline FormValue form_value(std::string_view page, const std::string& name) {
  const std::string q = "\"";
  if (std::string m = "NAME=" + name + " "; find(page, m) != std::string_view::npos)
    return {1, between(page, m, 1, q, q)};
  if (std::string m = "name=" + name + ">"; find(page, m) != std::string_view::npos) {
    const size_t p = find(page, m);
    const size_t lt = page.substr(0, p).rfind('<');
    const std::string_view tag = page.substr(lt == std::string_view::npos ? 0 : lt, p - (lt == std::string_view::npos ? 0 : lt));
    return {2, between(tag, "", 0, "value=", " ")};
  }
  if (std::string m = "name=" + q + name + q; find(page, m) != std::string_view::npos)
    return {3, between(page, m, 1, "value=" + q, q)};
  if (std::string m = ";" + name + "="; find(page, m) != std::string_view::npos)
    return {4, between(page, m, 1, "", " ")};
  return {};
}

}  // namespace ipatsim::scan
