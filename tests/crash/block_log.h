// The log of what reached a recorded disk (recorder.cc): records in the order
// they arrived, each a fixed header and, for a write or a mark, its bytes.
// Little-endian, as the machines that run the tests are.
#ifndef MIRDCNG_TESTS_CRASH_BLOCK_LOG_H_
#define MIRDCNG_TESTS_CRASH_BLOCK_LOG_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace mirdcng::crash {

struct Record {
  enum class Kind : std::uint32_t {
    kWrite = 1,  // `length` bytes at `offset`, which follow the header
    kFlush = 2,  // the disk's cache flushed: every write before it is durable
    kMark = 3,   // a line the test wrote, `length` bytes, which follow
    kZero = 4,   // `length` bytes at `offset` zeroed (a discard, zeroed range)
  };
  Kind kind;
  std::uint64_t offset;
  std::uint64_t length;
};

// LogWriter appends records to a new file.
class LogWriter {
 public:
  explicit LogWriter(const char* path) : file_(std::fopen(path, "wbx")) {}
  ~LogWriter() { Close(); }
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;
  explicit operator bool() const { return file_ != nullptr && !failed_; }

  void Append(const Record& record, const char* data) {
    const std::uint64_t header[3] = {static_cast<std::uint64_t>(record.kind),
                                     record.offset, record.length};
    const bool carries =
        record.kind == Record::Kind::kWrite || record.kind == Record::Kind::kMark;
    if (file_ == nullptr || std::fwrite(header, sizeof header, 1, file_) != 1) {
      failed_ = true;
    } else if (carries && record.length > 0 &&
               (data == nullptr || std::fwrite(data, record.length, 1, file_) != 1)) {
      failed_ = true;
    }
  }

  // Close reports whether every record reached the file.
  bool Close() {
    if (file_ != nullptr && std::fclose(file_) != 0) {
      failed_ = true;
    }
    file_ = nullptr;
    return !failed_;
  }

 private:
  std::FILE* file_;
  bool failed_ = false;
};

// LoggedRecord is a record read back, with where its bytes lie in the log.
struct LoggedRecord {
  Record record;
  std::uint64_t data_at;  // offset of its bytes in the log file
};

// ReadLog reads the records of the log at `path`; false when it cannot be
// read or ends inside a record.
bool ReadLog(const char* path, std::vector<LoggedRecord>& records);

}  // namespace mirdcng::crash

#endif  // MIRDCNG_TESTS_CRASH_BLOCK_LOG_H_
