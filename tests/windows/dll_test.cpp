// BETPILOT.DLL as a caller sees it: loaded by file name with LoadLibraryA,
// entry points looked up with GetProcAddress, message boxes read and
// dismissed the way a person would (find the box, read its text, press OK).
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "betpilot.h"
#include "test_support.h"

namespace {

using betpilot::testing::program_directory;
using betpilot::testing::read_file;
using betpilot::testing::TempDir;
using betpilot::testing::write_file;

using IpatCall = int32_t(BETPILOT_CALL*)(int32_t, int32_t, const char*, char*, const char*);
using IpatConfig = int32_t(BETPILOT_CALL*)(const char*, const char*, const char*, const char*);
using GetXmldat = int32_t(BETPILOT_CALL*)(const char*, const char*, char*);

// Watches for the library's message boxes and closes each with its OK
// button, recording caption and text.
class BoxDismisser {
public:
    // Returns once the watching thread runs: a thread that is still starting
    // when the library's load-time box is up would wait for the loader lock,
    // which the loading thread holds until the box is closed.
    BoxDismisser() : thread_([this] { run(); }) {
        while (!running_) Sleep(1);
    }
    ~BoxDismisser() {
        stop_ = true;
        thread_.join();
    }
    struct Box {
        std::string caption, text;
    };
    std::vector<Box> boxes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return boxes_;
    }
    // Waits (bounded) until n boxes were seen.
    bool wait_for(size_t n) {
        for (int i = 0; i < 1000; ++i) {
            if (boxes().size() >= n) return true;
            Sleep(10);
        }
        return false;
    }

private:
    static BOOL CALLBACK find_text(HWND child, LPARAM param) {
        char cls[32] = {};
        GetClassNameA(child, cls, sizeof cls);
        if (lstrcmpiA(cls, "Static") == 0) {
            char text[2048] = {};
            GetWindowTextA(child, text, sizeof text);
            auto* out = reinterpret_cast<std::string*>(param);
            if (std::strlen(text) > out->size()) *out = text;
        }
        return TRUE;
    }
    // A visible dialog box of this process (other programs' windows are
    // none of our business).
    static BOOL CALLBACK find_box(HWND w, LPARAM param) {
        char cls[16] = {};
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid == GetCurrentProcessId() && GetClassNameA(w, cls, sizeof cls) && lstrcmpA(cls, "#32770") == 0 &&
            IsWindowVisible(w)) {
            *reinterpret_cast<HWND*>(param) = w;
            return FALSE;
        }
        return TRUE;
    }
    void run() {
        running_ = true;
        while (!stop_) {
            HWND box = nullptr;
            EnumWindows(find_box, reinterpret_cast<LPARAM>(&box));
            if (box && IsWindowVisible(box)) {
                char caption[256] = {};
                GetWindowTextA(box, caption, sizeof caption);
                std::string text;
                EnumChildWindows(box, find_text, reinterpret_cast<LPARAM>(&text));
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    boxes_.push_back({caption, text});
                }
                HWND ok = GetDlgItem(box, IDOK);
                if (ok) SendMessageA(ok, BM_CLICK, 0, 0);
                else PostMessageA(box, WM_COMMAND, IDOK, 0);
                for (int i = 0; i < 200 && IsWindow(box); ++i) Sleep(10);
            }
            Sleep(10);
        }
    }
    std::atomic<bool> stop_ {false};
    std::atomic<bool> running_ {false};
    std::mutex mutex_;
    std::vector<Box> boxes_;
    std::thread thread_;
};

// Loads the DLL with dir as the current directory, as a caller must.
class LoadedLibrary {
public:
    explicit LoadedLibrary(const std::string& dir) {
        char old[MAX_PATH];
        GetCurrentDirectoryA(sizeof old, old);
        SetCurrentDirectoryA(dir.c_str());
        module_ = LoadLibraryA((program_directory() / "BETPILOT.DLL").string().c_str());
        SetCurrentDirectoryA(old);
    }
    ~LoadedLibrary() {
        if (module_) FreeLibrary(module_);
    }
    HMODULE get() const { return module_; }
    template <typename F>
    F proc(const char* name) const {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    }

private:
    HMODULE module_ = nullptr;
};

