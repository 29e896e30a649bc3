/*
 * Refuses null paths, applies the naming rule to both, checks that the source opens before any
 * engine exists, then runs the chosen operation on a freshly built engine.
 */
#include "fileops/call_frame.h"

#include <utility>

#include "fileops/naming_rule.h"
#include "mirdcng/result_codes.h"
#include "platform/files/readable_file.h"

namespace mirdcng {

Outcome CheckSource(const std::string& path) {
  return platform::CheckOpensForReading(path.c_str());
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
  // A source that fails the check writes its cause's result code and never reaches the engine.
  if (const Outcome checked = CheckSource(source); !checked.done()) {
    err = ResultCodeOf(checked.cause);
    return false;
  }
  CNGManager engine(tag != nullptr ? std::string(tag) : std::string());
  // The operation may overwrite err; otherwise the 0 written above stands.
  return (engine.*operation)(std::move(source), std::move(destination), err);
}

}  // namespace mirdcng
