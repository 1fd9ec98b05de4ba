/*
 * Portable file and clock helpers on the C++ streams and C library: reading a whole file,
 * truncating write, append, removal and the current Unix time in seconds.
 */
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>

#include "platform.h"

namespace navibot::sys {

bool read_file(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Only a hard stream error counts as failure; reaching end of file is expected.
    return !in.bad();
}

bool write_file(const std::string& path, std::string_view data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    // close flushes the data, so a failed write shows up in fail() after it.
    out.close();
    return !out.fail();
}

bool append_file(const std::string& path, std::string_view data) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    if (!out) return false;
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    return !out.fail();
}

bool remove_file(const std::string& path) {
    // If remove fails but the file cannot be opened, it is taken as already gone and counted as
    // success.
    if (std::remove(path.c_str()) == 0) return true;
    std::ifstream probe(path, std::ios::binary);
    return !probe;
}

int64_t now_seconds() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace navibot::sys
