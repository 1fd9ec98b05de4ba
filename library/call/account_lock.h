// One call at a time per account. Base directories of one user that log in
// to the same account lock a file of the account's in the user's own
// folder, so that the votes and the checks of votes of one never run while
// another's do. The lock is taken after the base directory's (always in
// that order) and waits as long; a lock that cannot be had at all is an
// error of the call, never passed over.
//
// Other records of an account may live beside the lock, as
// account_folder() + account_key() + "." + a suffix of their own.
#pragma once

#include <memory>
#include <string>

#include "call/call_lock.h"
#include "call/credentials.h"
#include "platform/platform.h"

namespace betpilot {

// The key of section "DLL" of the settings file that names the folder of
// the account files instead of the user's own folder.
constexpr char kAccountDirSetting[] = "ACCOUNT_DIR";
// The suffix of the account's lock file.
constexpr char kAccountLockSuffix[] = "lock";

// The folder of the account files, with a trailing delimiter: [DLL]
// ACCOUNT_DIR of the base directory's settings file when it is set, else
// the user's own folder (platform::Env::user_folder); created owner-only
// when missing. Empty when no folder can be had: *error then holds the
// message for the user.
std::string account_folder(const std::string& base_dir, std::string* error);

// The account's name among the files: 16 lower-case hexadecimal digits of
// the SHA-256 of the INET-ID (ASCII letters in upper case, so that one
// account written two ways is one account) and the subscriber number.
// Neither credential
// can be read from it; the same account gives the same key in every base
// directory and in every version of the library.
std::string account_key(const Credentials& credentials);

// The SHA-256 of data as 64 lower-case hexadecimal digits.
std::string sha256_hex(const std::string& data);

class AccountLock {
  public:
    // Takes the lock of the account the credentials log in to (the file
    // account_folder() + account_key() + ".lock"), waiting at most wait_ms
    // milliseconds while the thread's window messages are processed. Null
    // when the wait ran out (*error is then empty) or when the folder or the
    // lock file cannot be had (*error then holds the message for the user).
    static std::unique_ptr<AccountLock> acquire(const std::string& base_dir, const Credentials& credentials,
                                                int wait_ms, std::string* error, const LockWaiting& waiting = nullptr);

    AccountLock(const AccountLock&) = delete;
    AccountLock& operator=(const AccountLock&) = delete;

  private:
    explicit AccountLock(std::unique_ptr<platform::FileLock> file) : file_(std::move(file)) {}
    std::unique_ptr<platform::FileLock> file_;
};

}  // namespace betpilot
