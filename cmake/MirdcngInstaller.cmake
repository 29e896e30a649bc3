# The Windows build's Windows Installer package: the command, both DLLs and
# the documents, installed per machine under Program Files with the command's
# folder on the system PATH. wixl (Debian's wixl) makes it from
# packaging/windows/mirdcng.wxs, and msibuild (msitools) adds the PATH entry.
# Host developers take the zip instead (cmake/MirdcngPackaging.cmake).
if(NOT WIN32 OR NOT TARGET mirdcng_tool)
  return()
endif()
option(MIRDCNG_BUILD_MSI
       "Build the Windows Installer package (needs wixl, and msibuild from msitools)"
       ${MIRDCNG_MASTER_PROJECT})
if(NOT MIRDCNG_BUILD_MSI)
  return()
endif()
find_program(MIRDCNG_WIXL wixl REQUIRED)
find_program(MIRDCNG_MSIBUILD msibuild REQUIRED)

# Windows finds the installed version of the product by its upgrade code, to
# replace it with a newer one: it is the same for every version, for good.
set(MIRDCNG_MSI_UPGRADE_CODE A454DBDB-E8E2-458F-A346-2C9ACD5A8FDF)

# mirdcng_add_msi(TARGET OUTPUT VERSION [ALL]): TARGET makes OUTPUT, the
# package of this build's files under the product version VERSION.
function(mirdcng_add_msi target output version)
  set(packaging ${PROJECT_SOURCE_DIR}/packaging/windows)
  set(documents ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/NOTICE
                ${PROJECT_SOURCE_DIR}/README.md)
  set(binaries $<TARGET_FILE:mirdcng_tool> $<TARGET_FILE:mirdcng> $<TARGET_FILE:mirdutils>)
  list(JOIN documents "|" document_list)
  list(JOIN binaries "|" binary_list)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DWIXL=${MIRDCNG_WIXL} -DMSIBUILD=${MIRDCNG_MSIBUILD}
            -DVERSION=${version} -DUPGRADE_CODE=${MIRDCNG_MSI_UPGRADE_CODE}
            "-DBINARIES=${binary_list}" "-DDOCUMENTS=${document_list}"
            -DSTAGE_DIR=${CMAKE_CURRENT_BINARY_DIR}/${target}
            -DOUTPUT=${output} -P ${packaging}/make_msi.cmake
    DEPENDS ${packaging}/mirdcng.wxs ${packaging}/Environment.idt ${packaging}/make_msi.cmake
            mirdcng_tool mirdcng mirdutils ${documents}
    COMMENT "Making ${output}" VERBATIM)
  add_custom_target(${target} ${ARGN} DEPENDS ${output})
endfunction()

set(MIRDCNG_MSI ${PROJECT_BINARY_DIR}/mirdcng-${PROJECT_VERSION}-windows-x86_64.msi)
mirdcng_add_msi(mirdcng_msi ${MIRDCNG_MSI} ${PROJECT_VERSION} ALL)
