// Builds the states a power cut could leave on a recorded disk, from the image
// it started as and the log of what reached it (block_log.h).
//
// The writes between two flushes form an epoch. A state is every write of the
// epochs before epoch E, which flushes made durable, and a choice C among the
// writes of epoch E, which the disk had not been told to keep and might have
// kept, lost or kept out of order: C = 0 keeps none of them (the disk as the
// flush before left it), C >= 1 keeps each with even odds, drawn from SEED,
// E and C alone, so that a state is built the same way on any machine.
//
//   crash_states list LOG CHOICES SEED
//     one line per state from the epoch of the first "begin" mark on:
//     `E C RETURNED KEPT WRITES`, RETURNED being how many "returned" marks
//     lie in epoch E or before (so that what each of those commands wrote
//     was durable when it returned), KEPT of the epoch's WRITES kept.
//     Choices that keep none or all of an epoch's writes are left out, and
//     so is a prefix that adds nothing to the one before it.
//   crash_states make BASE LOG E C SEED OUT
//     OUT (new) holds that state; E `all` applies every record: the disk as
//     it was when the log ended.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/crash/block_log.h"

namespace mirdcng::crash {

bool ReadLog(const char* path, std::vector<LoggedRecord>& records) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    return false;
  }
  const long size = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
  std::rewind(file);
  std::uint64_t at = 0;
  std::uint64_t header[3];
  while (std::fread(header, sizeof header, 1, file) == 1) {
    const Record record{static_cast<Record::Kind>(header[0]), header[1], header[2]};
    at += sizeof header;
    records.push_back({record, at});
    if (record.kind == Record::Kind::kWrite || record.kind == Record::Kind::kMark) {
      at += record.length;
      if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0) {
        break;
      }
    }
  }
  const bool read = std::ferror(file) == 0;
  std::fclose(file);
  return read && size >= 0 && at == static_cast<std::uint64_t>(size);
}

