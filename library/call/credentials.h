// The subscriber's credentials: what they are, where the settings file keeps
// them and how they are scrambled there.
#pragma once

#include <string>
#include <string_view>

namespace betpilot {

// The subscriber's four credentials, as decoded from the settings file.
struct Credentials {
    std::string inet_id;
    std::string member_no;
    std::string pswd;
    std::string pars;
};

// The settings file of a base directory.
constexpr char kSettingsFile[] = "BETPILOT.ini";

// The settings file keeps them in this section, each under its key, scrambled
// with encode_setting.
constexpr char kCredentialSection[] = "IPAT";
struct CredentialKey {
    const char* name;
    std::string Credentials::*field;
};
inline constexpr CredentialKey kCredentialKeys[] = {
    {"INET_ID", &Credentials::inet_id},
    {"MEMBER_NO", &Credentials::member_no},
    {"PSWD", &Credentials::pswd},
    {"PARS", &Credentials::pars},
};

// True when value may be stored as a credential: 1 to kMaxSettingValue bytes,
// each printable ASCII but none of & = [ ] # (the credentials go into the
// request lines unescaped, where those bytes would change a line's structure).
bool storable_credential(std::string_view value);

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
