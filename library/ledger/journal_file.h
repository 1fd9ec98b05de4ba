// The vote journal's file: records appended so that each begins on a line of
// its own, and the file read back without trusting what lies at its path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace betpilot {

// The most of a journal file that is read: its last bytes, this many. A
// journal is moved aside once all its votes are settled past 1 MiB, so only
// one whose votes stayed open for long grows past this.
constexpr std::size_t kJournalReadBytes = std::size_t{16} << 20;

struct JournalFileText {
    platform::ReadStatus status = platform::ReadStatus::kFailed;
    std::string text;           // the lines read (when ok)
    std::uint64_t skipped = 0;  // bytes at the start of the file left unread (a file larger than the limit)
    bool ok() const { return status == platform::ReadStatus::kOk; }
};

// Reads the journal file at path: the whole of it, or when it is larger
// than max_bytes its last max_bytes bytes from the first line start among
// them on. A directory, a device or anything else that is not a plain file
// is not read (kNotAFile).
JournalFileText read_journal_file(const std::string& path, std::size_t max_bytes = kJournalReadBytes);

// The local time stamp of journal records, "YYYY/MM/DD HH:NN:SS".
std::string journal_time();

// Why a journal file could not be read, for a person ("" when it was).
std::string read_failure_text(platform::ReadStatus status);

// Appends records to one journal file through the platform's Env.
class JournalFile {
  public:
    explicit JournalFile(std::string path) : path_(std::move(path)) {}

    // Appends one record (a line of journal::intent_line or outcome_line) with
    // one write, a line end before it when the file does not end with one.
    // With durably it returns only once the record is on the disk. False on
    // any failure; the next append then looks at the file's end again.
    bool append(std::string_view record, bool durably);

    const std::string& path() const { return path_; }

  private:
    std::string path_;
    bool at_line_start_ = false;  // the file is known to end with a line end (or to be missing)
};

}  // namespace betpilot
