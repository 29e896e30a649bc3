# The Windows build's package, made with `cpack` in its build folder: a zip of
# the DLLs, the command, the headers, the import libraries and the CMake
# package. Debian packages come from debian/ with dpkg-buildpackage, the one
# way to make them; cpack has no configuration for the Linux build.
if(NOT WIN32)
  return()
endif()
set(CPACK_PACKAGE_NAME mirdcng)
set(CPACK_PACKAGE_VENDOR "mirdcng developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME mirdcng-${PROJECT_VERSION}-windows-x86_64)
include(CPack)
