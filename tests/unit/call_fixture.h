// The fixture of the call tests: a base directory with the scripted driver,
// the default account's credentials and test addresses, and a progress
// window that records every label and percentage.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "betpilot.h"
#include "betpilot_web.h"
#include "core/state.h"
#include "platform/platform.h"
#include "test_support.h"

namespace betpilot::testing {

// Records every label and percentage the progress window is given.
class RecordingWindow : public platform::ProgressWindow {
public:
    explicit RecordingWindow(std::vector<std::pair<std::string, int>>* log) : log_(log) {}
    bool show() override {
        bool was = !visible_;
        visible_ = true;
        return was;
    }
    void hide() override { visible_ = false; }
    bool visible() const override { return visible_; }
    void set_title(const std::string& t) override { title_ = t; }
    std::string title() const override { return title_; }
    void set_status(int, const std::string& text) override {
        status_ = text;
        log_->push_back({text, -1});
    }
    std::string status(int) const override { return status_; }
    void set_position(int p) override {
        position_ = p;
        if (!log_->empty()) log_->back().second = p;
    }
    int position() const override { return position_; }

private:
    std::vector<std::pair<std::string, int>>* log_;
    bool visible_ = false;
    std::string title_, status_;
    int position_ = 0;
};

class RecordingEnv : public platform::EnvWrapper {
public:
    RecordingEnv() : EnvWrapper(platform::Env::Default()) { platform::set_env(this); }
    ~RecordingEnv() override { platform::set_env(nullptr); }
    // The library file lies in the current directory, as in an installation.
    std::string current_directory() override { return cwd; }
    std::string cwd;
    std::unique_ptr<platform::ProgressWindow> create_progress_window() override {
        return std::make_unique<RecordingWindow>(&progress);
    }
    void sleep_ms(int) override {}  // the closing wait costs no time here
    std::vector<std::pair<std::string, int>> progress;
};

const char kTop[] = "http://top.test/";
const char kLogin[] =
    "https://ipat.test/pw_020_i.cgi uh=[uh]&i=12345678&p=1234&r=5678&inetid=A1B2C3D4&g=080&u=1234567812345678";
const char kSkip[] = "[NEWSSKIP]https://ipat.test/pw_020_i.cgi uh=[uh]&inetid=A1B2C3D4&g=[g]&u=[u]&nm=[nm]&zj=[zj]";
const char kMenu[] = "uh=[uh]&inetid=A1B2C3D4&g=[g]&u=[u]&nm=[nm]&zj=[zj]";
const char kInquiry[] = "uh=[uh]&inetid=A1B2C3D4&g=090&u=[u]&nm=[nm]&zj=[zj]";
const char kAccount[] = "uh=[uh]&inetid=A1B2C3D4&i=12345678&u=[u]&nbc=[nbc]&nbf=[nbf]&mpnf=[mpnf]";

class CallFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        LibraryState& st = library_state();
        st.base_dir = dir.base();
        st.mode = 0;
        st.last_page.clear();
        st.f_web = std::make_unique<Tf_web>();
        env.cwd = dir.path().string();
        write_file(dir.path() / platform::env().library_file_name(), "");
        ASSERT_EQ(ipat_config("A1B2C3D4", "12345678", "1234", "5678"), 0);
        platform::env().ini_write(ini(), "URL", "IPAT_TOP", "http://top.test");
        platform::env().ini_write(ini(), "URL", "IPAT", "https://ipat.test");
        platform::env().ini_write(ini(), "URL", "INFO", "https://info.test");
        platform::env().ini_write(ini(), "URL", "ACCOUNT", "https://acc.test/");
    }
    void TearDown() override { library_state().f_web.reset(); }
    std::string ini() const { return dir.base() + "BETPILOT.ini"; }

    int32_t call(int32_t code, int32_t type = 2, const char* data = "", char* buffer = nullptr,
                 const char* log = "") {
        return ipat_call(code, type, data, buffer ? buffer : scratch, log);
    }

    RecordingEnv env;  // first, so the progress window records
    TempDir dir;
    MessageCapture captured;
    ScriptedDriver driver {dir.path()};
    char scratch[65536] = {};
};

}  // namespace betpilot::testing
