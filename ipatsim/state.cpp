/*
 * Turns the service's day into JSON for the state file, reads it back, and replaces that file on
 * disk. The small readers check each key's presence and type and throw std::runtime_error with a
 * plain reason. The constructor wraps that reason into a message that names the file. At start the
 * constructor reads the file once, and restore_state checks it against the world from the data
 * file before overwriting settings, sales, accounts, votes and confirmations. For each later
 * change, record copies the day beforehand, and keep writes the file through write_state and
 * replace_file, moving the copy back when the write fails.
 */
#include "state.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "service.h"
#include "sjis.h"

namespace ipatsim {

using nlohmann::json;

namespace {

// Marked [[noreturn]] so callers such as sale_of may end on it without a return.
[[noreturn]] void damaged(const std::string& why) { throw std::runtime_error(why); }

const json& member(const json& j, const char* key) {
    if (!j.is_object()) damaged(std::string("an object was expected where \"") + key + "\" should be");
    if (!j.contains(key)) damaged(std::string("\"") + key + "\" is missing");
    return j.at(key);
}

// Only JSON integers pass, so 3.0 or "3" is refused even though it looks whole.
long whole(const json& j, const char* key) {
    const json& v = member(j, key);
    if (!v.is_number_integer()) damaged(std::string("\"") + key + "\" is not a whole number");
    return v.get<long>();
}

std::string text(const json& j, const char* key) {
    const json& v = member(j, key);
    if (!v.is_string()) damaged(std::string("\"") + key + "\" is not a text");
    return v.get<std::string>();
}

bool flag(const json& j, const char* key) {
    const json& v = member(j, key);
    if (!v.is_boolean()) damaged(std::string("\"") + key + "\" is not true or false");
    return v.get<bool>();
}

const json& list(const json& j, const char* key) {
    const json& v = member(j, key);
    if (!v.is_array()) damaged(std::string("\"") + key + "\" is not a list");
    return v;
}

const char* sale_name(Sale sale) {
    switch (sale) {
        case Sale::Open:
            return "open";
        case Sale::Closed:
            return "closed";
        case Sale::Before:
            return "before";
    }
    // Reached only for a value outside the three enumerators.
    return "open";
}

Sale sale_of(const json& v) {
    // A non-string becomes the empty text, which matches no sale and so reaches the throw.
    const std::string s = v.is_string() ? v.get<std::string>() : std::string();
    if (s == "open") return Sale::Open;
    if (s == "closed") return Sale::Closed;
    if (s == "before") return Sale::Before;
    damaged("a sale is \"open\", \"closed\" or \"before\"");
}

// Both bounds are inclusive: with 1 and 12, race 12 passes and race 13 throws "race 13 is out of
// range". The cast to int cannot overflow once the value lies within the bounds.
int in_range(long value, long low, long high, const char* what) {
    if (value < low || value > high) damaged(std::string(what) + " " + std::to_string(value) + " is out of range");
    return static_cast<int>(value);
}

}  // namespace

// ---------------------------------------------------------------- receipts

json bet_state(const Bet& bet) {
    json groups = json::array();
    for (const auto& g : bet.groups) groups.push_back(g);
    // hit is Shift-JIS in memory and UTF-8 in the file, and bet_from_state converts it back. A hit
    // that cannot be converted throws here, and write_state catches that.
    return {{"slot", bet.slot},   {"course", bet.course},
            {"race", bet.race},   {"weekday", bet.weekday},
            {"type", bet.type},   {"groups", groups},
            {"multi", bet.multi}, {"mask", bet.mask},
            {"stake", bet.stake}, {"hit", sjis_to_utf8(bet.hit)}};
}

Bet bet_from_state(const json& j) {
    Bet b;
    b.slot = in_range(whole(j, "slot"), 0, 50, "slot");
    b.course = in_range(whole(j, "course"), 1, 10, "racecourse");
    b.race = in_range(whole(j, "race"), 1, 12, "race");
    b.weekday = in_range(whole(j, "weekday"), 1, 7, "weekday");
    b.type = text(j, "type");
    if (!find_bet_type(b.type)) damaged("bet type \"" + b.type + "\" is unknown");
    const json& groups = list(j, "groups");
    // Refuses more than three groups before any group is read into b.groups.
    if (groups.size() > 3) damaged("a bet has at most three groups");
    for (size_t g = 0; g < groups.size(); ++g) {
        if (!groups[g].is_array()) damaged("a group is a list of numbers");
        for (const json& n : groups[g]) {
            if (!n.is_number_integer()) damaged("a group is a list of numbers");
            b.groups[g].push_back(in_range(n.get<long>(), 1, 18, "number"));
        }
    }
    b.multi = flag(j, "multi");
    b.mask = text(j, "mask");
    b.stake = whole(j, "stake");
    // Zero is accepted, and there is no upper bound.
    if (b.stake < 0) damaged("a stake is not negative");
    b.hit = utf8_to_sjis(text(j, "hit"));
    return b;
}

json receipt_state(const Receipt& receipt) {
    json bets = json::array();
    for (const auto& b : receipt.bets) bets.push_back(bet_state(b));
    return {{"no", receipt.no}, {"time", receipt.time}, {"refund", receipt.refund}, {"bets", bets}};
}

Receipt receipt_from_state(const json& j) {
    Receipt r;
    r.no = text(j, "no");
    // Exactly four digits: "0042" passes, while "42" and "004a" are refused.
    if (r.no.size() != 4 || r.no.find_first_not_of("0123456789") != std::string::npos)
        damaged("receipt number \"" + r.no + "\" is not four digits");
    r.time = text(j, "time");
    r.refund = whole(j, "refund");
    for (const json& b : list(j, "bets")) r.bets.push_back(bet_from_state(b));
    return r;
}

// ---------------------------------------------------------------- the file

std::string replace_file(const std::string& path, const std::string& text) {
    // The temporary file sits in the same folder as path. A leftover one is truncated ("wb" or
    // O_TRUNC) and then overwritten.
    const std::string temp = path + ".tmp";
#if defined(_WIN32)
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return "cannot create " + temp + ": " + std::strerror(errno);
    // The chain stops at the first failure. fflush hands the bytes to the C runtime's OS file, and
    // _commit forces them to the disk before the move.
    bool written =
        std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0 && _commit(_fileno(f)) == 0;
    int error = errno;
    // A failing fclose replaces the error only when everything before it succeeded, so the first
    // failure is the one reported.
    if (std::fclose(f) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        std::remove(temp.c_str());
        return "cannot write " + temp + ": " + std::strerror(error);
    }
    // WRITE_THROUGH makes the call return only after the move itself has reached the disk.
    if (!MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const unsigned long code = GetLastError();
        std::remove(temp.c_str());
        return "cannot move " + temp + " over " + path + " (Windows error " + std::to_string(code) + ")";
    }
#else
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return "cannot create " + temp + ": " + std::strerror(errno);
    size_t done = 0;
    int error = 0;
    // write may take only part of the text, so the loop continues from done. EINTR is retried, and
    // a zero return counts as EIO so the loop cannot spin.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // fsync comes before rename so the new text is on the disk before it takes the old file's
    // name.
    if (!error && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    if (error) {
        ::unlink(temp.c_str());
        return "cannot write " + temp + ": " + std::strerror(error);
    }
    // Within one file system, rename swaps path to the new file in one step.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = errno;
        ::unlink(temp.c_str());
        return "cannot move " + temp + " over " + path + ": " + std::strerror(error);
    }
#endif
    return "";
}

// ---------------------------------------------------------------- the service's record

Service::Service(World initial, std::string state_file)
    : initial_(std::move(initial)), world_(initial_), state_file_(std::move(state_file)), rng_(std::random_device{}()) {
    // Without a state file nothing is read, and kept_ stays nullopt.
    if (state_file_.empty()) return;
    // Every failure below goes through this lambda, so the thrown message always names the file
    // and how to start the day afresh.
    auto refuse = [&](const std::string& why) {
        throw std::runtime_error("the state file " + state_file_ + " cannot be taken for this day: " + why +
                                 ". Nothing was started: move the file away (or remove it) to start the day "
                                 "afresh, or give the data file of its day");
    };
    std::error_code ec;
    const auto status = std::filesystem::status(state_file_, ec);
    // Tested before ec so that a missing file counts as a new day, whatever ec holds.
    if (status.type() == std::filesystem::file_type::not_found) return;  // a new day
    if (ec) refuse(ec.message());
    if (status.type() != std::filesystem::file_type::regular) refuse("it is not a file");
    std::ifstream in(state_file_, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    // Catches a file that could not be opened.
    if (!in) refuse("it cannot be read");
    // With exceptions off, bad JSON yields a discarded value instead of throwing.
    const json state = json::parse(content.str(), nullptr, false);
    if (state.is_discarded()) refuse("it is not JSON");
    try {
        // restore_state changes world_ as it reads. On any exception the constructor throws, so a
        // half-restored service is never built.
        restore_state(state);
    } catch (const std::exception& e) {
        refuse(e.what());
    }
    // For example, three restored votes whose last has receipt "0007" give Kept{3, "0007"}. A last
    // vote without "receipt" gives "".
    kept_ = Kept{votes_.size(), votes_.empty() ? std::string() : votes_.back().value("receipt", std::string())};
}

json Service::state_file_json() {
    const Settings& s = world_.settings;
    json sales = json::array();
    for (const auto& m : world_.meetings) {
        json races = json::array();
        // Sales are written in race order, and restore_state matches them back by index.
        for (const auto& r : m.races) races.push_back(sale_name(r.sale));
        sales.push_back({{"course", m.course}, {"sale", races}});
    }
    json accounts = json::array();
    for (const auto& a : world_.accounts) {
        json today = json::array();
        for (const auto& r : a.today) today.push_back(receipt_state(r));
        accounts.push_back({{"inetid", a.inetid}, {"balance", a.balance}, {"today", today}});
    }
    json confirmations = json::array();
    // Walks confirmation_order_ so the file keeps the order of creation, skipping any t absent
    // from the map. Sessions and signatures are not written.
    for (const auto& t : confirmation_order_) {
        const auto it = confirmations_.find(t);
        if (it == confirmations_.end()) continue;
        json bets = json::array();
        for (const auto& b : it->second.bets) bets.push_back(bet_state(b));
        confirmations.push_back({{"t", t},
                                 {"inetid", it->second.inetid},
                                 {"total", it->second.total},
                                 {"executed", it->second.executed},
                                 {"bets", bets}});
    }
    return {{"format", kStateFormat},
            {"date", world_.date.iso()},
            {"settings",
             {{"session_timeout_ms", s.session_timeout_ms},
              {"wrong_inetid_refusal", s.wrong_inetid_refusal},
              {"wrong_credentials_refusal", s.wrong_credentials_refusal},
              {"closed", s.closed}}},
            {"sales", sales},
            {"accounts", accounts},
            {"votes", votes_},
            {"confirmations", confirmations}};
}

void Service::restore_state(const json& state) {
    // The short-circuit checks contains before state["format"] is read on the const object.
    if (!state.is_object() || !state.contains("format") || state["format"] != kStateFormat)
        damaged(std::string("it is no state file of ipatsim (\"format\": \"") + kStateFormat + "\" is missing)");
    const std::string date = text(state, "date");
    // A file from another day is refused even when everything else would parse.
    if (date != world_.date.iso())
        damaged("it holds the day of " + date + ", and the simulator's day (the data file's or the built-in one) is " +
                world_.date.iso());

    const json& s = member(state, "settings");
    Settings& settings = world_.settings;
    // These settings replace those of the data file.
    settings.session_timeout_ms = whole(s, "session_timeout_ms");
    if (settings.session_timeout_ms <= 0) damaged("\"session_timeout_ms\" is not positive");
    settings.wrong_inetid_refusal = in_range(whole(s, "wrong_inetid_refusal"), 1, kRefusalRows, "refusal row");
    settings.wrong_credentials_refusal =
        in_range(whole(s, "wrong_credentials_refusal"), 1, kRefusalRows, "refusal row");
    settings.closed = flag(s, "closed");

    // Each entry is matched to the meeting by course, and its race count must match exactly: a
    // 12-race meeting needs 12 sales. Meetings not listed keep their sales from the data file.
    for (const json& m : list(state, "sales")) {
        const int course = in_range(whole(m, "course"), 1, 10, "racecourse");
        Meeting* meeting = nullptr;
        for (auto& candidate : world_.meetings)
            if (candidate.course == course) meeting = &candidate;
        if (!meeting) damaged("racecourse " + std::to_string(course) + " holds no meeting this day");
        const json& sales = list(m, "sale");
        if (sales.size() != meeting->races.size())
            damaged("racecourse " + std::to_string(course) + " has " + std::to_string(meeting->races.size()) +
                    " races this day, not " + std::to_string(sales.size()));
        for (size_t r = 0; r < sales.size(); ++r) meeting->races[r].sale = sale_of(sales[r]);
    }

    for (const json& a : list(state, "accounts")) {
        const std::string inetid = text(a, "inetid");
        Account* account = world_.account(inetid);
        if (!account) damaged("account " + inetid + " is not one of the day's");
        account->balance = whole(a, "balance");
        // The list replaces the account's receipts, and a repeated receipt number is refused.
        // Accounts not listed keep their data-file balance and receipts.
        account->today.clear();
        std::set<std::string> numbers;
        for (const json& r : list(a, "today")) {
            account->today.push_back(receipt_from_state(r));
            if (!numbers.insert(account->today.back().no).second)
                damaged("account " + inetid + " has two receipts " + account->today.back().no);
        }
    }

    // Accounts are restored first, so each vote is checked against the receipts just read. The
    // vote's JSON is then kept whole.
    for (const json& v : list(state, "votes")) {
        const std::string inetid = text(v, "inetid"), receipt = text(v, "receipt");
        const Account* account = world_.account(inetid);
        const bool found = account && std::any_of(account->today.begin(), account->today.end(),
                                                  [&](const Receipt& r) { return r.no == receipt; });
        if (!found) damaged("vote " + receipt + " of " + inetid + " is not among the day's receipts");
        votes_.push_back(v);
    }

    // Confirmations are kept for the ledger; their sessions are gone, so
    // none of them can be executed any more.
    for (const json& j : list(state, "confirmations")) {
        // session stays null and signature empty.
        Confirmation c;
        c.t = text(j, "t");
        c.inetid = text(j, "inetid");
        c.total = whole(j, "total");
        c.executed = flag(j, "executed");
        for (const json& b : list(j, "bets")) c.bets.push_back(bet_from_state(b));
        // A repeated t replaces the earlier confirmation but keeps that one's place in the order.
        if (!confirmations_.count(c.t)) confirmation_order_.push_back(c.t);
        confirmations_[c.t] = std::move(c);
    }
}

bool Service::write_state(std::string* why) {
    // Without a state file this succeeds without writing, and *why is left alone.
    if (state_file_.empty()) return true;
    std::string failure;
    try {
        // state_file_json can throw, for example when a hit cannot be converted. That exception
        // becomes the failure text, like a failed write.
        failure = replace_file(state_file_, state_file_json().dump(1) + "\n");
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (failure.empty()) return true;
    *why = failure;
    return false;
}

Service::Record Service::record() {
    // An empty Record without a state file: keep returns before reading it.
    if (state_file_.empty()) return {};
    // Copies only what the state file holds; sessions, tokens, faults and the request log are not
    // part of it.
    return {world_, confirmations_, confirmation_order_, votes_};
}

bool Service::keep(Record& before, std::string* why) {
    // Without a state file, nothing is written and nothing is undone.
    if (state_file_.empty() || write_state(why)) return true;
    std::cerr << "ipatsim: the change is undone: the state file cannot be written: " << *why << std::endl;
    // before.world has a value here because record() fills it whenever state_file_ is set. before
    // is moved from, so it cannot serve a second undo.
    world_ = std::move(*before.world);
    confirmations_ = std::move(before.confirmations);
    confirmation_order_ = std::move(before.confirmation_order);
    votes_ = std::move(before.votes);
    return false;
}

}  // namespace ipatsim
