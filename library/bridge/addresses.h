// The service's base addresses: configuration, section "URL" of the settings
// file. Paths and parameters are fixed by the operations.
#pragma once

#include <string>

namespace betpilot {

struct ServiceAddresses {
    std::string ipat_top;  // IPAT main site over HTTP, for the top page only
    std::string ipat;      // IPAT main site over HTTPS
    std::string info;      // IPAT information site
    std::string account;   // JRA account site
};

constexpr char kDefaultIpatTop[] = "http://www.ipat.jra.go.jp";
constexpr char kDefaultIpat[] = "https://www.ipat.jra.go.jp";

// Reads keys IPAT_TOP, IPAT, INFO and ACCOUNT of section "URL" of the
// settings file at ini_path; a missing key or file gives the default. A
// trailing "/" is dropped.
ServiceAddresses load_service_addresses(const std::string& ini_path);

}  // namespace betpilot
