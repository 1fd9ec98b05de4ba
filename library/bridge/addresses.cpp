/*
 * Reads the service's four base addresses from the settings file, each with its own default; INFO
 * and ACCOUNT default to the HTTPS main site.
 */
#include "bridge/addresses.h"

#include "platform/platform.h"

namespace betpilot {
namespace {
std::string read_base(const std::string& ini_path, const char* key, const char* def) {
    std::string v = platform::env().ini_read(ini_path, "URL", key, def);
    while (!v.empty() && v.back() == '/') v.pop_back();
    return v.empty() ? std::string(def) : v;
}
}  // namespace

ServiceAddresses load_service_addresses(const std::string& ini_path) {
    ServiceAddresses a;
    a.ipat_top = read_base(ini_path, "IPAT_TOP", kDefaultIpatTop);
    a.ipat = read_base(ini_path, "IPAT", kDefaultIpat);
    a.info = read_base(ini_path, "INFO", kDefaultIpat);
    a.account = read_base(ini_path, "ACCOUNT", kDefaultIpat);
    return a;
}

}  // namespace betpilot
