// ipatsim: a stand-in for the IPAT betting service on loopback.
//
//   ipatsim --http-port N --https-port M --cert FILE --key FILE
//           [--data FILE] [--bind ADDRESS] [--exit-with-parent]
//
// Port 0 picks a free port. When both ports listen, one line
// "ipatsim http=PORT https=PORT" goes to standard output. SIGTERM or SIGINT
// stops it; so does the end of the parent process with --exit-with-parent
// (for scripts that must not leave a simulator behind).

#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "model.h"
#include "service.h"

namespace {

void usage() {
  std::cerr << "usage: ipatsim --http-port N --https-port M --cert FILE --key FILE [--data FILE] "
               "[--bind ADDRESS] [--exit-with-parent]\n";
}

bool parse_port(const std::string& text, int& port) {
  try {
    size_t used = 0;
    port = std::stoi(text, &used);
    return used == text.size() && port >= 0 && port <= 65535;
  } catch (...) {
    return false;
  }
}

int bind_server(httplib::Server& server, const std::string& host, int port) {
  if (port == 0) return server.bind_to_any_port(host);
  return server.bind_to_port(host, port) ? port : -1;
}

void tune(httplib::Server& server) {
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(1000);
  server.set_keep_alive_timeout(5);
  server.new_task_queue = [] { return new httplib::ThreadPool(16); };
}

}  // namespace

int main(int argc, char** argv) {
  int http_port = -1, https_port = -1;
  std::string cert, key, data, bind = "127.0.0.1";
  bool exit_with_parent = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto next = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    bool ok = true;
    if (arg == "--http-port") ok = next(v) && parse_port(v, http_port);
    else if (arg == "--https-port") ok = next(v) && parse_port(v, https_port);
    else if (arg == "--cert") ok = next(cert);
    else if (arg == "--key") ok = next(key);
    else if (arg == "--data") ok = next(data);
    else if (arg == "--bind") ok = next(bind);
    else if (arg == "--exit-with-parent") exit_with_parent = true;
    else if (arg == "-h" || arg == "--help") { usage(); return 0; }
    else ok = false;
    if (!ok) {
      std::cerr << "ipatsim: bad argument " << arg << "\n";
      usage();
      return 2;
    }
  }
  if (http_port < 0 || https_port < 0 || cert.empty() || key.empty()) {
    usage();
    return 2;
  }

  ipatsim::World world;
  try {
    if (data.empty()) {
      world = ipatsim::default_world();
    } else {
      std::ifstream in(data);
      if (!in) {
        std::cerr << "ipatsim: cannot read " << data << "\n";
        return 2;
      }
      world = ipatsim::world_from_json(nlohmann::json::parse(in));
    }
  } catch (const std::exception& e) {
    std::cerr << "ipatsim: " << e.what() << "\n";
    return 2;
  }

  // Signals are taken by this thread alone, with sigwait below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  if (exit_with_parent) {
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) return 0;  // the parent is gone already
  }

  ipatsim::Service service(std::move(world));
  httplib::Server http;
  httplib::SSLServer https(cert.c_str(), key.c_str());
  if (!https.is_valid()) {
    std::cerr << "ipatsim: cannot use the certificate " << cert << " and key " << key << "\n";
    return 2;
  }
  for (httplib::Server* s : {&http, static_cast<httplib::Server*>(&https)}) {
    tune(*s);
    service.install(*s);
  }
  const int hp = bind_server(http, bind, http_port);
  const int sp = bind_server(https, bind, https_port);
  if (hp <= 0 || sp <= 0) {
    std::cerr << "ipatsim: cannot listen on " << bind << " (http " << http_port << ", https " << https_port << ")\n";
    return 1;
  }

  std::thread http_thread([&] { http.listen_after_bind(); });
  std::thread https_thread([&] { https.listen_after_bind(); });
  std::printf("ipatsim http=%d https=%d\n", hp, sp);
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stop_signals, &sig);
  std::cerr << "ipatsim: stopping on signal " << sig << "\n";
  service.stop();
  http.stop();
  https.stop();
  http_thread.join();
  https_thread.join();
  return 0;
}
