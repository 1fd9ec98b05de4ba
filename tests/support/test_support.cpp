#include "test_support.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "betpilot.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace betpilot::testing {

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& p, const std::string& data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << data;
}

fs::path program_directory() {
#if defined(_WIN32)
    char buf[MAX_PATH * 2];
    DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    return fs::path(std::string(buf, n)).parent_path();
#else
    return fs::read_symlink("/proc/self/exe").parent_path();
#endif
}

TempDir::TempDir() {
    static std::atomic<int> counter {0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path p = fs::temp_directory_path() /
                     ("betpilot-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
        std::error_code ec;
        if (fs::create_directory(p, ec)) {
            path_ = p;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string TempDir::base() const {
    std::string s = path_.string();
#if defined(_WIN32)
    s += '\\';
#else
    s += '/';
#endif
    return s;
}

ScriptedDriver::ScriptedDriver(const fs::path& dir) : dir_(dir) {
    fs::path exe = program_directory() / "fake_navibot";
#if defined(_WIN32)
    exe += ".exe";
#endif
    fs::copy_file(exe, dir / "NAVIBOT.exe", fs::copy_options::overwrite_existing);
    fs::permissions(dir / "NAVIBOT.exe", fs::perms::owner_all, fs::perm_options::add);
    fs::create_directories(dir / "pages");
}

void ScriptedDriver::queue_page(const std::string& page) {
    char name[32];
    std::snprintf(name, sizeof name, "%04d.html", ++queued_);
    write_file(dir_ / "pages" / name, page);
}

std::vector<DriverRun> ScriptedDriver::runs() const {
    std::string t = read_file(dir_ / "transcript.bin");
    std::vector<DriverRun> out;
    std::size_t pos = 0;
    auto take = [&](const char* tag) {
        std::size_t nl = t.find('\n', pos);
        std::size_t len = std::stoul(t.substr(pos + std::string(tag).size() + 1, nl - pos));
        std::string value = t.substr(nl + 1, len);
        pos = nl + 1 + len + 1;
        return value;
    };
    while (pos < t.size()) {
        DriverRun r;
        r.args = take("ARGS");
        r.dat = take("DAT");
        out.push_back(r);
    }
    return out;
}

namespace {
void BETPILOT_CALL capture(void* context, const char* text, int32_t flags) {
    static_cast<MessageCapture*>(context)->messages.push_back({text, flags});
}
}  // namespace

MessageCapture::MessageCapture() { betpilot_set_message_handler(capture, this); }
MessageCapture::~MessageCapture() { betpilot_set_message_handler(nullptr, nullptr); }

}  // namespace betpilot::testing
