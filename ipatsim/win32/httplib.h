// The HTTP server of the Windows simulator: the part of cpp-httplib's server
// interface that the simulator uses, over Winsock, plain HTTP/1.1 only (the
// Windows package carries no TLS library). One thread a connection, kept
// alive between requests; query and form parameters are read as cpp-httplib
// reads them.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <cstddef>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace httplib {

using Headers = std::multimap<std::string, std::string>;
using Params = std::multimap<std::string, std::string>;

struct Request {
    std::string method;
    std::string path;
    Headers headers;
    std::string body;
    Params params;
    int remote_port = -1;
    int local_port = -1;

    bool has_header(const std::string& key) const;
    std::string get_header_value(const std::string& key) const;
};

class DataSink {};
using ContentProvider = std::function<bool(size_t offset, size_t length, DataSink& sink)>;

struct Response {
    int status = -1;
    Headers headers;
    std::string body;
    // An answer whose body the provider breaks off: the connection is closed
    // after the headers.
    bool broken_off = false;
    size_t content_length = 0;

    void set_header(const std::string& key, const std::string& value);
    void set_content(const std::string& s, const std::string& content_type);
    void set_content_provider(size_t length, const std::string& content_type, ContentProvider provider);
};

class TaskQueue {
  public:
    virtual ~TaskQueue() = default;
};
class ThreadPool : public TaskQueue {
  public:
    explicit ThreadPool(size_t) {}
};

class Server {
  public:
    using Handler = std::function<void(const Request&, Response&)>;
    enum class HandlerResponse { Handled, Unhandled };
    using HandlerWithResponse = std::function<HandlerResponse(const Request&, Response&)>;

    Server();
    virtual ~Server();

    Server& Get(const std::string& pattern, Handler handler);
    Server& Post(const std::string& pattern, Handler handler);
    Server& set_pre_routing_handler(HandlerWithResponse handler);
    Server& set_post_routing_handler(Handler handler);
    Server& set_error_handler(Handler handler);
    Server& set_tcp_nodelay(bool on);
    Server& set_keep_alive_max_count(size_t count);
    Server& set_keep_alive_timeout(time_t seconds);
    // Kept for the interface; connections get a thread each.
    std::function<TaskQueue*()> new_task_queue;

    int bind_to_any_port(const std::string& host);
    bool bind_to_port(const std::string& host, int port);
    bool listen_after_bind();
    void stop();

  private:
    void serve_connection(SOCKET s);
    bool route(const Request& req, Response& res);

    std::map<std::string, Handler> get_handlers_, post_handlers_;
    HandlerWithResponse pre_routing_;
    Handler post_routing_, error_handler_;
    bool nodelay_ = false;
    size_t keep_alive_max_ = 5;
    time_t keep_alive_seconds_ = 5;
    SOCKET listener_ = INVALID_SOCKET;
    std::atomic<bool> stopping_{false};
    std::mutex mu_;
    std::vector<SOCKET> open_;
    std::atomic<int> running_{0};
};

}  // namespace httplib
