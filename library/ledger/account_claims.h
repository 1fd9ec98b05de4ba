// The account's claims: which receipt of the service each vote of the
// account has taken for its own, whatever base directory it came from, kept
// beside the account's lock (account_folder() + account_key() + ".claims").
// A receipt one vote claimed is never taken for another.
//
// The file is read strictly (journal::read_claims): a damaged record is
// passed over and the others read on. A file that cannot be read or written
// is an error of the call, never passed over: a claim that is not seen could
// let a vote take another's receipt for its own.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "betpilot/journal.h"
#include "call/credentials.h"

namespace betpilot {

constexpr char kClaimsSuffix[] = "claims";

class AccountClaims {
  public:
    // Opens the claims of the account the credentials log in to: reads the
    // file (a missing one holds none) and makes sure it can be appended to.
    // Null when it cannot: *error then holds the message for the user,
    // naming the file and why.
    static std::unique_ptr<AccountClaims> open(const std::string& base_dir, const Credentials& credentials,
                                               std::string* error);

    // The claims as they are, for reading alone: nothing is written or
    // checked for writing. Null when the file exists and cannot be read
    // (*error as for open) or when the account folder cannot be had.
    static std::unique_ptr<AccountClaims> read_only(const std::string& base_dir, const Credentials& credentials,
                                                    std::string* error);

    // The receipts of the service day `day` ("YYYYMMDD") that votes have
    // claimed, but those the vote except_id claimed itself.
    std::set<std::string> of_day(const std::string& day, const std::string& except_id = "") const;
    // The vote that claimed receipt on day, or "" when none did.
    std::string owner(const std::string& day, const std::string& receipt) const;
    // Records that the vote id claims receipt on day. False when it could not
    // be written.
    bool add(const std::string& day, const std::string& receipt, const std::string& id);

    const std::string& path() const { return path_; }
    const journal::Claims& read() const { return claims_; }

  private:
    AccountClaims(std::string path, journal::Claims claims) : path_(std::move(path)), claims_(std::move(claims)) {}
    std::string path_;
    journal::Claims claims_;
};

// The path of the account's claims file, or "" when the account folder
// cannot be had (*error then says why).
std::string claims_path(const std::string& base_dir, const Credentials& credentials, std::string* error);

}  // namespace betpilot
