// The fixture of the call tests: a base directory with the scripted driver,
// the default account's credentials and test addresses, and a progress
// window that records every label and percentage.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "betpilot.h"
#include "betpilot_web.h"
#include "library_state.h"
#include "platform/platform.h"
#include "library_fixture.h"
#include "test_support.h"

namespace betpilot::testing {

// Records every label and percentage the progress window is given.
class RecordingWindow : public platform::HeadlessProgressWindow {
  public:
    explicit RecordingWindow(std::vector<std::pair<std::string, int>>* log) : log_(log) {}
    void set_status(int panel, const std::string& text) override {
        HeadlessProgressWindow::set_status(panel, text);
        log_->push_back({text, -1});
    }
    void set_position(int p) override {
        HeadlessProgressWindow::set_position(p);
        if (!log_->empty()) log_->back().second = p;
    }

  private:
    std::vector<std::pair<std::string, int>>* log_;
};

class RecordingEnv : public TestEnv {
  public:
    // The library file lies in the current directory, as in an installation.
    std::string current_directory() override { return cwd; }
    std::string cwd;
    std::unique_ptr<platform::ProgressWindow> create_progress_window() override {
        return std::make_unique<RecordingWindow>(&progress);
    }
    // Runs as the driver is started (when set).
    std::function<void()> before_run;
    platform::RunResult run_and_wait(const std::string& program, const std::string& argument,
                                     const std::function<void()>& while_waiting) override {
        if (before_run) before_run();
        return TestEnv::run_and_wait(program, argument, while_waiting);
    }
    std::unique_ptr<platform::ConnectedProgram> start_connected(const std::string& program,
                                                                const std::string& assignment,
                                                                platform::RunResult* failure) override {
        if (before_run) before_run();
        return TestEnv::start_connected(program, assignment, failure);
    }
    // Appends to this file fail (an empty path: none does).
    bool append_file(const std::string& path, std::string_view data) override {
        return path != fail_appends_to && TestEnv::append_file(path, data);
    }
    std::string fail_appends_to;
    // Waits cost no time here: they move a clock of the test's own.
    void sleep_ms(int ms) override { clock_ms += ms; }
    std::int64_t now_ms() override { return clock_ms; }
    std::vector<std::pair<std::string, int>> progress;
    std::int64_t clock_ms = 1'700'000'000'000;
};

const char kTop[] = "http://top.test/";
const char kLogin[] =
    "https://ipat.test/pw_020_i.cgi uh=[uh]&i=12345678&p=1234&r=5678&inetid=A1B2C3D4&g=080&u=1234567812345678";
const char kSkip[] = "[NEWSSKIP]https://ipat.test/pw_020_i.cgi uh=[uh]&inetid=A1B2C3D4&g=[g]&u=[u]&nm=[nm]&zj=[zj]";
const char kMenu[] = "uh=[uh]&inetid=A1B2C3D4&g=[g]&u=[u]&nm=[nm]&zj=[zj]";
const char kInquiry[] = "uh=[uh]&inetid=A1B2C3D4&g=090&u=[u]&nm=[nm]&zj=[zj]";
const char kAccount[] = "uh=[uh]&inetid=A1B2C3D4&i=12345678&u=[u]&nbc=[nbc]&nbf=[nbf]&mpnf=[mpnf]";

class CallFrameTest : public LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();  // env is in place: the progress window records
        env.cwd = dir.path().string();
        write_file(dir.path() / platform::env().library_file_name(), "");
        ASSERT_EQ(ipat_config("A1B2C3D4", "12345678", "1234", "5678"), 0);
        platform::env().ini_write(ini(), "URL", "IPAT_TOP", "http://top.test");
        platform::env().ini_write(ini(), "URL", "IPAT", "https://ipat.test");
        platform::env().ini_write(ini(), "URL", "INFO", "https://info.test");
        platform::env().ini_write(ini(), "URL", "ACCOUNT", "https://acc.test/");
        // The account's lock of this test alone, not the user's.
        platform::env().ini_write(ini(), "DLL", "ACCOUNT_DIR", accounts());
    }
    std::string ini() const { return ini_path(); }
    std::string accounts() const { return dir.base() + "accounts"; }

    int32_t call(int32_t code, int32_t type = 2, const char* data = "", char* buffer = nullptr, const char* log = "") {
        return ipat_call(code, type, data, buffer ? buffer : scratch, log);
    }

    RecordingEnv env;
    ScriptedDriver driver{dir.path()};
    char scratch[65536] = {};
};

}  // namespace betpilot::testing
