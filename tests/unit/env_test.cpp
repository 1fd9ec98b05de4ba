// The platform seam proven the same on both sides: these cases run through
// Env::Default(), natively (the POSIX implementation, initialisation files
// by hand) and under Wine (the Windows API, the system's profile functions),
// so Windows' own reading and writing of initialisation files checks the
// rules written by hand.
//
// The files written here are kept in the form Windows writes them (CR LF,
// no blanks around "="): Wine's profile functions rewrite a whole file in
// that form, where Windows and the POSIX rules keep every other byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/platform.h"
#include "test_support.h"

#if defined(_WIN32)
#include <windows.h>
#include <commctrl.h>

#include <memory>

#include "betpilot/cp932.h"
#endif

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace betpilot {
namespace {

using platform::Env;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

class EnvTest : public ::testing::Test {
  protected:
    std::string path(const std::string& name) const { return dir.base() + name; }

    Env& env = *Env::Default();
    TempDir dir;
};

// Every byte value, line ends of all three kinds and a zero byte among them.
std::string all_bytes() {
    std::string bytes = "a\r\nb\nc\rd";
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes;
}

TEST_F(EnvTest, FileExistsOnlyForFiles) {
    write_file(path("file.txt"), "x");
    std::filesystem::create_directory(path("folder"));
    EXPECT_TRUE(env.file_exists(path("file.txt")));
    EXPECT_FALSE(env.file_exists(path("folder")));
    EXPECT_FALSE(env.file_exists(path("missing.txt")));
    EXPECT_FALSE(env.file_exists(""));

    platform::LocalTime t;
    EXPECT_FALSE(env.file_modified_local(path("folder"), &t));
    EXPECT_FALSE(env.file_modified_local(path("missing.txt"), &t));
    ASSERT_TRUE(env.file_modified_local(path("file.txt"), &t));
    const platform::LocalTime now = env.now_local();
    EXPECT_LE(std::abs(t.year * 372 + t.month * 31 + t.day - (now.year * 372 + now.month * 31 + now.day)), 1);
}

TEST_F(EnvTest, ReadFileTailReadsPlainFilesOnly) {
    const std::string bytes = all_bytes();
    write_file(path("file.bin"), bytes);
    write_file(path("empty"), "");
    std::filesystem::create_directory(path("folder"));
    std::string data;
    std::uint64_t size = 0;
    ASSERT_EQ(env.read_file_tail(path("file.bin"), 5, &data, &size), platform::ReadStatus::kOk);
    EXPECT_EQ(data, bytes.substr(bytes.size() - 5));
    EXPECT_EQ(size, bytes.size());
    ASSERT_EQ(env.read_file_tail(path("file.bin"), 1 << 20, &data, &size), platform::ReadStatus::kOk);
    EXPECT_EQ(data, bytes);
    ASSERT_EQ(env.read_file_tail(path("empty"), 1, &data, &size), platform::ReadStatus::kOk);
    EXPECT_EQ(data, "");
    EXPECT_EQ(size, 0u);

    data = "kept";
    size = 7;
    EXPECT_EQ(env.read_file_tail(path("missing"), 1, &data, &size), platform::ReadStatus::kMissing);
    EXPECT_EQ(env.read_file_tail(path("folder"), 1, &data, &size), platform::ReadStatus::kNotAFile);
#if !defined(_WIN32)
    // A device behind a link, and a FIFO that no one writes (no wait for a writer).
    std::filesystem::create_symlink("/dev/full", path("full"));
    EXPECT_EQ(env.read_file_tail(path("full"), 1, &data, &size), platform::ReadStatus::kNotAFile);
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    EXPECT_EQ(env.read_file_tail(path("fifo"), 1, &data, &size), platform::ReadStatus::kNotAFile);
#endif
    EXPECT_EQ(data, "kept");
    EXPECT_EQ(size, 7u);
}

TEST_F(EnvTest, RemoveFailsForWhatIsNoFile) {
    write_file(path("file.txt"), "x");
    std::filesystem::create_directory(path("folder"));
    EXPECT_TRUE(env.remove_file(path("file.txt")));
    EXPECT_FALSE(std::filesystem::exists(path("file.txt")));
    EXPECT_FALSE(env.remove_file(path("file.txt")));
    EXPECT_FALSE(env.remove_file(path("missing.txt")));
    EXPECT_FALSE(env.remove_file(path("folder")));
    EXPECT_TRUE(std::filesystem::is_directory(path("folder")));
}

TEST_F(EnvTest, AppendCreatesTheFileThenAddsAtTheEnd) {
    const std::string bytes = all_bytes();
    ASSERT_TRUE(env.append_file(path("log.txt"), bytes));
    ASSERT_TRUE(env.append_file(path("log.txt"), "\r\nnext"));
    EXPECT_EQ(read_file(path("log.txt")), bytes + "\r\nnext");
    // The file, not its folder, is created.
    EXPECT_FALSE(env.append_file(path("missing") + env.path_delimiter() + "log.txt", "x"));
    EXPECT_FALSE(std::filesystem::exists(path("missing")));
}

TEST_F(EnvTest, WrittenFilesReadBackByteForByte) {
    const std::string bytes = all_bytes();
    ASSERT_TRUE(env.write_file(path("data.bin"), bytes));
    std::string back;
    ASSERT_TRUE(env.read_file(path("data.bin"), &back));
    EXPECT_EQ(back, bytes);
    ASSERT_TRUE(env.write_file(path("data.bin"), "short"));  // replaced, not overwritten in part
    ASSERT_TRUE(env.read_file(path("data.bin"), &back));
    EXPECT_EQ(back, "short");

    std::filesystem::create_directory(path("folder"));
    std::string untouched = "as before";
    EXPECT_FALSE(env.read_file(path("missing.bin"), &untouched));
    EXPECT_FALSE(env.read_file(path("folder"), &untouched));
    EXPECT_EQ(untouched, "as before");
    EXPECT_FALSE(env.write_file(path("missing") + env.path_delimiter() + "data.bin", "x"));
}

TEST_F(EnvTest, CurrentDirectoryWithoutTrailingDelimiter) {
    const std::string cwd = env.current_directory();
    ASSERT_FALSE(cwd.empty());
    EXPECT_TRUE(cwd.size() <= 3 || cwd.back() != env.path_delimiter()) << cwd;
    EXPECT_TRUE(std::filesystem::equivalent(cwd, std::filesystem::current_path())) << cwd;
}

TEST_F(EnvTest, ALockIsHeldBusyForOthersAndNoLockWhereNoFileCanBe) {
    bool busy = true;
    std::string why;
    std::unique_ptr<platform::FileLock> held = env.try_lock_file(path("a.lock"), &busy, &why);
    ASSERT_TRUE(held) << why;
    EXPECT_FALSE(busy);
    EXPECT_FALSE(env.try_lock_file(path("a.lock"), &busy, &why));
    EXPECT_TRUE(busy);
    held.reset();
    EXPECT_TRUE(env.try_lock_file(path("a.lock"), &busy, &why));
    // A folder, or a folder that does not exist: no lock, nobody holds it,
    // and the system says why.
    std::filesystem::create_directory(path("folder.lock"));
    for (const std::string& p : {path("folder.lock"), path("missing") + env.path_delimiter() + "x.lock"}) {
        why.clear();
        EXPECT_FALSE(env.try_lock_file(p, &busy, &why)) << p;
        EXPECT_FALSE(busy) << p;
        EXPECT_FALSE(why.empty()) << p;
    }
}

TEST_F(EnvTest, FolderMadeUnlessThere) {
    std::string why;
    ASSERT_TRUE(env.make_folder(path("made"), &why)) << why;
    EXPECT_TRUE(std::filesystem::is_directory(path("made")));
    EXPECT_TRUE(env.make_folder(path("made"), &why)) << why;
    write_file(path("file"), "");
    EXPECT_FALSE(env.make_folder(path("file"), &why));
    EXPECT_FALSE(why.empty());
    why.clear();
    EXPECT_FALSE(env.make_folder(path("missing") + env.path_delimiter() + "below", &why));
    EXPECT_FALSE(why.empty());
#if !defined(_WIN32)
    struct stat st {};
    ASSERT_EQ(::stat(path("made").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
#endif
}

#if !defined(_WIN32)
// Sets an environment variable for the lifetime of the object (null: unset).
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedVariable() { had_ ? ::setenv(name_, old_.c_str(), 1) : ::unsetenv(name_); }

  private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

// Programs of one user in and out of a desktop session (with and without
// the session's runtime folder) must come to one folder of account files.
TEST_F(EnvTest, UserFolderIsTheHomeFolderInAndOutOfASession) {
    std::filesystem::create_directory(path("home"));
    std::filesystem::create_directory(path("run"));
    ::chmod(path("run").c_str(), 0700);
    ScopedVariable home("HOME", path("home").c_str());
    const std::string want = path("home") + "/.betpilot/";
    struct Case {
        const char* what;
        std::string runtime;  // XDG_RUNTIME_DIR; "<unset>": not set
    } cases[] = {
        {"outside a session", "<unset>"},
        {"in a session", path("run")},
        {"a session folder that does not exist", path("gone")},
    };
    for (const Case& c : cases) {
        ScopedVariable runtime("XDG_RUNTIME_DIR", c.runtime == "<unset>" ? nullptr : c.runtime.c_str());
        std::string why;
        EXPECT_EQ(env.user_folder(&why), want) << c.what << ": " << why;
        struct stat st {};
        ASSERT_EQ(::stat(want.c_str(), &st), 0) << c.what;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << c.what;
    }
    EXPECT_FALSE(std::filesystem::exists(path("run") + "/betpilot"));
}

// As root, hands files to the user nobody and tries them as nobody in a
// child process.
TEST_F(EnvTest, ALockFileOfAnotherUserLocksWhenItCanBeOpenedAndIsAnErrorWhenNot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of another user";
    constexpr uid_t kNobody = 65534;
    ::chmod(dir.path().c_str(), 0755);
    auto make = [&](const std::string& name, uid_t owner, mode_t mode) {
        write_file(path(name), "");
        EXPECT_EQ(::chown(path(name).c_str(), owner, owner), 0);
        EXPECT_EQ(::chmod(path(name).c_str(), mode), 0);
        return path(name);
    };
    // Root opens a lock file of nobody's with mode 0600: a real lock, which
    // another taker finds busy.
    const std::string theirs = make("theirs.lock", kNobody, 0600);
    bool busy = false;
    std::string why;
    std::unique_ptr<platform::FileLock> held = env.try_lock_file(theirs, &busy, &why);
    ASSERT_TRUE(held) << why;
    EXPECT_FALSE(env.try_lock_file(theirs, &busy, &why));
    EXPECT_TRUE(busy);

    // Nobody cannot open root's file of mode 0600: an error, not a lock held
    // by another. A file nobody may read but not write is locked read-only,
    // and it is the same lock: the one root holds is busy for nobody.
    const std::string roots = make("roots.lock", 0, 0600);
    const std::string read_only = make("read-only.lock", kNobody, 0400);
    const std::string held_read_only = make("held-read-only.lock", kNobody, 0400);
    std::unique_ptr<platform::FileLock> root_holds = env.try_lock_file(held_read_only, &busy, &why);
    ASSERT_TRUE(root_holds) << why;
    const pid_t child = ::fork();
    if (child == 0) {
        int failures = 0;
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(100);
        bool b = true;
        std::string w;
        if (env.try_lock_file(roots, &b, &w) || b || w.empty()) failures |= 1;
        if (!env.try_lock_file(read_only, &b, &w)) failures |= 2;
        if (env.try_lock_file(held_read_only, &b, &w) || !b) failures |= 4;
        ::_exit(failures);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: root's file, 2: read-only file, 4: the held read-only file";
}
#endif

TEST_F(EnvTest, InitialisationFileReadLikeTheProfileFunctions) {
    const std::string quotes =
        "[S]\r\nK1=\"a b\"\r\nK2='x'\r\nK3=\"open\r\nK4=\"\"\r\nK5=\"\r\nK6= \"in\" \r\nK7=\"a\"b\"\r\n"
        "K8=\"x'\r\n K9 = v 9 \r\nK10=\r\nK11=b=c\r\nK12\r\nK13=first\r\nK13=second\r\n\tK14\t=\t1\t\r\n"
        "K15=\x82\xA0\x83\x5C\r\n";
    const std::string long_value(3000, 'v');
    struct Case {
        std::string text, section, key, value;  // value "<default>": the default is returned
    } cases[] = {
        // One pair of matching quotes around the trimmed value is removed.
        {quotes, "S", "K1", "a b"},
        {quotes, "S", "K2", "x"},
        {quotes, "S", "K3", "\"open"},
        {quotes, "S", "K4", ""},
        {quotes, "S", "K5", "\""},
        {quotes, "S", "K6", "in"},
        {quotes, "S", "K7", "a\"b"},
        {quotes, "S", "K8", "\"x'"},
        // Blanks around names and values; what an entry is.
        {quotes, "S", "K9", "v 9"},
        {quotes, "S", "K10", ""},
        {quotes, "S", "K11", "b=c"},
        {quotes, "S", "K12", "<default>"},
        {quotes, "S", "K13", "first"},
        {quotes, "S", "K14", "1"},
        {quotes, "S", "K15", "\x82\xA0\x83\x5C"},
        // Letter case.
        {quotes, "s", "k9", "v 9"},
        {"[Ipat]\r\npsWD=1\r\n", "IPAT", "PSWD", "1"},
        // The first section of a name counts, also for keys only a later one has.
        {"[DLL]\r\nMODE=2\r\n[dll]\r\nMODE=3\r\nOTHER=4\r\n", "DLL", "MODE", "2"},
        {"[DLL]\r\nMODE=2\r\n[dll]\r\nMODE=3\r\nOTHER=4\r\n", "DLL", "OTHER", "<default>"},
        {"[A]\r\nK=1\r\n[B]\r\n", "B", "K", "<default>"},
        // Header lines.
        {"  [ IPAT ]  \r\nA=1\r\n", "IPAT", "A", "1"},
        {"[IPAT]junk\r\nA=1\r\n", "IPAT", "A", "1"},
        {"[IP]AT]\r\nA=1\r\n", "IP]AT", "A", "1"},
        {"[IP]AT]\r\nA=1\r\n", "IP", "A", "<default>"},
        {"[IPAT\r\nA=1\r\n", "IPAT", "A", "<default>"},
        // Line ends of every kind, and none at the end of the file.
        {"[IPAT]\nA=1\nB=2\n", "IPAT", "B", "2"},
        {"[IPAT]\rA=1\rB=2\r", "IPAT", "B", "2"},
        {"[IPAT]\r\nA=1", "IPAT", "A", "1"},
        // Values are cut to 2047 bytes.
        {"[IPAT]\r\nA=" + long_value + "\r\n", "IPAT", "A", long_value.substr(0, 2047)},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A file of its own for each case: no profile cache may answer for another.
        const std::string ini = path("read" + std::to_string(n++) + ".ini");
        write_file(ini, c.text);
        EXPECT_EQ(env.ini_read(ini, c.section, c.key, "<default>"), c.value)
            << c.section << "/" << c.key << " in " << c.text;
    }
    EXPECT_EQ(env.ini_read(path("missing.ini"), "IPAT", "A", "<default>"), "<default>");
}

TEST_F(EnvTest, InitialisationFileEntryWrittenInPlaceKeepingTheRest) {
    struct Case {
        std::string before, section, key, value, after;  // before "<none>": no file
    } cases[] = {
        {"; kept\r\n[A]\r\nX=1\r\nK=old\r\nY=2\r\n[B]\r\nK=b\r\n", "A", "K", "new",
         "; kept\r\n[A]\r\nX=1\r\nK=new\r\nY=2\r\n[B]\r\nK=b\r\n"},
        // The key keeps the letter case the file gives it, the section its header.
        {"[Ipat]\r\nkEy=1\r\n", "IPAT", "KEY", "new", "[Ipat]\r\nkEy=new\r\n"},
        // A new key goes after the last line of its section.
        {"[A]\r\nX=1\r\n; c\r\n[B]\r\nK=b\r\n", "A", "K", "new", "[A]\r\nX=1\r\n; c\r\nK=new\r\n[B]\r\nK=b\r\n"},
        {"[A]\r\nX=1\r\n[b]\r\n", "B", "K", "", "[A]\r\nX=1\r\n[b]\r\nK=\r\n"},
        {"[A]\r\nX=1", "A", "K", "new", "[A]\r\nX=1\r\nK=new\r\n"},
        {"[A]\r\nX=1\r\n[a]\r\nK=2\r\n", "a", "K", "new", "[A]\r\nX=1\r\nK=new\r\n[a]\r\nK=2\r\n"},
        // A new section goes at the end; a missing file is created.
        {"[A]\r\nX=1", "IPAT", "PSWD", "x", "[A]\r\nX=1\r\n[IPAT]\r\nPSWD=x\r\n"},
        {"<none>", "IPAT", "PSWD", "x", "[IPAT]\r\nPSWD=x\r\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string ini = path("write" + std::to_string(n++) + ".ini");
        if (c.before != "<none>") write_file(ini, c.before);
        ASSERT_TRUE(env.ini_write(ini, c.section, c.key, c.value)) << c.before;
        EXPECT_EQ(read_file(ini), c.after) << c.before;
        EXPECT_EQ(env.ini_read(ini, c.section, c.key, "<default>"), c.value) << c.before;
    }
    // Quotes are written as given and read back without them.
    ASSERT_TRUE(env.ini_write(path("quoted.ini"), "A", "K", "\"a b\""));
    EXPECT_EQ(read_file(path("quoted.ini")), "[A]\r\nK=\"a b\"\r\n");
    EXPECT_EQ(env.ini_read(path("quoted.ini"), "A", "K", ""), "a b");
    // A file that cannot be created is no success.
    const std::string unwritable = path("missing") + env.path_delimiter() + "x.ini";
    EXPECT_FALSE(env.ini_write(unwritable, "A", "K", "v"));
    EXPECT_FALSE(std::filesystem::exists(path("missing")));
}

#if defined(_WIN32)
BOOL CALLBACK find_progress_window(HWND w, LPARAM found) {
    char cls[16] = {};
    GetClassNameA(w, cls, sizeof cls);
    if (std::string(cls) != "Tf_web") return TRUE;
    *reinterpret_cast<HWND*>(found) = w;
    return FALSE;
}

std::string text_of(HWND w) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(w)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(w, text.data(), static_cast<int>(text.size()))));
    return win32::narrow(text);
}

// The progress window shows a status text too long for its status bar's
// one line (the driver's notice with the address to open) whole: wrapped
// in a text box in the bar's place, every line of it inside the window,
// which grows for it; a short text goes back to the bar.
TEST_F(EnvTest, AProgressStatusTooLongForTheStatusBarIsShownWhole) {
    std::unique_ptr<platform::ProgressWindow> progress = env.create_progress_window();
    HWND window = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), find_progress_window, reinterpret_cast<LPARAM>(&window));
    ASSERT_NE(window, nullptr);
    HWND bar = FindWindowExW(window, nullptr, STATUSCLASSNAMEW, nullptr);
    HWND box = FindWindowExW(window, nullptr, L"EDIT", nullptr);
    ASSERT_TRUE(bar && box);
    progress->show();
    RECT small{};
    GetWindowRect(window, &small);

    const std::string notice =
        "ブラウザを起動できませんでした。IPATの画面は次のアドレスをブラウザで開くと表示されます。"
        "http://127.0.0.1:54321/~navibot/start/0123456789abcdef0123456789abcdef （開かれないまま30分たつと終了します）";
    for (const std::string& status : {std::string("IPAT制御開始"), notice, std::string("IPAT制御終了")}) {
        SCOPED_TRACE(status);
        progress->set_status(0, status);
        EXPECT_EQ(progress->status(0), status);
        RECT now{};
        GetWindowRect(window, &now);
        if (status != notice) {
            EXPECT_TRUE(IsWindowVisible(bar));
            EXPECT_FALSE(IsWindowVisible(box));
            EXPECT_EQ(now.bottom - now.top, small.bottom - small.top);
            continue;
        }
        EXPECT_FALSE(IsWindowVisible(bar));
        ASSERT_TRUE(IsWindowVisible(box));
        EXPECT_EQ(text_of(box), notice);
        EXPECT_GT(SendMessageW(box, EM_GETLINECOUNT, 0, 0), 2);
        EXPECT_GT(now.bottom - now.top, small.bottom - small.top);
        // The last character lies inside the box, and the box inside the window.
        EXPECT_EQ(SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
        const LRESULT last = SendMessageW(box, EM_POSFROMCHAR, GetWindowTextLengthW(box) - 1, 0);
        RECT inside{};
        GetClientRect(box, &inside);
        EXPECT_GE(static_cast<short>(HIWORD(last)), 0);
        EXPECT_LT(static_cast<short>(HIWORD(last)) + 12, inside.bottom);
        RECT box_rect{}, client{};
        GetWindowRect(box, &box_rect);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&box_rect), 2);
        GetClientRect(window, &client);
        EXPECT_LE(box_rect.bottom, client.bottom);
        EXPECT_LE(box_rect.right, client.right);
    }
}
#endif

}  // namespace
}  // namespace betpilot
