// An HTTP client that answers from a script and records what was sent, for
// the tests of the browser and of the relay.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "http.h"

namespace navibot {

struct Reply {
    int status;
    std::vector<Header> headers;
    std::string body;
    bool fail = false;
    SendFailure failure = SendFailure::kNotSent;  // when fail
};

class ScriptedHttp : public HttpClient {
  public:
    std::deque<Reply> replies;
    std::vector<HttpRequest> sent;

    bool send(const HttpRequest& request, HttpResponse& response, std::string& error, SendFailure& failure) override {
        sent.push_back(request);
        if (replies.empty()) {
            error = "unexpected request";
            return false;
        }
        Reply r = replies.front();
        replies.pop_front();
        if (r.fail) {
            error = "Couldn't connect to server";
            failure = r.failure;
            return false;
        }
        response = HttpResponse{r.status, r.headers, r.body};
        return true;
    }
};

// The value of the first header of that name, "<none>" when there is none.
inline std::string header(const HttpRequest& r, std::string_view name) {
    for (const auto& h : r.headers) {
        if (h.name == name) return h.value;
    }
    return "<none>";
}

}  // namespace navibot
