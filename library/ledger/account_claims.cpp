#include "ledger/account_claims.h"

#include "betpilot/civil_date.h"
#include "betpilot/text.h"
#include "call/account_lock.h"
#include "ledger/journal_file.h"
#include "platform/platform.h"

namespace betpilot {
namespace {

// A claims file past this size keeps the claims of its last days only.
constexpr std::size_t kClaimsKeepBytes = 256 * 1024;
// The service lists the receipts of its day and of the day before: claims of
// older days are kept a week, then dropped.
constexpr std::int64_t kClaimsKeepDays = 7;

std::int64_t day_number(const std::string& yyyymmdd) {
    if (yyyymmdd.size() != 8) return -1;
    const int y = to_int(yyyymmdd.substr(0, 4), -1), m = to_int(yyyymmdd.substr(4, 2), -1),
              d = to_int(yyyymmdd.substr(6, 2), -1);
    return y > 0 && civil::valid_date(y, m, d) ? civil::days_from_civil(y, m, d) : -1;
}

}  // namespace

std::string claims_path(const std::string& base_dir, const Credentials& credentials, std::string* error) {
    const std::string folder = account_folder(base_dir, error);
    return folder.empty() ? std::string() : folder + account_key(credentials) + "." + kClaimsSuffix;
}

namespace {

// Reads the account's claims file into *file (a missing one is empty).
// Returns its path, or nothing with *error saying why it cannot be used.
std::string read_claims_file(const std::string& base_dir, const Credentials& credentials, JournalFileText* file,
                             std::string* error) {
    const std::string path = claims_path(base_dir, credentials, error);
    if (path.empty()) return path;
    *file = read_journal_file(path);
    if (!file->ok() && file->status != platform::ReadStatus::kMissing) {
        *error = path + " を読めません。\n（" + read_failure_text(file->status) + "）";
        return std::string();
    }
    return path;
}

}  // namespace

std::unique_ptr<AccountClaims> AccountClaims::open(const std::string& base_dir, const Credentials& credentials,
                                                   std::string* error) {
    JournalFileText file;
    const std::string path = read_claims_file(base_dir, credentials, &file, error);
    if (path.empty()) return nullptr;
    // Nothing is appended yet: the file is opened for writing and closed.
    if (!platform::env().append_file(path, "")) {
        *error = path + " に書き込めません。";
        return nullptr;
    }
    journal::Claims claims = journal::read_claims(file.text);
    if (file.text.size() > kClaimsKeepBytes || file.skipped > 0) {
        std::int64_t newest = -1;
        for (const journal::Claim& c : claims.claims) newest = std::max(newest, day_number(c.day));
        std::string kept;
        journal::Claims still;
        for (journal::Claim& c : claims.claims) {
            if (day_number(c.day) < newest - kClaimsKeepDays) continue;
            kept += journal::claim_line(c);
            still.claims.push_back(std::move(c));
        }
        if (platform::env().replace_file(path, kept)) claims = std::move(still);
    }
    return std::unique_ptr<AccountClaims>(new AccountClaims(path, std::move(claims)));
}

std::unique_ptr<AccountClaims> AccountClaims::read_only(const std::string& base_dir, const Credentials& credentials,
                                                        std::string* error) {
    JournalFileText file;
    const std::string path = read_claims_file(base_dir, credentials, &file, error);
    if (path.empty()) return nullptr;
    return std::unique_ptr<AccountClaims>(new AccountClaims(path, journal::read_claims(file.text)));
}

std::set<std::string> AccountClaims::of_day(const std::string& day, const std::string& except_id) const {
    std::set<std::string> out;
    for (const journal::Claim& c : claims_.claims)
        if (c.day == day && (except_id.empty() || c.id != except_id)) out.insert(c.receipt);
    return out;
}

std::string AccountClaims::owner(const std::string& day, const std::string& receipt) const {
    for (const journal::Claim& c : claims_.claims)
        if (c.day == day && c.receipt == receipt) return c.id;
    return {};
}

bool AccountClaims::add(const std::string& day, const std::string& receipt, const std::string& id) {
    if (day.empty() || receipt.empty()) return false;
    journal::Claim c{journal_time(), day, receipt, id};
    // Each record begins a line of its own, whatever the file's end holds.
    if (!platform::env().append_file(path_, "\r\n" + journal::claim_line(c))) return false;
    claims_.claims.push_back(std::move(c));
    return true;
}

}  // namespace betpilot
