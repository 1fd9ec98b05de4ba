/*
 * Derives one lock file per account from the credentials and takes it. account_key hashes the
 * upper-cased INET-ID and subscriber number with the SHA-256 below, where sha256_hex pads the data
 * and feeds 64-byte blocks to compress, and keeps 16 hex digits. account_folder picks the folder
 * from the settings file or from the user's folder. AccountLock::acquire joins folder and key into
 * a path for wait_for_file_lock and holds the resulting lock for as long as the AccountLock lives.
 */
#include "call/account_lock.h"

#include <array>
#include <cstdint>

#include "betpilot/text.h"
#include "call/call_lock.h"

namespace betpilot {
namespace {

// The SHA-256 round constants; compress adds entry i in round i.
constexpr std::array<std::uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Folds one 64-byte block into the running state h; block must point at 64 readable bytes.
void compress(std::array<std::uint32_t, 8>& h, const unsigned char* block) {
    std::array<std::uint32_t, 64> w{};
    for (int i = 0; i < 16; ++i)
        w[i] = std::uint32_t{block[4 * i]} << 24 | std::uint32_t{block[4 * i + 1]} << 16 |
               std::uint32_t{block[4 * i + 2]} << 8 | std::uint32_t{block[4 * i + 3]};
    // Expands the 16 big-endian words of the block into 64 schedule words, each built from four
    // earlier ones.
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::array<std::uint32_t, 8> v = h;
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t s1 = rotr(v[4], 6) ^ rotr(v[4], 11) ^ rotr(v[4], 25);
        const std::uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
        const std::uint32_t t1 = v[7] + s1 + choice + kRoundConstants[i] + w[i];
        const std::uint32_t s0 = rotr(v[0], 2) ^ rotr(v[0], 13) ^ rotr(v[0], 22);
        const std::uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
        // Moving the eight working words down one place makes v[4] the old v[3], so adding t1 to
        // it and then setting v[0] gives the round's new e and a.
        for (int j = 7; j > 0; --j) v[j] = v[j - 1];
        v[4] += t1;
        v[0] = t1 + s0 + majority;
    }
    for (int i = 0; i < 8; ++i) h[i] += v[i];
}

}  // namespace

std::string sha256_hex(const std::string& data) {
    std::array<std::uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    // The message, a one bit, zeros up to 8 bytes short of a block's end, and
    // the message's length in bits.
    std::string padded = data;
    // Padding example: 56 bytes of data become 57 here, then zeros take it to 120 and the length
    // to 128, two blocks; empty data gives a single block of 64.
    padded += static_cast<char>(0x80);
    while (padded.size() % 64 != 56) padded += '\0';
    const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
    for (int shift = 56; shift >= 0; shift -= 8) padded += static_cast<char>((bits >> shift) & 0xff);
    for (std::size_t at = 0; at < padded.size(); at += 64)
        compress(h, reinterpret_cast<const unsigned char*>(padded.data() + at));
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::uint32_t word : h)
        for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(word >> shift) & 0xf];
    return out;
}

std::string account_key(const Credentials& credentials) {
    std::string inet_id = credentials.inet_id;
    // Only ASCII a to z are raised; any other byte, multi-byte characters included, stays as it
    // is.
    for (char& c : inet_id)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // The newline between the fields means moving characters from one field to the other changes
    // the key; 16 hex digits keep 64 bits of the hash.
    return sha256_hex(inet_id + "\n" + credentials.member_no).substr(0, 16);
}

std::string account_folder(const std::string& base_dir, std::string* error) {
    // error must be non-null; it is emptied first, so a success leaves it empty.
    error->clear();
    platform::Env& env = platform::env();
    const char delimiter = env.path_delimiter();
    std::string folder = env.ini_read(base_dir + kSettingsFile, "DLL", kAccountDirSetting, "");
    std::string why;
    if (folder.empty()) {
        folder = env.user_folder(&why);
        if (folder.empty()) {
            *error = "アカウントのフォルダを用意できません。\n（" + why + "）";
            return std::string();
        }
        return folder;
    }
    // A relative folder is taken from the base directory.
    const bool absolute = folder[0] == '/' || folder[0] == '\\' || (folder.size() > 1 && folder[1] == ':');
    if (!absolute) folder = base_dir + folder;
    if (!env.make_folder(folder, &why)) {
        *error = folder + " をアカウントのフォルダとして使えません。\n（" + why + "）";
        return std::string();
    }
    return ends_with_delimiter(folder, delimiter) ? folder : folder + delimiter;
}

std::unique_ptr<AccountLock> AccountLock::acquire(const std::string& base_dir, const Credentials& credentials,
                                                  int wait_ms, std::string* error, const LockWaiting& waiting) {
    // The deadline is fixed before the folder is found and created, so that work counts against
    // wait_ms; a zero or negative wait allows a single try of the lock file.
    const std::int64_t deadline = platform::env().now_ms() + (wait_ms > 0 ? wait_ms : 0);
    const std::string folder = account_folder(base_dir, error);
    if (folder.empty()) return nullptr;
    std::unique_ptr<platform::FileLock> file =
        wait_for_file_lock(folder + account_key(credentials) + "." + kAccountLockSuffix, deadline, error, waiting);
    if (!file) return nullptr;
    return std::unique_ptr<AccountLock>(new AccountLock(std::move(file)));
}

}  // namespace betpilot
