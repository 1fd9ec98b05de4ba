// The fixture of the end-to-end tests: a base directory with the real
// NAVIBOT.exe, settings pointing at the simulator that with-ipatsim started
// around this program, the default account, and the simulator reset.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "betpilot.h"
#include "betpilot_web.h"
#include "library_state.h"
#include "platform/platform.h"
#include "test_support.h"

namespace betpilot::testing {

// The library file lies in the base directory, which is the current one.
class BaseDirEnv : public TestEnv {
  public:
    explicit BaseDirEnv(std::string dir) : dir_(std::move(dir)) {}
    std::string current_directory() override { return dir_; }

  private:
    std::string dir_;
};

class EndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        http_url = env_var("IPATSIM_HTTP_URL");
        https_url = env_var("IPATSIM_HTTPS_URL");
        ASSERT_FALSE(http_url.empty()) << "run through tests/support/with-ipatsim";
        ASSERT_EQ(http_request(http_url, "POST", "/__sim/reset").find("\"ok\":true") != std::string::npos ||
                      !http_request(http_url, "GET", "/__sim/state").empty(),
                  true);
        // The build's driver, or the one BETPILOT_TEST_DRIVER names (see
        // betpilot_e2e_trust in CMakeLists.txt).
        const std::string driver = env_var("BETPILOT_TEST_DRIVER");
        std::filesystem::copy_file(
            driver.empty() ? program_directory() / "NAVIBOT.exe" : std::filesystem::path(host_path(driver)),
            dir.path() / "NAVIBOT.exe");
        std::filesystem::permissions(dir.path() / "NAVIBOT.exe", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
        write_file(dir.path() / "NAVIBOT.ini", "[HTTP]\r\nCA_FILE=" + host_path(env_var("IPATSIM_CA_FILE")) +
                                                   "\r\nTIMEOUT_MS=20000\r\n[WINDOW]\r\nAUTO_CLOSE_MS=300\r\nBROWSER=" +
                                                   inert_browser_command() + "\r\n");
        // The account's lock in a folder of this test's: test programs run
        // side by side log in to the same simulated account.
        write_file(dir.path() / "BETPILOT.ini", "[URL]\r\nIPAT_TOP=" + http_url + "\r\nIPAT=" + https_url +
                                                    "\r\nINFO=" + https_url + "\r\nACCOUNT=" + https_url +
                                                    "\r\n[DLL]\r\nACCOUNT_DIR=" + accounts() + "\r\n");
        write_file(dir.path() / platform::env().library_file_name(), "");
        LibraryState& st = library_state();
        st.base_dir = dir.base();
        st.mode = 1;
        st.f_web = std::make_unique<Tf_web>();
        ASSERT_EQ(ipat_config("A1B2C3D4", "12345678", "1234", "5678"), 0);
    }
    void TearDown() override { library_state().f_web.reset(); }

    // The folder of the account files; another base directory of the same
    // account names it too.
    std::string accounts() const { return dir.base() + "accounts"; }

    TempDir dir;
    BaseDirEnv env{dir.path().string()};
    MessageCapture captured;
    std::string http_url, https_url;
    char buffer[65536];
};

}  // namespace betpilot::testing
