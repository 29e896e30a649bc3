#include "tools/many/work_messages.h"

#include <cstddef>
#include <optional>

namespace mirdcng::tool {
namespace {

// Wire types: how the bytes after a field's key are to be read.
constexpr unsigned kVarint = 0;
constexpr unsigned kFixed64 = 1;
constexpr unsigned kDelimited = 2;
constexpr unsigned kFixed32 = 5;

// A request longer than this is taken for a broken stream, not allocated.
constexpr std::uint64_t kLongestRequest = std::uint64_t{1} << 30;

// Fields is a message's bytes, read from the front.
class Fields {
 public:
  explicit Fields(std::string_view bytes) : bytes_(bytes) {}

  bool AtEnd() const { return bytes_.empty(); }

  std::optional<std::uint64_t> Varint() {
    std::uint64_t value = 0;
    for (unsigned shift = 0; shift < 64 && !bytes_.empty(); shift += 7) {
      const auto byte = static_cast<unsigned char>(bytes_.front());
      bytes_.remove_prefix(1);
      value |= std::uint64_t{byte & 0x7fU} << shift;
      if ((byte & 0x80U) == 0) {
        return value;
      }
    }
    return std::nullopt;
  }

  std::optional<std::string_view> Bytes(std::uint64_t size) {
    if (size > bytes_.size()) {
      return std::nullopt;
    }
    const std::string_view taken = bytes_.substr(0, static_cast<std::size_t>(size));
    bytes_.remove_prefix(taken.size());
    return taken;
  }

  // Delimited reads a length, then that many bytes.
  std::optional<std::string_view> Delimited() {
    const std::optional<std::uint64_t> size = Varint();
    return size ? Bytes(*size) : std::nullopt;
  }

  // Skip passes over the value of a field of wire type `wire`.
  bool Skip(unsigned wire) {
    switch (wire) {
      case kVarint:
        return Varint().has_value();
      case kFixed64:
        return Bytes(8).has_value();
      case kFixed32:
        return Bytes(4).has_value();
      case kDelimited:
        return Delimited().has_value();
      default:
        return false;
    }
  }

 private:
  std::string_view bytes_;
};

// ReadField reads one field of a request into it. False when malformed.
bool ReadField(Fields& fields, WorkRequest& request) {
  const std::optional<std::uint64_t> key = fields.Varint();
  if (!key) {
    return false;
  }
  const auto wire = static_cast<unsigned>(*key & 7U);
  const std::uint64_t number = *key >> 3;
  if (number == 1 && wire == kDelimited) {
    const std::optional<std::string_view> argument = fields.Delimited();
    if (argument) {
      request.arguments.emplace_back(*argument);
    }
    return argument.has_value();
  }
  if (number == 3 && wire == kVarint) {
    const std::optional<std::uint64_t> id = fields.Varint();
    request.request_id = static_cast<std::int32_t>(id.value_or(0));
    return id.has_value();
  }
  return fields.Skip(wire);
}

void PutVarint(std::string& out, std::uint64_t value) {
  while (value >= 0x80U) {
    out += static_cast<char>((value & 0x7fU) | 0x80U);
    value >>= 7;
  }
  out += static_cast<char>(value);
}

// PutInt32 writes field `number` as protocol buffers write an int32: a
// negative value sign-extended to 64 bits.
void PutInt32(std::string& out, unsigned number, std::int32_t value) {
  if (value != 0) {
    PutVarint(out, number << 3 | kVarint);
    PutVarint(out, static_cast<std::uint64_t>(std::int64_t{value}));
  }
}

// ReadVarint reads a length from `in`, a byte at a time; `first` is set when
// a byte was read, and `read` says how the last read went.
std::optional<std::uint64_t> ReadVarint(platform::ReadableFile& in, bool& first,
                                        Outcome& read) {
  std::uint64_t value = 0;
  for (unsigned shift = 0; shift < 64; shift += 7) {
    std::uint8_t byte = 0;
    std::size_t got = 0;
    read = in.Read({&byte, 1}, got);
    if (got == 0) {
      return std::nullopt;
    }
    first = true;
    value |= std::uint64_t{byte & 0x7fU} << shift;
    if ((byte & 0x80U) == 0) {
      return value;
    }
  }
  return std::nullopt;
}

}  // namespace

bool DecodeWorkRequest(std::string_view message, WorkRequest& request) {
  request = WorkRequest{};
  Fields fields(message);
  while (!fields.AtEnd()) {
    if (!ReadField(fields, request)) {
      return false;
    }
  }
  return true;
}

RequestRead ReadWorkRequest(platform::ReadableFile& in, WorkRequest& request) {
  bool begun = false;
  Outcome read;
  const std::optional<std::uint64_t> size = ReadVarint(in, begun, read);
  if (!size) {
    return begun || !read.done() ? RequestRead::kMalformed : RequestRead::kEnd;
  }
  if (*size > kLongestRequest) {
    return RequestRead::kMalformed;
  }
  std::string message(static_cast<std::size_t>(*size), '\0');
  std::size_t got = 0;
  static_cast<void>(
      in.Read({reinterpret_cast<std::uint8_t*>(message.data()), message.size()}, got));
  if (got != message.size()) {  // the end, or a failed read, came first
    return RequestRead::kMalformed;
  }
  return DecodeWorkRequest(message, request) ? RequestRead::kRequest
                                             : RequestRead::kMalformed;
}

std::string DelimitedWorkResponse(const WorkResponse& response) {
  std::string message;
  PutInt32(message, 1, response.exit_code);
  if (!response.output.empty()) {
    PutVarint(message, 2U << 3 | kDelimited);
    PutVarint(message, response.output.size());
    message += response.output;
  }
  PutInt32(message, 3, response.request_id);
  std::string delimited;
  PutVarint(delimited, message.size());
  return delimited + message;
}

}  // namespace mirdcng::tool
