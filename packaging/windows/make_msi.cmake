# Makes the Windows Installer package of mirdcng.wxs: copies the binaries into
# bin/ and the documents into doc/ of STAGE_DIR, runs wixl over the WiX source
# there, and adds the Environment table (the PATH entry) with msibuild.
#
#   cmake -DWIXL=... -DMSIBUILD=... -DVERSION=1.2.3 -DUPGRADE_CODE=GUID
#         -DBINARIES=a|b|c -DDOCUMENTS=a|b|c
#         -DSTAGE_DIR=... -DOUTPUT=....msi -P make_msi.cmake
#
# The product code is derived from the upgrade code and the version: every
# build of one version has the same, every version its own. wixl itself draws
# the package code and the summary's times afresh on each run; with
# SOURCE_DATE_EPOCH set, the files carry its time in the cabinet, so the
# tables and the cabinet are the same from one build to the next.
cmake_minimum_required(VERSION 3.25)
foreach(variable WIXL MSIBUILD VERSION UPGRADE_CODE BINARIES DOCUMENTS STAGE_DIR OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "make_msi.cmake: ${variable} is not given")
  endif()
endforeach()

file(REMOVE_RECURSE ${STAGE_DIR})
string(REPLACE "|" ";" binaries "${BINARIES}")
string(REPLACE "|" ";" documents "${DOCUMENTS}")
file(COPY ${binaries} DESTINATION ${STAGE_DIR}/bin)
file(COPY ${documents} DESTINATION ${STAGE_DIR}/doc)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  file(GLOB_RECURSE staged ${STAGE_DIR}/*)
  execute_process(COMMAND touch -d @$ENV{SOURCE_DATE_EPOCH} ${staged} COMMAND_ERROR_IS_FATAL ANY)
endif()

string(UUID product_code NAMESPACE ${UPGRADE_CODE} NAME "mirdcng ${VERSION}" TYPE SHA1 UPPER)
# wixl finds each File's Source relative to the folder it runs in (it takes no
# absolute one), and msibuild an .idt file relative to its own.
set(partial ${OUTPUT}.part)
file(REMOVE ${partial})
execute_process(
  COMMAND ${WIXL} --arch x64 -D Version=${VERSION} -D ProductCode=${product_code}
          -D UpgradeCode=${UPGRADE_CODE}
          -o ${partial} ${CMAKE_CURRENT_LIST_DIR}/mirdcng.wxs
  WORKING_DIRECTORY ${STAGE_DIR} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
# wixl passes over an attribute it does not know with a warning, and goes on.
if(NOT status EQUAL 0 OR NOT EXISTS ${partial} OR out MATCHES "WARNING|CRITICAL")
  message(FATAL_ERROR "wixl failed (${status}):\n${out}")
endif()
execute_process(COMMAND ${MSIBUILD} ${partial} -i Environment.idt
                WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR} RESULT_VARIABLE status
                OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "msibuild failed (${status}):\n${out}")
endif()
file(RENAME ${partial} ${OUTPUT})
