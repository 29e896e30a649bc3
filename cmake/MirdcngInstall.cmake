# Installation: the two shared libraries, their public headers, the command,
# a CMake package and a pkg-config file, so that a host finds it all with
#   find_package(mirdcng) ... target_link_libraries(host PRIVATE mirdcng::mirdcng)
# or with `pkg-config --cflags --libs mirdcng`; and a project seals its files
# at build time with the package's mirdcng_seal() and the command it exports. OpenSSL stays the Linux
# library's private dependency: hosts never see it.
#
# Every file belongs to one component, which the Debian packages (debian/)
# follow:
#   runtime      the shared libraries                    libmirdcng1, libmirdutils1
#   development  headers, CMake package, .pc, .so links  libmirdcng-dev
#   command      the command and what goes with it       mirdcng
#   doc          LICENSE, NOTICE and README in the install's doc folder
# Folders come from GNUInstallDirs (included by the top-level file): a build
# configured for /usr on Debian gets its multiarch library folder.
include(CMakePackageConfigHelpers)

install(TARGETS mirdcng mirdutils EXPORT mirdcngTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
          NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
# The public headers, in the folders they have in the source tree. The pipe
# library's adoption extension (mirdutils/adopt.h) is between the two
# libraries of this project alone: hosts never call it, so it is not installed.
install(DIRECTORY include/mirdcng include/mirdutils
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development
        PATTERN adopt.h EXCLUDE)
install(FILES LICENSE NOTICE README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT doc)

# A library folder the dynamic loader searches anyway (a distribution's build,
# configured for /usr) needs no run path, and a package must not carry one.
# Anywhere else, the libraries find each other and the command finds them
# wherever the install is put, moved later included.
list(FIND CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES "${CMAKE_INSTALL_FULL_LIBDIR}" _mirdcng_system_libdir)
if(_mirdcng_system_libdir EQUAL -1)
  set(_mirdcng_relocatable ON)
else()
  set(_mirdcng_relocatable OFF)
endif()
if(NOT WIN32 AND NOT APPLE AND _mirdcng_relocatable)
  set_target_properties(mirdcng PROPERTIES INSTALL_RPATH "$ORIGIN")
  if(TARGET mirdcng_tool)
    file(RELATIVE_PATH _mirdcng_bin_to_lib
         ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
    set_target_properties(mirdcng_tool PROPERTIES INSTALL_RPATH "$ORIGIN/${_mirdcng_bin_to_lib}")
  endif()
endif()

# The CMake package is in two folders. The library's, with its targets, is in
# the library folder (multiarch on Debian: there a project finds it once a
# language is enabled). The command's, with mirdcng::command and
# mirdcng_seal(), is a package of its own in share/, where find_package looks
# in every project, one with no language (an asset-only project) included;
# the library's package includes what is there.
set(_mirdcng_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/mirdcng)
set(MIRDCNG_COMMAND_PACKAGE_DIR ${CMAKE_INSTALL_DATADIR}/cmake/mirdcng)
install(EXPORT mirdcngTargets NAMESPACE mirdcng:: DESTINATION ${_mirdcng_package_dir}
        COMPONENT development)
configure_package_config_file(cmake/mirdcngConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/mirdcngConfig.cmake
  INSTALL_DESTINATION ${_mirdcng_package_dir} PATH_VARS MIRDCNG_COMMAND_PACKAGE_DIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/mirdcngConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/mirdcngConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/mirdcngConfigVersion.cmake
        DESTINATION ${_mirdcng_package_dir} COMPONENT development)
# The command's package holds no binary: any machine's projects may use it.
configure_package_config_file(cmake/mirdcngCommandConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/command/mirdcngConfig.cmake
  INSTALL_DESTINATION ${MIRDCNG_COMMAND_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/command/mirdcngConfigVersion.cmake
  COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/command/mirdcngConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/command/mirdcngConfigVersion.cmake
              cmake/mirdcngSeal.cmake cmake/mirdcngSealFile.cmake
        DESTINATION ${MIRDCNG_COMMAND_PACKAGE_DIR} COMPONENT command)
if(TARGET mirdcng_tool)
  install(EXPORT mirdcngCommandTargets NAMESPACE mirdcng::
          DESTINATION ${MIRDCNG_COMMAND_PACKAGE_DIR} COMPONENT command)
endif()

# pkg-config: an install elsewhere finds its prefix from the .pc file's own
# folder, so that the file holds wherever the install is put or moved. One in
# the system's folders (a distribution's, which is not moved) names them as
# they are, so that pkg-config knows them for the system's and prints no
# path of the prefix's the compiler searches anyway. Folders given as
# absolute paths stay as they are.
if(NOT WIN32)
  set(_mirdcng_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  if(IS_ABSOLUTE "${_mirdcng_pc_dir}" OR NOT _mirdcng_relocatable)
    set(MIRDCNG_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  else()
    string(REGEX REPLACE "[^/]+" ".." _mirdcng_pc_up "${_mirdcng_pc_dir}")
    set(MIRDCNG_PC_PREFIX "\${pcfiledir}/${_mirdcng_pc_up}")
  endif()
  foreach(_mirdcng_dir LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${_mirdcng_dir}}")
      set(MIRDCNG_PC_${_mirdcng_dir} "${CMAKE_INSTALL_${_mirdcng_dir}}")
    else()
      set(MIRDCNG_PC_${_mirdcng_dir} "\${prefix}/${CMAKE_INSTALL_${_mirdcng_dir}}")
    endif()
  endforeach()
  configure_file(cmake/mirdcng.pc.in ${CMAKE_CURRENT_BINARY_DIR}/mirdcng.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/mirdcng.pc DESTINATION ${_mirdcng_pc_dir}
          COMPONENT development)
endif()