TEST(Dll, ExportsTheEntryPointsByPlainName) {
    TempDir dir;
    write_file(dir.path() / "NAVIBOT.exe", "");
    LoadedLibrary lib(dir.path().string());
    ASSERT_NE(lib.get(), nullptr);
    for (const char* name : {"ipat_call", "ipat_config", "get_xmldat", "get_xmldat_s", "ipat_call_s",
                             "betpilot_last_document", "betpilot_set_message_handler"})
        EXPECT_NE(GetProcAddress(lib.get(), name), nullptr) << name;
    EXPECT_EQ(GetProcAddress(lib.get(), "ipat_call@20"), nullptr);
    EXPECT_EQ(GetProcAddress(lib.get(), "_ipat_call@20"), nullptr);
}

TEST(Dll, MissingDriverIsShownInABoxAtLoad) {
    TempDir dir;
    BoxDismisser dismisser;
    LoadedLibrary lib(dir.path().string());
    ASSERT_NE(lib.get(), nullptr);  // loading still succeeds
    ASSERT_TRUE(dismisser.wait_for(1));
    auto boxes = dismisser.boxes();
    EXPECT_EQ(boxes[0].caption, "Betpilot");
    // The static control shows the single LF as a line break; compare the text
    // around it.
    std::string text = boxes[0].text;
    EXPECT_EQ(text.rfind("NAVIBOT.exeが見つかりません。", 0), 0u) << text;
    EXPECT_NE(text.find("（確認ディレクトリ:" + dir.base() + "）"), std::string::npos) << text;
}

TEST(Dll, ConfigCallAndXmlThroughTheEntryPoints) {
    TempDir dir;
    write_file(dir.path() / "NAVIBOT.exe", "");
    LoadedLibrary lib(dir.path().string());
    auto config = lib.proc<IpatConfig>("ipat_config");
    auto call = lib.proc<IpatCall>("ipat_call");
    auto xmldat = lib.proc<GetXmldat>("get_xmldat");
    ASSERT_TRUE(config && call && xmldat);

    // The settings file goes to the base directory, whatever the current one.
    EXPECT_EQ(config("A1B2C3D4", "12345678", "1234", "5678"), 0);
    std::string ini = read_file(dir.path() / "BETPILOT.ini");
    EXPECT_NE(ini.find("[IPAT]"), std::string::npos);
    EXPECT_NE(ini.find("PARS="), std::string::npos);
    EXPECT_EQ(config("", "1", "2", "3"), 100);

    char buffer[256];
    std::memset(buffer, 0, sizeof buffer);
    const std::string log = dir.base() + "call.log";
    for (int i = 0; i < 100; ++i) EXPECT_EQ(call(999, 1, "", buffer, ""), 100);
    EXPECT_EQ(call(110, 3, "", buffer, log.c_str()), 100);
    EXPECT_EQ(buffer[0], 0);
    std::string logged = read_file(log);
    EXPECT_NE(logged.find("処理データ:[]\r\n"), std::string::npos);
    EXPECT_NE(logged.find("処理コード=110[戻値:100]\r\n"), std::string::npos);

    char value[64] = {};
    EXPECT_EQ(xmldat("<ipat>\r\n  <a>1 2</a>\r\n</ipat>\r\n", "/ipat/a", value), 0);
    EXPECT_STREQ(value, "12");
}

TEST(Dll, RefusedSettingsWriteIsShownInABox) {
    TempDir dir;
    write_file(dir.path() / "NAVIBOT.exe", "");
    // The settings file is a folder here, so it cannot be written.
    std::filesystem::create_directory(dir.path() / "BETPILOT.ini");
    BoxDismisser dismisser;
    LoadedLibrary lib(dir.path().string());
    auto config = lib.proc<IpatConfig>("ipat_config");
    EXPECT_EQ(config("A", "1", "2", "3"), 999);
    ASSERT_TRUE(dismisser.wait_for(1));
    EXPECT_EQ(dismisser.boxes()[0].text, dir.base() + "BETPILOT.ini に書き込めません");
    EXPECT_EQ(dismisser.boxes()[0].caption, "Betpilot");
}

}  // namespace
