#include "tools/io/replacing.h"

#include <filesystem>
#include <system_error>

#include "tools/io/messages.h"
#include "tools/io/native_path.h"

namespace mirdcng::tool {

lib::InPlacePolicy InPlacePolicyOf(const Arguments& arguments,
                                   lib::DestinationReport& report) {
  return {arguments.in_place_write, &report};
}

bool InPlaceRefused(const Arguments& arguments, const lib::DestinationReport& report) {
  return report.needed && report.folder && !arguments.in_place_write;
}

std::string InPlaceRefusal(const lib::DestinationReport& report) {
  return "its folder takes no new file (" + SystemReason(report.why) +
         "); --in-place-write writes over it in place instead, which a crash part way "
         "leaves part old, part new";
}

std::string InPlaceNote(const lib::DestinationReport& report) {
  if (!report.written) {
    return "";
  }
  return report.folder
             ? ", written over in place and synced: its folder takes no new file"
             : ", written over in place and synced: it cannot be renamed over";
}

std::vector<std::string> UncarriedWarnings(const lib::DestinationReport& report,
                                           const std::string& shown) {
  std::vector<std::string> warnings;
  for (const lib::Uncarried& lost : report.uncarried) {
    if (lost.of_source) {
      warnings.push_back(shown + " did not take its source's ACL (" +
                         SystemReason(lost.error) +
                         "): its group may read it no more than the ACL let the source's "
                         "group, and the users and groups the ACL named may not read it");
      continue;
    }
    warnings.push_back(shown + " did not keep the extended attribute " +
                       Quoted(lost.name) +
                       " of the file it replaced: " + SystemReason(lost.error));
  }
  return warnings;
}

std::string LinkRefusal(const Arguments& arguments, const std::string& path,
                        const std::string& shown) {
  std::error_code error;
  const std::uintmax_t links = std::filesystem::hard_link_count(PathOf(path), error);
  if (arguments.force || error || links < 2) {
    return "";
  }
  return shown + " has " + std::to_string(links) +
         " links; --force replaces it, and the other names keep the old content";
}

}  // namespace mirdcng::tool
