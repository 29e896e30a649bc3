// UnderWine says whether this process runs under Wine, whose bcrypt departs
// from Windows' own in ways tests/platform/cng_conformance_test.cc lists: the
// Windows build's tests run under Wine, and the same programs on Windows
// itself, so a check that only Windows' bcrypt passes is let off at run time.
#ifndef MIRDCNG_TESTS_SUPPORT_UNDER_WINE_H_
#define MIRDCNG_TESTS_SUPPORT_UNDER_WINE_H_

#include "platform/cng/cng.h"

namespace mirdcng::testing {

inline bool UnderWine() {
#if defined(_WIN32)
  // Wine's ntdll exports wine_get_version; Windows' never does.
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace mirdcng::testing

#endif  // MIRDCNG_TESTS_SUPPORT_UNDER_WINE_H_
