#include "ledger/journal_file.h"

#include "call/call_log.h"

namespace betpilot {

JournalFileText read_journal_file(const std::string& path, std::size_t max_bytes) {
    JournalFileText out;
    std::string data;
    std::uint64_t size = 0;
    // One byte more than asked: it tells whether the first byte kept starts a line.
    out.status = platform::env().read_file_tail(path, max_bytes + 1, &data, &size);
    if (!out.ok()) return out;
    if (data.size() > max_bytes) {
        const std::size_t line_start = data.find('\n');
        data.erase(0, line_start == std::string::npos ? data.size() : line_start + 1);
    }
    out.skipped = size - data.size();
    out.text = std::move(data);
    return out;
}

std::string journal_time() {
    std::string stamp = log_time_stamp();
    if (!stamp.empty() && stamp.back() == ' ') stamp.pop_back();
    return stamp;
}

std::string read_failure_text(platform::ReadStatus status) {
    switch (status) {
        case platform::ReadStatus::kOk:
            return "";
        case platform::ReadStatus::kMissing:
            return "no such file";
        case platform::ReadStatus::kNotAFile:
            return "not a plain file (a directory or a device)";
        case platform::ReadStatus::kDenied:
            return "permission denied";
        case platform::ReadStatus::kFailed:
            break;
    }
    return "it could not be read";
}

bool JournalFile::append(std::string_view record, bool durably) {
    platform::Env& e = platform::env();
    if (!at_line_start_) {
        std::string last;
        std::uint64_t size = 0;
        const platform::ReadStatus s = e.read_file_tail(path_, 1, &last, &size);
        // A file whose end cannot be seen gets a line end all the same: an
        // empty line costs nothing, a record glued to a torn one costs it.
        at_line_start_ = s == platform::ReadStatus::kMissing || (s == platform::ReadStatus::kOk && size == 0) ||
                         (s == platform::ReadStatus::kOk && last == "\n");
    }
    std::string bytes = at_line_start_ ? std::string() : std::string("\r\n");
    bytes += record;
    const bool ok = durably ? e.append_file_durably(path_, bytes) : e.append_file(path_, bytes);
    at_line_start_ = ok && !bytes.empty() && bytes.back() == '\n';
    return ok;
}

}  // namespace betpilot
