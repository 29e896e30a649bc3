#include "fileops/call_frame.h"

#include <cerrno>
#include <utility>

#include "fileops/naming_rule.h"
#include "mirdcng/result_codes.h"
#include "platform/files/readable_file.h"

namespace mirdcng {

Outcome OpenRefusal(const platform::ReadableFile& opened) {
  using Refusal = platform::ReadableFile::Refusal;
  switch (opened.refusal()) {
    case Refusal::kNotRegular:
      return {Cause::kSourceNotRegular, 0};
    case Refusal::kHeldForWriting:
      return {Cause::kSourceHeldForWriting, 0};
    case Refusal::kWritersUnasked:
      return {Cause::kSourceWritersUnasked, opened.error()};
    default:
      return {Cause::kSourceCannotOpen, opened.error() != 0 ? opened.error() : EIO};
  }
}

Outcome CheckSource(const std::string& path) {
  const platform::ReadableFile source = platform::CheckOpensForReading(path.c_str());
  return source.refusal() == platform::ReadableFile::Refusal::kNone ? Outcome{}
                                                                    : OpenRefusal(source);
}

bool RunFileCall(const char* src, const char* dst, const char* tag, int& err,
                 FileOperation operation) {
  if (src == nullptr || dst == nullptr) {
    err = ResultCodeOf(Cause::kNullArgument);
    return false;
  }
  // Written before the work: should an exception leave the call, the code
  // already says 0.
  err = ResultCodeOf(Cause::kDone);
  std::string source = ApplyNamingRule(src);
  std::string destination = ApplyNamingRule(dst);
  if (const Outcome checked = CheckSource(source); !checked.done()) {
    err = ResultCodeOf(checked.cause);
    return false;
  }
  CNGManager engine(tag != nullptr ? std::string(tag) : std::string());
  return (engine.*operation)(std::move(source), std::move(destination), err);
}

}  // namespace mirdcng
