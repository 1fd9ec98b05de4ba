// Scrambling of the credentials kept in the settings file.
#pragma once

#include <string>
#include <string_view>

namespace betpilot {

// Longest value that can be stored, and longest encoded text read back.
constexpr std::size_t kMaxSettingValue = 512;
constexpr std::size_t kMaxEncodedSetting = 1024;

// Encodes value with key: two characters per byte, from the last byte to the
// first, drawn from "A".."Z", "a".."z" and "0".."?".
std::string encode_setting(std::string_view value, std::string_view key);

// Inverts encode_setting. An odd last character is paired with a zero byte;
// a decoded zero byte adds nothing. Never fails.
std::string decode_setting(std::string_view encoded, std::string_view key);

}  // namespace betpilot
