#include "navibot.h"

#include <algorithm>
#include <cstdio>

#include "browser.h"
#include "html.h"
#include "platform.h"
#include "request_line.h"
#include "settings.h"
#include "window.h"

namespace navibot {

namespace {

// A run that begins at the top page of a site is a new login: it starts
// with an empty cookie jar. Any other run goes on with the saved jar.
bool starts_new_login(const std::vector<RequestLine>& lines) {
  if (lines.empty() || lines.front().post || lines.front().news_skip) return false;
  std::optional<Url> url = parse_url(lines.front().address);
  return url && url->target == "/";
}

void report(const Log& log, const std::string& text) {
  log.write(text);
  std::fprintf(stderr, "NAVIBOT: %s\n", log.scrub(text).c_str());
}

}  // namespace

int run_driver(const std::string& base_dir, bool window_mode) {
  const Settings settings = load_settings(base_dir + kSettingsFile, base_dir);
  Log log(settings.log_file);
  const std::string page_path = base_dir + kPageFile;

  // A page left by an earlier run must not pass for this run's.
  if (!sys::remove_file(page_path)) {
    report(log, std::string("cannot remove the old ") + kPageFile);
    return kExitCannotWrite;
  }

  std::string request;
  if (!sys::read_file(base_dir + kRequestFile, request)) {
    report(log, std::string("no ") + kRequestFile + " in " + base_dir);
    return kExitNothingToDo;
  }
  std::vector<RequestLine> lines;
  for (const auto& text : split_request_lines(request)) {
    // Whatever the line looks like, its credentials are never printed.
    for (auto& s : secret_values_in_text(text)) log.add_secret(s);
    std::optional<RequestLine> line = parse_request_line(text);
    if (!line) {
      log.write("a line without an address is ignored");
      continue;
    }
    size_t q = line->address.find('?');
    if (q != std::string::npos) {
      for (auto& s : secret_values(std::string_view(line->address).substr(q + 1))) log.add_secret(s);
    }
    for (auto& s : secret_values(line->form_data)) log.add_secret(s);
    lines.push_back(std::move(*line));
  }
  log.write("run: " + std::to_string(lines.size()) + " line(s)" + (window_mode ? ", window mode" : ""));
  if (lines.empty()) {
    report(log, std::string("no request line in ") + kRequestFile);
    return kExitNothingToDo;
  }

  std::string error;
  const bool votes = std::any_of(lines.begin(), lines.end(), is_vote_execution);
  std::unique_ptr<HttpClient> http = make_http_client(settings, error, votes);
  if (!http) {
    report(log, error);
    return kExitSetupFailed;
  }

  CookieJar jar;
  const std::string cookie_path = base_dir + kCookieFile;
  if (!starts_new_login(lines)) {
    std::string saved;
    if (sys::read_file(cookie_path, saved)) jar.load(saved);
  }

  Browser browser(*http, jar, log, sys::to_shift_jis, sys::now_seconds);
  std::optional<Page> last;
  std::string failed_address;
  SendFailure failure = SendFailure::kNotSent;
  bool ok = browser.run(lines, last, error, failed_address, failure);
  // Made anew, so that a jar left readable by others does not stay so.
  sys::remove_file(cookie_path);
  sys::write_file(cookie_path, jar.serialize());

  int code = kExitOk;
  WindowContent shown;
  if (!ok) {
    report(log, "cannot fetch " + failed_address + ": " + error);
    code = failure == SendFailure::kNotSent ? kExitFetchFailed
           : failure == SendFailure::kNoAnswer ? kExitNoAnswer
                                                : kExitBroken;
    shown = {"NAVIBOT", failed_address, "ページを取得できませんでした。\r\n" + log.scrub(error) + "\r\n"};
  } else if (!last) {
    report(log, "no line was carried out");
    return kExitNothingToDo;
  } else if (!sys::write_file(page_path, last->sjis)) {
    report(log, std::string("cannot write ") + page_path);
    sys::remove_file(page_path);
    return kExitCannotWrite;
  } else {
    log.write(std::string("saved ") + kPageFile + " (" + std::to_string(last->sjis.size()) + " bytes)");
    shown = {page_title(last->sjis), mask_address(last->url.str()), page_text(last->sjis)};
  }
  if (window_mode) {
    shown.title = log.scrub(shown.title);
    shown.address = log.scrub(shown.address);
    show_window(shown, settings, log);
  }
  return code;
}

}  // namespace navibot
