/*
 * Turns the library's destination report into the command's choices and words: whether a write was
 * refused for want of --in-place-write, the note -v adds when a file was written in place, a
 * warning for each thing the result could not carry over, and the refusal of a file with other
 * names.
 */
#include "tools/io/replacing.h"

#include <filesystem>
#include <system_error>

#include "tools/io/messages.h"
#include "tools/io/native_path.h"

namespace mirdcng::tool {

lib::InPlacePolicy InPlacePolicyOf(const Arguments& arguments,
                                   lib::DestinationReport& report) {
  // The policy keeps the address of `report`, so the report must outlive the call the policy is
  // given to.
  return {arguments.in_place_write, &report};
}

bool InPlaceRefused(const Arguments& arguments, const lib::DestinationReport& report) {
  // Counts only a destination that needed an in-place write because its folder takes no new file.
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

namespace {

// Bits is `mode` as ls shows the permissions, with its number: "0640 (rw-r-----)".
std::string Bits(unsigned mode) {
  std::string shown = "rwxrwxrwx";
  for (int bit = 0; bit < 9; ++bit) {
    // Bit 0 tests 0400 (owner read) and bit 8 tests 0001 (others execute), the string's places
    // from left to right.
    if ((mode & (0400u >> bit)) == 0) {
      shown[static_cast<std::size_t>(bit)] = '-';
    }
  }
  std::string number = "0000";  // four octal digits, as chmod takes them
  // Digits fill from the right, three bits each: 0640 gives 0, then 4, then 6, then 0, so "0640";
  // bits above 07777 are dropped.
  for (unsigned bits = mode & 07777, at = 4; at-- > 0; bits >>= 3) {
    number[at] = static_cast<char>('0' + (bits & 7));
  }
  return number + " (" + shown + ")";
}

}  // namespace

std::vector<std::string> UncarriedWarnings(const lib::DestinationReport& report,
                                           const std::string& shown) {
  using What = platform::Uncarried::What;
  std::vector<std::string> warnings;
  for (const platform::Uncarried& lost : report.uncarried) {
    switch (lost.what) {
      case What::kSourceAcl:
        warnings.push_back(shown + " did not take its source's ACL (" +
                           SystemReason(lost.error) + "): it has no ACL and mode " +
                           Bits(lost.mode) +
                           ", which let no one read it whom the ACL denied");
        break;
      case What::kSourceGroup:
        warnings.push_back(shown + " did not take its source's group (" +
                           SystemReason(lost.error) +
                           "): its group may not read it, as others may not");
        break;
      case What::kAttribute:
        warnings.push_back(shown + " did not keep the extended attribute " +
                           Quoted(lost.name) +
                           " of the file it replaced: " + SystemReason(lost.error));
        break;
    }
  }
  return warnings;
}

std::string LinkRefusal(const Arguments& arguments, const std::string& path,
                        const std::string& shown) {
  std::error_code error;
  const std::uintmax_t links =
      std::filesystem::hard_link_count(SystemPathOf(path), error);
  // When the link count cannot be read, no refusal is given and the file is replaced as if it had
  // one name.
  return error ? "" : LinkRefusal(arguments, links, shown);
}

std::string LinkRefusal(const Arguments& arguments, std::uint64_t links,
                        const std::string& shown) {
  // --force, or a single name, lets the file be replaced.
  if (arguments.force || links < 2) {
    return "";
  }
  return shown + " has " + std::to_string(links) +
         " links; --force replaces it, and the other names keep the old content";
}

}  // namespace mirdcng::tool
