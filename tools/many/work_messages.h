// Bazel's persistent-worker messages, WorkRequest and WorkResponse of its
// worker_protocol.proto, in protocol buffers' wire format, each preceded by
// its length as a varint, as Bazel writes and reads them on the worker's
// standard input and output. Only the fields the command uses are kept;
// every other field of a request is passed over, whatever its number.
#ifndef MIRDCNG_TOOLS_MANY_WORK_MESSAGES_H_
#define MIRDCNG_TOOLS_MANY_WORK_MESSAGES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/readable_file.h"

namespace mirdcng::tool {

// WorkRequest: the command line of one action (field 1, Bazel's expansion of
// the action's argument file) and its id (field 3; 0 from Bazel but to a
// multiplex worker).
struct WorkRequest {
  std::vector<std::string> arguments;
  std::int32_t request_id = 0;
};

// WorkResponse: the action's exit status (field 1), what it said (field 2),
// and the request's id (field 3).
struct WorkResponse {
  std::int32_t exit_code = 0;
  std::string output;
  std::int32_t request_id = 0;
};

// What reading the next request came to: a request, the end of the stream
// before its first byte, or bytes that are no request (a message cut short,
// a field of a wire type protocol buffers do not have).
enum class RequestRead { kRequest, kEnd, kMalformed };

// DecodeWorkRequest reads `message` (without its length) into `request`.
// False when it is malformed.
bool DecodeWorkRequest(std::string_view message, WorkRequest& request);

// ReadWorkRequest reads the next request from `in`: its length, then the
// message itself, and not a byte more, so that nothing waits for bytes that
// Bazel sends only once this request is answered.
RequestRead ReadWorkRequest(platform::ReadableFile& in, WorkRequest& request);

// DelimitedWorkResponse is `response` as it goes to Bazel, its length first.
// A field that has its default value is left out, as protocol buffers do.
std::string DelimitedWorkResponse(const WorkResponse& response);

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_MANY_WORK_MESSAGES_H_
