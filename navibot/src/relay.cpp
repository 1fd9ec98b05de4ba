#include "relay.h"

#include <algorithm>
#include <chrono>

#include "html.h"
#include "request_line.h"

namespace navibot {

namespace {

constexpr std::string_view kOwnPrefix = "/~navibot/";
constexpr std::string_view kStartPrefix = "/~navibot/start/";

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool istarts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

// Compares two secrets in a time that does not depend on where they differ.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string header_of(const std::vector<Header>& headers, std::string_view name) {
  for (const auto& h : headers) {
    if (iequals(h.name, name)) return h.value;
  }
  return {};
}

bool is_html(std::string_view content_type) {
  return istarts_with(content_type, "text/html") || istarts_with(content_type, "application/xhtml+xml");
}

int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

const char* relay_end_text(RelayEnd end) {
  switch (end) {
    case RelayEnd::kRunning: return "running";
    case RelayEnd::kClosed: return "closed in the browser";
    case RelayEnd::kWindowClosed: return "closed in NAVIBOT's window";
    case RelayEnd::kNoHeartbeat: return "the page is gone (no heartbeat for HEARTBEAT_TIMEOUT_MS)";
    case RelayEnd::kIdle: return "no request for IDLE_CLOSE_MS";
    case RelayEnd::kAutoClose: return "closed by AUTO_CLOSE_MS";
  }
  return "";
}

std::string RelaySession::random_hex() {
  unsigned char bytes[16];
  if (!os::random_bytes(bytes, sizeof bytes)) return {};
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

RelaySession::RelaySession(int port, Secrets secrets, std::vector<std::string> origins, Page start, HttpClient& http,
                           CookieJar& jar, const Log& log, const Settings& settings, CharsetConverter convert,
                           Clock seconds, Millis millis, DocumentSeen seen)
    : host_("127.0.0.1:" + std::to_string(port)),
      secrets_(std::move(secrets)),
      cookie_name_("navibot_" + std::to_string(port)),
      map_("http://127.0.0.1:" + std::to_string(port), std::move(origins)),
      start_(std::move(start)),
      http_(http),
      jar_(jar),
      log_(log),
      settings_(settings),
      convert_(std::move(convert)),
      seconds_(std::move(seconds)),
      millis_(std::move(millis)),
      seen_(std::move(seen)) {
  start_origin_ = map_.index_of(start_.url).value_or(0);
  start_path_ = start_.url.path();
  started_ms_ = last_request_ms_ = millis_();
}

std::string RelaySession::start_address() const {
  return map_.relay_origin() + std::string(kStartPrefix) + secrets_.token;
}

// A relay path as it may be written: the start token and queries masked.
std::string RelaySession::log_path(const std::string& target) const {
  if (starts_with(target, kStartPrefix)) return std::string(kStartPrefix) + std::string(kMask);
  return log_.scrub(mask_address(target));
}

// The relay's own pages, in UTF-8 (their texts are u8 literals, whatever the
// charset the build writes other literals in).
ServerResponse RelaySession::own_page(int status, const std::string& html) const {
  ServerResponse r;
  r.status = status;
  r.headers = {{"Content-Type", "text/html; charset=utf-8"},
               {"Cache-Control", "no-store"},
               {"Content-Security-Policy", "frame-ancestors 'self'"}};
  r.body = "<!DOCTYPE html><html lang=\"ja\"><head><meta charset=\"utf-8\"><title>NAVIBOT</title></head><body>" +
           html + "</body></html>\n";
  return r;
}

ServerResponse RelaySession::refuse(const ServerRequest& request, const std::string& why) {
  log_.write("relay: 403 (" + why + ") for " + request.method + " " + log_path(request.target));
  return own_page(403, "<h1>403 Forbidden</h1>");
}

bool RelaySession::has_session_cookie(const ServerRequest& request) const {
  bool found = false;
  for (const auto& h : request.headers) {
    if (!iequals(h.name, "Cookie")) continue;
    std::string_view rest = h.value;
    while (!rest.empty()) {
      size_t semi = rest.find(';');
      std::string_view piece = rest.substr(0, semi);
      rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
      while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
      size_t eq = piece.find('=');
      if (eq == std::string_view::npos || piece.substr(0, eq) != cookie_name_) continue;
      found = same_secret(piece.substr(eq + 1), secrets_.cookie) || found;
    }
  }
  return found;
}

// The origin number of the relay page the request came from (its Referer),
// and that page's target on the service.
std::optional<size_t> RelaySession::referring_origin(const ServerRequest& request, std::string* page_target) const {
  std::string referer = request.header("Referer");
  const std::string prefix = map_.relay_origin() + "/";
  if (!starts_with(referer, prefix)) return std::nullopt;
  RelayMap::Target t = map_.from_relay_path(std::string_view(referer).substr(prefix.size() - 1));
  if (t.kind != RelayMap::PathKind::kOrigin) return std::nullopt;
  if (page_target) *page_target = t.target;
  return t.origin;
}

ServerResponse RelaySession::handle(const ServerRequest& request) {
  // The relay's own address, and only that, in the Host header: a page of
  // another site that has its name resolve to 127.0.0.1 gets nothing.
  if (request.count("Host") != 1 || request.header("Host") != host_) return refuse(request, "foreign Host header");
  // A path, never an address of another host (no proxy requests).
  if (request.target.empty() || request.target.front() != '/') return refuse(request, "not a path");
  const std::string& target = request.target;
  const std::string path = target.substr(0, target.find('?'));

  if (starts_with(path, kStartPrefix)) {
    ServerResponse r;
    r.status = 303;
    r.headers = {{"Location", map_.relay_origin() + "/~" + std::to_string(start_origin_) + start_path_},
                 {"Cache-Control", "no-store"}};
    if (!token_used_ && same_secret(std::string_view(path).substr(kStartPrefix.size()), secrets_.token)) {
      token_used_ = true;
      visited_ = true;
      last_request_ms_ = millis_();
      r.headers.push_back({"Set-Cookie", cookie_name_ + "=" + secrets_.cookie + "; Path=/; HttpOnly; SameSite=Strict"});
      log_.write("relay: the browser came in through the start address");
      return r;
    }
    if (has_session_cookie(request)) return r;
    return refuse(request, "start address used or wrong");
  }
  if (!has_session_cookie(request)) return refuse(request, "no session cookie");
  // Only the relay's own pages may send requests here: not another site,
  // nor another origin of this machine (another port is the same site).
  std::string site = request.header("Sec-Fetch-Site");
  if (!site.empty() && site != "same-origin" && site != "none") return refuse(request, "sent from " + site);
  std::string from = request.header("Origin");
  if (!from.empty() && from != map_.relay_origin()) return refuse(request, "sent from another origin");

  if (starts_with(path, kOwnPrefix)) {
    std::string own = path.substr(kOwnPrefix.size());
    if (own == "ping" && request.method == "POST") {
      last_sign_ms_ = millis_();
      return ServerResponse{204, {{"Cache-Control", "no-store"}}, ""};
    }
    if (own == "heartbeat.js" && (request.method == "GET" || request.method == "HEAD")) {
      long interval = std::max(250L, settings_.heartbeat_timeout_ms / 6);
      return ServerResponse{200,
                            {{"Content-Type", "text/javascript; charset=utf-8"}, {"Cache-Control", "no-store"}},
                            heartbeat_script(interval)};
    }
    if (own == "close" && request.method == "POST") {
      closed_ = true;
      log_.write("relay: the person closed the session in the browser");
      return own_page(200, u8"<p id=\"navibot-closed\">IPATの画面を閉じました。このタブは閉じてかまいません。</p>");
    }
    return own_page(404, "<h1>404 Not Found</h1>");
  }
  if (request.method != "GET" && request.method != "HEAD" && request.method != "POST") {
    log_.write("relay: 405 for " + request.method + " " + log_path(target));
    ServerResponse r = own_page(405, "<h1>405 Method Not Allowed</h1>");
    r.headers.push_back({"Allow", "GET, HEAD, POST"});
    return r;
  }

  RelayMap::Target t = map_.from_relay_path(target);
  if (t.kind == RelayMap::PathKind::kUnknown) return refuse(request, "no origin " + std::to_string(t.origin));
  if (t.kind == RelayMap::PathKind::kNone) {
    // A root-relative address a script built: the origin of the page it
    // came from, else the one the session started on.
    t.origin = referring_origin(request, nullptr).value_or(start_origin_);
    t.target = target;
  }
  last_request_ms_ = millis_();
  visited_ = true;
  // The page the run ended on is shown as it was fetched: it cannot be
  // fetched again (a form post), nor with the credentials of its address.
  if ((request.method == "GET" || request.method == "HEAD") && t.origin == start_origin_ && t.target == start_path_) {
    log_.write("relay: the page the run ended on, " + log_path(start_.url.str()));
    return page_response(start_.url, start_.status,
                         {{"Content-Type", start_.content_type}}, start_.raw, true, true);
  }
  return forward(request, t.origin, t.target);
}

ServerResponse RelaySession::forward(const ServerRequest& request, size_t origin, const std::string& target) {
  std::optional<Url> url = parse_url(map_.origin(origin) + target);
  if (!url) return own_page(400, "<h1>400 Bad Request</h1>");
  HttpRequest out;
  // A HEAD goes out as a GET; its body is dropped on the way back.
  out.method = request.method == "HEAD" ? "GET" : request.method;
  out.url = *url;
  out.headers.push_back({"User-Agent", std::string(kUserAgent)});
  std::string accept = request.header("Accept");
  out.headers.push_back({"Accept", accept.empty() ? "*/*" : accept});
  std::string language = request.header("Accept-Language");
  if (!language.empty()) out.headers.push_back({"Accept-Language", language});
  // The Referer and Origin a browser would send from the service's page
  // behind the relay page the request came from.
  std::string page_target;
  if (std::optional<size_t> from = referring_origin(request, &page_target)) {
    std::optional<Url> page = *from == start_origin_ && page_target == start_path_
                                  ? std::optional<Url>(start_.url)
                                  : parse_url(map_.origin(*from) + page_target);
    if (page) {
      std::string referer = referer_for(*page, *url);
      if (!referer.empty()) out.headers.push_back({"Referer", referer});
      if (!request.header("Origin").empty()) out.headers.push_back({"Origin", page->origin()});
    }
  }
  std::string cookie = jar_.header_for(*url, seconds_());
  if (!cookie.empty()) out.headers.push_back({"Cookie", cookie});
  std::string type = request.header("Content-Type");
  if (out.method == "POST") {
    out.headers.push_back({"Content-Type", type.empty() ? "application/x-www-form-urlencoded" : type});
    out.body = request.body;
  }
  std::string shown_body = out.method != "POST" ? std::string()
                           : istarts_with(type, "application/x-www-form-urlencoded") || type.empty()
                               ? " " + mask_params(out.body)
                               : " (" + std::to_string(out.body.size()) + " bytes)";
  log_.write("relay: " + out.method + " " + mask_address(url->str()) + shown_body);

  // A vote execution goes out at most once, on a connection of its own, as
  // from the request lines.
  RequestLine as_line;
  as_line.post = out.method == "POST";
  as_line.address = url->str();
  out.fresh_connection = is_vote_execution(as_line);
  HttpResponse res;
  std::string error;
  SendFailure failure = SendFailure::kNotSent;
  if (!http_.send(out, res, error, failure)) {
    log_.write("relay: failed: " + error);
    // Once the request went out, the service may have carried it out (a
    // vote among them): the person is told to look before trying again.
    const std::string what = failure == SendFailure::kNotSent
                                 ? u8"IPATに接続できませんでした。"
                                 : u8"IPATから応答がありませんでした。受け付けられたかどうかは照会メニューでお確かめください。";
    return own_page(502, u8"<p>NAVIBOT: " + what + "</p><p>" + log_.scrub(error) + "</p>");
  }
  for (const auto& set_cookie : res.headers_named("Set-Cookie")) jar_.store(*url, set_cookie, seconds_());
  log_.write("relay: status " + std::to_string(res.status) + ", " + std::to_string(res.body.size()) + " bytes");

  std::string dest = request.header("Sec-Fetch-Dest");
  const bool asks_html = request.header("Accept").find("text/html") != std::string::npos;
  const bool document = dest.empty() ? asks_html : dest == "document" || dest == "iframe" || dest == "frame";
  const bool top_level = dest.empty() ? asks_html : dest == "document";
  return page_response(*url, res.status, res.headers, std::move(res.body), document, top_level);
}

ServerResponse RelaySession::page_response(const Url& url, int status, const std::vector<Header>& service_headers,
                                           std::string body, bool document, bool top_level) {
  ServerResponse r;
  r.status = status;
  const std::string type = header_of(service_headers, "Content-Type");
  if (!type.empty()) r.headers.push_back({"Content-Type", type});
  std::string location = header_of(service_headers, "Location");
  if (!location.empty()) r.headers.push_back({"Location", rewrite_location(location, url, map_)});
  std::string disposition = header_of(service_headers, "Content-Disposition");
  if (!disposition.empty()) r.headers.push_back({"Content-Disposition", disposition});
  r.headers.push_back({"Cache-Control", "no-store"});
  r.headers.push_back({"Referrer-Policy", "same-origin"});
  r.headers.push_back({"Content-Security-Policy", "frame-ancestors 'self'"});
  const bool shown = document && !is_redirect(status) && status != 204 && status != 304;
  if (!is_html(type)) {
    r.body = std::move(body);
    return r;
  }
  const std::string charset = declared_charset(type, body);
  r.body = rewrite_page(body, url, map_, charset.empty() || is_shift_jis_name(charset));
  if (shown) {
    r.body = insert_bar(r.body, relay_bar(map_.relay_origin()));
    last_sign_ms_ = millis_();
    if (top_level && seen_) {
      HttpResponse as_received{status, service_headers, std::move(body)};
      seen_(make_page(url, std::move(as_received), convert_));
    }
  }
  return r;
}

RelayEnd RelaySession::check_end() {
  const int64_t now = millis_();
  if (closed_) return RelayEnd::kClosed;
  if (settings_.auto_close_ms > 0 && now - started_ms_ >= settings_.auto_close_ms) return RelayEnd::kAutoClose;
  if (last_sign_ms_ && now - *last_sign_ms_ >= settings_.heartbeat_timeout_ms) return RelayEnd::kNoHeartbeat;
  if (now - last_request_ms_ >= settings_.idle_close_ms) return RelayEnd::kIdle;
  return RelayEnd::kRunning;
}

RelayEnd serve(RelaySession& session, os::Socket listener, const std::atomic<bool>& stop, const Log& log,
               const std::function<void()>& tick) {
  struct Connection {
    os::Socket socket;
    std::string input;
    int64_t last;
    bool done = false;
  };
  constexpr size_t kMaxConnections = 32;
  constexpr int64_t kKeepAliveMs = 60 * 1000;
  std::vector<Connection> connections;
  RelayEnd end = RelayEnd::kRunning;
  while (true) {
    if (stop) {
      end = RelayEnd::kWindowClosed;
      break;
    }
    if ((end = session.check_end()) != RelayEnd::kRunning) break;
    if (tick) tick();
    std::vector<os::Socket> watched{listener};
    for (const auto& c : connections) watched.push_back(c.socket);
    for (os::Socket ready : os::wait_readable(watched, 200)) {
      if (ready == listener) {
        for (os::Socket s; (s = os::accept_connection(listener)) != os::kNoSocket;) {
          if (connections.size() >= kMaxConnections) {
            auto oldest = std::min_element(connections.begin(), connections.end(),
                                           [](const Connection& a, const Connection& b) { return a.last < b.last; });
            os::close_socket(oldest->socket);
            connections.erase(oldest);
          }
          connections.push_back({s, {}, steady_ms()});
        }
        continue;
      }
      auto it = std::find_if(connections.begin(), connections.end(),
                             [&](const Connection& c) { return c.socket == ready; });
      if (it == connections.end()) continue;
      Connection& c = *it;
      c.last = steady_ms();
      char buffer[16384];
      long n = 0;
      while ((n = os::receive(c.socket, buffer, sizeof buffer)) > 0) c.input.append(buffer, static_cast<size_t>(n));
      const bool peer_gone = n == 0 || n == -2;
      while (!c.done) {
        ServerRequest request;
        Parse parsed = parse_request(c.input, request);
        if (parsed == Parse::kIncomplete) break;
        if (parsed == Parse::kBad) {
          log.write("relay: 400 for a request that is not HTTP/1.1 as the relay reads it");
          ServerResponse bad{400, {{"Content-Type", "text/plain"}}, "400 Bad Request\n"};
          os::send_all(c.socket, serialize_response(bad, false, false), 5000);
          c.done = true;
          break;
        }
        ServerResponse response = session.handle(request);
        const bool keep = request.keep_alive;
        if (!os::send_all(c.socket, serialize_response(response, request.method == "HEAD", keep), 30000) || !keep)
          c.done = true;
        if (session.check_end() != RelayEnd::kRunning) break;
      }
      if (peer_gone) c.done = true;
    }
    const int64_t now = steady_ms();
    for (auto& c : connections) {
      if (c.done || now - c.last > kKeepAliveMs) {
        os::close_socket(c.socket);
        c.socket = os::kNoSocket;
      }
    }
    connections.erase(std::remove_if(connections.begin(), connections.end(),
                                     [](const Connection& c) { return c.socket == os::kNoSocket; }),
                      connections.end());
  }
  for (auto& c : connections) os::close_socket(c.socket);
  os::close_socket(listener);
  log.write(std::string("relay: ended, ") + relay_end_text(end));
  return end;
}

}  // namespace navibot