namespace {

struct Epochs {
  // The records of each epoch (writes and zeroings only), by index.
  std::vector<std::vector<std::size_t>> writes;
  std::size_t first = 0;                 // the epoch of the first "begin" mark
  std::vector<std::size_t> returned_in;  // the epoch of each "returned" mark
};

bool MarkSays(const std::string& log, const LoggedRecord& mark, const char* word) {
  const std::size_t length = std::strlen(word);
  if (mark.record.length < length) {
    return false;
  }
  std::string text(length, '\0');
  std::FILE* file = std::fopen(log.c_str(), "rb");
  const bool read = file != nullptr &&
                    std::fseek(file, static_cast<long>(mark.data_at), SEEK_SET) == 0 &&
                    std::fread(text.data(), length, 1, file) == 1;
  if (file != nullptr) {
    std::fclose(file);
  }
  return read && text == word;
}

Epochs Split(const std::string& log, const std::vector<LoggedRecord>& records) {
  Epochs epochs;
  epochs.writes.emplace_back();
  bool begun = false;
  for (std::size_t i = 0; i < records.size(); ++i) {
    switch (records[i].record.kind) {
      case Record::Kind::kFlush:
        epochs.writes.emplace_back();
        break;
      case Record::Kind::kMark:
        if (!begun && MarkSays(log, records[i], "begin")) {
          begun = true;
          epochs.first = epochs.writes.size() - 1;
        } else if (MarkSays(log, records[i], "returned")) {
          epochs.returned_in.push_back(epochs.writes.size() - 1);
        }
        break;
      default:
        epochs.writes.back().push_back(i);
    }
  }
  return epochs;
}

// Kept is the choice `choice` among `count` writes of epoch `epoch`.
std::vector<bool> Kept(std::uint64_t seed, std::size_t epoch, std::size_t choice,
                       std::size_t count) {
  std::vector<bool> kept(count, false);
  if (choice == 0) {
    return kept;
  }
  std::mt19937_64 draw(seed ^ (std::uint64_t{epoch} << 32) ^ choice);
  for (std::size_t i = 0; i < count; ++i) {
    kept[i] = (draw() >> 63) != 0;
  }
  return kept;
}

std::size_t Count(const std::vector<bool>& kept) {
  std::size_t count = 0;
  for (const bool one : kept) {
    count += one ? 1 : 0;
  }
  return count;
}

int List(const std::string& log, std::size_t choices, std::uint64_t seed) {
  std::vector<LoggedRecord> records;
  if (!ReadLog(log.c_str(), records)) {
    std::fprintf(stderr, "crash_states: cannot read the log %s\n", log.c_str());
    return 1;
  }
  const Epochs epochs = Split(log, records);
  for (std::size_t e = epochs.first; e < epochs.writes.size(); ++e) {
    std::size_t returned = 0;
    for (const std::size_t at : epochs.returned_in) {
      returned += at <= e ? 1 : 0;
    }
    const std::size_t writes = epochs.writes[e].size();
    if (e == epochs.first || !epochs.writes[e - 1].empty()) {
      std::printf("%zu 0 %zu 0 %zu\n", e, returned, writes);
    }
    for (std::size_t c = 1; c <= choices && writes > 1; ++c) {
      const std::size_t kept = Count(Kept(seed, e, c, writes));
      if (kept != 0 && kept != writes) {
        std::printf("%zu %zu %zu %zu %zu\n", e, c, returned, kept, writes);
      }
    }
  }
  return 0;
}

// CopySparse copies `from` into the new file `to`, holes left as holes.
bool CopySparse(int from, int to) {
  struct stat info {};
  if (fstat(from, &info) != 0 || ftruncate(to, info.st_size) != 0) {
    return false;
  }
  off_t at = 0;
  while (at < info.st_size) {
    const off_t data = lseek(from, at, SEEK_DATA);
    if (data < 0) {
      return errno == ENXIO;  // nothing but a hole to the end
    }
    const off_t hole = lseek(from, data, SEEK_HOLE);
    off_t in = data;
    off_t out = data;
    while (in < hole) {
      const ssize_t copied =
          copy_file_range(from, &in, to, &out, static_cast<std::size_t>(hole - in), 0);
      if (copied <= 0) {
        return false;
      }
    }
    at = hole;
  }
  return true;
}

bool Apply(int log, int image, const LoggedRecord& logged) {
  const Record& record = logged.record;
  if (record.kind == Record::Kind::kZero) {
    return fallocate(image, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                     static_cast<off_t>(record.offset),
                     static_cast<off_t>(record.length)) == 0;
  }
  if (record.kind != Record::Kind::kWrite) {
    return true;
  }
  std::vector<char> bytes(record.length);
  return pread(log, bytes.data(), bytes.size(), static_cast<off_t>(logged.data_at)) ==
             static_cast<ssize_t>(bytes.size()) &&
         pwrite(image, bytes.data(), bytes.size(), static_cast<off_t>(record.offset)) ==
             static_cast<ssize_t>(bytes.size());
}

int Make(const char* base, const std::string& log, const std::string& epoch_text,
         std::size_t choice, std::uint64_t seed, const char* out) {
  std::vector<LoggedRecord> records;
  if (!ReadLog(log.c_str(), records)) {
    std::fprintf(stderr, "crash_states: cannot read the log %s\n", log.c_str());
    return 1;
  }
  const Epochs epochs = Split(log, records);
  const bool all = epoch_text == "all";
  const std::size_t epoch = all ? epochs.writes.size() : std::stoul(epoch_text);
  if (epoch > epochs.writes.size()) {
    std::fprintf(stderr, "crash_states: the log has %zu epochs\n", epochs.writes.size());
    return 2;
  }
  const int from = open(base, O_RDONLY | O_CLOEXEC);
  const int to = open(out, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const int logged = open(log.c_str(), O_RDONLY | O_CLOEXEC);
  bool made = from >= 0 && to >= 0 && logged >= 0 && CopySparse(from, to);
  for (std::size_t e = 0; made && e < epoch; ++e) {
    for (const std::size_t i : epochs.writes[e]) {
      made = made && Apply(logged, to, records[i]);
    }
  }
  if (made && !all) {
    const std::vector<std::size_t>& writes = epochs.writes[epoch];
    const std::vector<bool> kept = Kept(seed, epoch, choice, writes.size());
    for (std::size_t i = 0; i < writes.size(); ++i) {
      made = made && (!kept[i] || Apply(logged, to, records[writes[i]]));
    }
  }
  for (const int descriptor : {from, to, logged}) {
    if (descriptor >= 0) {
      close(descriptor);
    }
  }
  if (!made) {
    std::fprintf(stderr, "crash_states: cannot make %s: %s\n", out, std::strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace mirdcng::crash

int main(int argc, char** argv) {
  using mirdcng::crash::List;
  using mirdcng::crash::Make;
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "list" && argc == 5) {
    return List(argv[2], std::stoul(argv[3]), std::stoull(argv[4]));
  }
  if (command == "make" && argc == 8) {
    return Make(argv[2], argv[3], argv[4], std::stoul(argv[5]), std::stoull(argv[6]),
                argv[7]);
  }
  std::fprintf(stderr,
               "usage: %s list LOG CHOICES SEED\n"
               "       %s make BASE LOG EPOCH|all CHOICE SEED OUT\n",
               argv[0], argv[0]);
  return 2;
}
