#include "call/credentials.h"

#include <algorithm>

namespace betpilot {
namespace {

// The two running quantities of both directions: the shift s (0..10) and
// the key index k whose byte selects the alphabet.
class KeySchedule {
  public:
    explicit KeySchedule(std::string_view key) : key_(key) {
        int sum = 0;
        for (char c : key) sum += static_cast<signed char>(c);
        shift_ = sum % 11;
    }
    // What a nibble is written as at this step: added to the first character
    // of the alphabet the key byte selects ('a', '0' or 'A') and, but for
    // digits, to the shift.
    int offset() const {
        switch (key_.empty() ? 0 : static_cast<signed char>(key_[index_]) % 3) {
            case 1:
                return 'a' + shift_;
            case 2:
                return '0';
            default:
                return 'A' + shift_;
        }
    }
    void step() {
        shift_ = shift_ - 1 == -1 ? 10 : shift_ - 1;
        if (!key_.empty() && ++index_ >= key_.size()) index_ = 0;
    }

  private:
    std::string_view key_;
    int shift_ = 0;
    std::size_t index_ = 0;
};

}  // namespace

bool storable_credential(std::string_view value) {
    if (value.empty() || value.size() > kMaxSettingValue) return false;
    for (char ch : value) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x21 || c > 0x7E) return false;
        for (char bad : {'&', '=', '[', ']', '#'})
            if (ch == bad) return false;
    }
    return true;
}

std::string encode_setting(std::string_view value, std::string_view key) {
    KeySchedule ks(key);
    std::string out;
    out.reserve(value.size() * 2);
    for (auto it = value.rbegin(); it != value.rend(); ++it) {
        unsigned char b = static_cast<unsigned char>(*it);
        int lo = b & 0x0F, hi = b >> 4;
        const int offset = ks.offset();
        out.push_back(static_cast<char>(offset + lo));
        out.push_back(static_cast<char>(offset + hi));
        ks.step();
    }
    return out;
}

std::string decode_setting(std::string_view encoded, std::string_view key) {
    KeySchedule ks(key);
    std::string reversed;
    for (std::size_t i = 0; i < encoded.size(); i += 2) {
        unsigned c1 = static_cast<unsigned char>(encoded[i]);
        unsigned c2 = i + 1 < encoded.size() ? static_cast<unsigned char>(encoded[i + 1]) : 0u;
        const unsigned offset = static_cast<unsigned>(ks.offset());
        unsigned b = ((c2 - offset) * 16u + (c1 - offset)) & 0xFFu;
        if (b != 0) reversed.push_back(static_cast<char>(b));
        ks.step();
    }
    std::reverse(reversed.begin(), reversed.end());
    return reversed;
}

}  // namespace betpilot
