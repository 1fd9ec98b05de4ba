// Times the four requests of a balance inquiry against a running ipatsim:
// the top page over HTTP, then the login post, the step past the notices and
// the balance page over HTTPS; one connection per scheme and run, kept open
// for the run as a browser would.
//
//   ipatsim_probe [RUNS]   (IPATSIM_HTTP_URL, IPATSIM_HTTPS_URL and
//                           IPATSIM_CA_FILE name the simulator)
//
// Prints one line per run with the milliseconds of the four requests.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <httplib.h>

#include "page_scan.h"

namespace {

const char* env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) {
        std::fprintf(stderr, "ipatsim_probe: %s is not set (run it through with-ipatsim)\n", name);
        std::exit(2);
    }
    return v;
}

std::string field(const std::string& page, const char* name) { return ipatsim::scan::form_value(page, name).value; }

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 1;
    const char* form = "application/x-www-form-urlencoded";
    for (int run = 0; run < runs; ++run) {
        // New connections for every run, as a new browser-driver process makes.
        const auto start = std::chrono::steady_clock::now();
        httplib::Client http(env("IPATSIM_HTTP_URL"));
        httplib::Client https(env("IPATSIM_HTTPS_URL"));
        https.set_ca_cert_path(env("IPATSIM_CA_FILE"));
        https.enable_server_certificate_verification(true);
        http.set_tcp_nodelay(true);
        https.set_tcp_nodelay(true);
        http.set_keep_alive(true);
        https.set_keep_alive(true);
        auto top = http.Get("/");
        if (!top || top->status != 200) return 1;
        const std::string id = "A1B2C3D4", cred =
                                               "12345678"
                                               "1234"
                                               "5678";
        auto notices = https.Post(
            "/pw_020_i.cgi",
            "uh=" + field(top->body, "uh") + "&i=12345678&p=1234&r=5678&inetid=" + id + "&g=080&u=" + cred, form);
        if (!notices || notices->status != 200) return 1;
        const std::string& n = notices->body;
        auto menu = https.Post("/pw_020_i.cgi",
                               "uh=" + field(n, "uh") + "&inetid=" + id + "&g=" + field(n, "g") +
                                   "&u=" + field(n, "u") + "&nm=" + field(n, "nm") + "&zj=" + field(n, "zj"),
                               form);
        if (!menu || menu->status != 200) return 1;
        auto balance =
            https.Post("/pw_100_i.cgi",
                       "uh=" + field(menu->body, "uh") + "&inetid=" + id + "&g=090&u=" + field(menu->body, "u"), form);
        // "購入可能件数</TD>" in Shift-JIS: the balance page, not a refusal.
        if (!balance ||
            balance->body.find("\x8D\x77\x93\xFC\x89\xC2\x94\x5C\x8C\x8F\x90\x94</TD>") == std::string::npos) {
            std::fprintf(stderr, "ipatsim_probe: no balance page\n");
            return 1;
        }
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        std::printf("%.3f\n", took.count());
    }
    return 0;
}
