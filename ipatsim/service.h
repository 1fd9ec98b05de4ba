// The simulated service: sessions, pages, votes, the ledger and the test
// controls under /__sim/.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "model.h"
#include "pages.h"

namespace ipatsim {

class Service {
  public:
    // With a state file (--state FILE), the day goes on from the file when
    // it exists: a file that is not a state of this day throws
    // std::runtime_error naming the file and why. Every later change of the
    // day's record is written to the file before it is answered.
    explicit Service(World initial, std::string state_file = "");

    // Writes the state file (nothing without one); false with *why when it
    // cannot be written.
    bool write_state(std::string* why);

    // What the state file held at the start: its votes and the receipt of
    // the latest ("" for none); nullopt when no day was read from a file.
    struct Kept {
        size_t votes = 0;
        std::string last_receipt;
    };
    const std::optional<Kept>& kept() const { return kept_; }

    // Registers every path on the server (both ports get the same).
    void install(httplib::Server& server);
    // Wakes requests that sleep in a delay fault, for a quick shutdown.
    void stop();

  private:
    using Clock = std::chrono::steady_clock;
    using Params = std::multimap<std::string, std::string>;

    struct Session {
        std::string inetid;
        std::string u, nm, zj, nbc, nbf, mpnf;
        std::vector<std::string> uhs;
        Clock::time_point last;
    };

    struct Confirmation {
        std::string t;
        std::string inetid;
        std::shared_ptr<Session> session;
        std::vector<Bet> bets;
        long total = 0;
        std::string signature;
        bool executed = false;
    };

    enum class Action { Refusal, ServerError, Delay, Drop, Empty };
    struct Fault {
        std::string path;  // empty: any path
        int count = 1;
        Action action = Action::Refusal;
        int row = 0;
        long ms = 0;
        bool after = false;  // the request is carried out first, then its answer spoilt
        int skip = 0;        // matching requests that pass untouched before it fires
    };

    // The answer of one page handler.
    struct Page {
        std::string html;
        int status = 200;
    };

    httplib::Server::HandlerResponse pre_route(const httplib::Request& req, httplib::Response& res);
    void post_route(const httplib::Request& req, httplib::Response& res);
    void serve(const httplib::Request& req, httplib::Response& res,
               Page (Service::*handler)(const std::string& path, const Params& params));

    Page top(const std::string& path, const Params& p);
    Page login(const std::string& path, const Params& p);
    Page vote_confirm(const std::string& path, const Params& p);
    Page vote_execute(const std::string& path, const Params& p);
    Page balance(const std::string& path, const Params& p);
    Page vote_contents(const std::string& path, const Params& p);
    Page receipt_list(const std::string& path, const Params& p);
    Page menu_screen(const std::string& path, const Params& p);
    Page info_site(const std::string& path, const Params& p);
    Page account_site(const std::string& path, const Params& p);

    // Session checks; on failure `refused` holds the answer.
    struct Check {
        bool u = true;         // u must be the session's
        bool nm_zj = false;    // nm and zj must be the session's
        bool account = false;  // nbc, nbf, mpnf, i (account site)
    };
    std::shared_ptr<Session> session_for(const std::string& path, const Params& p, Check check, Page& refused);

    Page refuse(const std::string& path, int row, const std::string& reason, const std::string& detail = "");
    std::string issue_uh(const std::shared_ptr<Session>& s);
    std::string token(size_t hex_digits);
    Account& account_of(const Session& s);
    Fields session_fields(const Session& s, const std::string& uh,
                          std::initializer_list<std::pair<const char*, int>> forms);

    void control_reset(httplib::Response& res);
    void control_fault(const httplib::Request& req, httplib::Response& res);
    void control_config(const httplib::Request& req, httplib::Response& res);
    void state_not_written(httplib::Response& res, const std::string& why);
    nlohmann::json ledger_json();
    nlohmann::json state_json();

    // The day's record as the state file keeps it (state.cpp), and back.
    nlohmann::json state_file_json();
    void restore_state(const nlohmann::json& state);  // throws std::runtime_error
    // The record before a change, to undo it when the state file cannot be
    // written; empty without a state file.
    struct Record {
        std::optional<World> world;
        std::map<std::string, Confirmation> confirmations;
        std::vector<std::string> confirmation_order;
        std::vector<nlohmann::json> votes;
    };
    Record record();
    // Writes the state file after a change; when it cannot be written the
    // record goes back to `before` and *why says what failed.
    bool keep(Record& before, std::string* why);

    std::mutex mu_;
    std::condition_variable wake_;
    bool stopping_ = false;

    World initial_;
    World world_;
    std::string state_file_;  // empty: the day lives in memory only
    std::optional<Kept> kept_;
    std::mt19937_64 rng_;
    std::map<std::string, Clock::time_point> top_tokens_;
    std::map<std::string, std::shared_ptr<Session>> sessions_;  // by every uh issued
    // By INET-ID: the refusal row of its latest login, until one succeeds.
    std::map<std::string, int> refused_logins_;
    std::map<std::string, Confirmation> confirmations_;  // by t
    std::vector<std::string> confirmation_order_;
    std::vector<nlohmann::json> votes_;
    std::deque<nlohmann::json> refusals_;
    std::deque<Fault> faults_;
    std::set<std::string> connections_seen_;  // every connection a request came on
    std::deque<nlohmann::json> requests_;     // the latest requests: path, method, new_connection
};

}  // namespace ipatsim
