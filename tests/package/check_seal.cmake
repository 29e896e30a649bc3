# A project that seals its files at build time through the installed package:
# the example under examples/seal, built with Ninja over 200 generated files
# in nested folders. Every file is sealed, a few decrypt back to their
# sources, a second build does nothing, after one source is changed exactly
# that one file is sealed again, and a clean build seals the same bytes. A
# newer command seals every file again. A source removed, one renamed and a
# folder renamed leave no output in the build folder or the install, which
# keeps the tree's folders, while a file of the user's in a folder emptied of
# outputs stays. A build for another system takes the command from the build
# machine's PATH, not the package's. Edge cases, with Ninja and Make: an empty
# file with no tag file and with an empty one (copied both ways), a build folder (and OUTPUT_DIR) inside the sources, a tag
# file whose path holds a `;` (and that path split by an untyped -D), a
# name the generator cannot carry, and files that begin with 0xDD.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

set(prefix ${WORK_DIR}/prefix)
set(example ${SOURCE_DIR}/examples/seal)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
set(assets ${WORK_DIR}/assets)
foreach(folder RANGE 9)
  foreach(file RANGE 19)
    string(REPEAT "asset ${folder}/${file}\n" ${file} content)
    file(WRITE ${assets}/folder${folder}/file${file}.txt "first line\n${content}")
  endforeach()
endforeach()

# sums(VARIABLE FOLDER): each file's name and hash below FOLDER, in order.
function(sums variable folder)
  file(GLOB_RECURSE files RELATIVE ${folder} ${folder}/*)
  list(SORT files)
  set(sums "")
  foreach(file IN LISTS files)
    file(SHA256 ${folder}/${file} sum)
    list(APPEND sums "${file}=${sum}")
  endforeach()
  set(${variable} "${sums}" PARENT_SCOPE)
endfunction()
# sealed(VARIABLE): the files the last build's output says it sealed.
macro(sealed variable)
  string(REGEX MATCHALL "Sealing [^\n]*" ${variable} "${out}")
  list(SORT ${variable})
endmacro()
# decrypts(SEALED SOURCE [TAG]): fails unless SEALED decrypts to SOURCE.
function(decrypts sealed source)
  set(tag "")
  if(ARGN)
    set(tag --tag "${ARGN}")
  endif()
  run(${prefix}/bin/mirdcng decrypt ${tag} --force -- ${sealed} ${WORK_DIR}/back.txt)
  file(READ ${WORK_DIR}/back.txt back)
  file(READ ${source} original)
  if(NOT back STREQUAL original)
    message(FATAL_ERROR "${sealed} does not decrypt to ${source}:\n${back}")
  endif()
endfunction()

file(STRINGS ${example}/tag.txt example_tag)
set(build ${WORK_DIR}/build)
set(configure ${CMAKE_COMMAND} -S ${example} -G Ninja -DCMAKE_PREFIX_PATH=${prefix}
              -DASSETS_DIR=${assets})
run(${configure} -B ${build})
run(${CMAKE_COMMAND} --build ${build})
sums(first ${build}/assets)
list(LENGTH first count)
if(NOT count EQUAL 200)
  message(FATAL_ERROR "the build sealed ${count} files, not 200")
endif()
foreach(file folder0/file0.txt folder4/file7.txt folder9/file19.txt)
  decrypts(${build}/assets/${file} ${assets}/${file} "${example_tag}")
endforeach()

run(${CMAKE_COMMAND} --build ${build})
if(NOT out MATCHES "no work to do")
  message(FATAL_ERROR "a build with nothing changed did work:\n${out}")
endif()
file(APPEND ${assets}/folder3/file5.txt "a line more\n")
run(${CMAKE_COMMAND} --build ${build})
sealed(sealed)
sums(second ${build}/assets)
set(changed "")
foreach(before after IN ZIP_LISTS first second)
  if(NOT before STREQUAL after)
    list(APPEND changed ${after})
  endif()
endforeach()
if(NOT sealed STREQUAL "Sealing folder3/file5.txt" OR NOT changed MATCHES "^folder3/file5.txt=")
  message(FATAL_ERROR "changing one source sealed ${sealed} and changed ${changed}")
endif()
run(${configure} -B ${WORK_DIR}/again)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/again)
sums(again ${WORK_DIR}/again/assets)
if(NOT again STREQUAL second)
  message(FATAL_ERROR "two clean builds sealed different bytes:\n${second}\n${again}")
endif()

# Gone and renamed sources take their outputs with them at the next build;
# the install has the tree as it is now.
file(REMOVE ${assets}/folder9/file19.txt)
file(RENAME ${assets}/folder8/file1.txt ${assets}/folder8/renamed.txt)
file(MAKE_DIRECTORY ${assets}/moved)
file(RENAME ${assets}/folder6 ${assets}/moved/folder6)
file(RENAME ${assets}/folder7 ${assets}/moved/folder7)
file(WRITE ${build}/assets/folder6/user.txt "the user's own\n")
run(${CMAKE_COMMAND} --build ${build})
sealed(sealed)
if(NOT sealed MATCHES "Sealing folder8/renamed.txt" OR NOT sealed MATCHES "moved/folder7/file0")
  message(FATAL_ERROR "the renamed sources were not sealed: ${sealed}")
endif()
run(${CMAKE_COMMAND} --install ${build} --prefix ${WORK_DIR}/app)
file(GLOB_RECURSE built RELATIVE ${build}/assets ${build}/assets/*)
file(GLOB_RECURSE installed RELATIVE ${WORK_DIR}/app/share/mirdcng_seal_example
     ${WORK_DIR}/app/share/mirdcng_seal_example/*)
file(GLOB_RECURSE expected RELATIVE ${assets} ${assets}/*)
foreach(list built installed expected)
  list(SORT ${list})
endforeach()
list(REMOVE_ITEM built folder6/user.txt)
if(NOT built STREQUAL expected OR NOT installed STREQUAL expected
   OR NOT EXISTS ${build}/assets/folder6/user.txt OR EXISTS ${build}/assets/folder7)
  message(FATAL_ERROR "the sources are\n  ${expected}\nthe build folder holds\n  ${built}\n"
                      "the install holds\n  ${installed}")
endif()

# Cross-compiled: the package's command is for the target system; the one
# on the build machine's PATH seals.
file(MAKE_DIRECTORY ${WORK_DIR}/path)
file(CREATE_LINK ${prefix}/bin/mirdcng ${WORK_DIR}/path/mirdcng SYMBOLIC)
set(cross ${WORK_DIR}/cross)
run(${CMAKE_COMMAND} -E env "PATH=${WORK_DIR}/path:$ENV{PATH}"
    ${CMAKE_COMMAND} -S ${example} -B ${cross} -G Ninja -DCMAKE_SYSTEM_NAME=Windows
    -DCMAKE_PREFIX_PATH=${prefix} -DASSETS_DIR=${assets})
file(STRINGS ${cross}/CMakeCache.txt command REGEX "^MIRDCNG_COMMAND:")
if(NOT command STREQUAL "MIRDCNG_COMMAND:FILEPATH=${WORK_DIR}/path/mirdcng")
  message(FATAL_ERROR "the cross build seals with ${command}")
endif()
run(${CMAKE_COMMAND} --build ${cross})

# Stamps `path` two seconds ahead of now: on a file system whose clock ticks
# coarsely, a plain touch in the same tick as a build's last output would
# leave the file no newer than that output.
function(touch_newer path)
  string(TIMESTAMP now "%s" UTC)
  math(EXPR later "${now} + 2")
  execute_process(COMMAND touch -d @${later} "${path}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot stamp ${path}")
  endif()
endfunction()

# A newer command seals every file again, whether it is the package's
# imported one or MIRDCNG_COMMAND (here a link to it).
touch_newer(${prefix}/bin/mirdcng)
foreach(folder ${build} ${cross})
  run(${CMAKE_COMMAND} --build ${folder})
  sealed(sealed)
  list(LENGTH sealed count)
  if(NOT count EQUAL 199)
    message(FATAL_ERROR "a newer command sealed ${count} files in ${folder}, not 199")
  endif()
endforeach()

# Edge cases. A folder of sources that holds the build folder (and so the
# outputs) is globbed again at each build: the outputs are passed over.
set(edge ${WORK_DIR}/edge)
file(WRITE ${edge}/empty.txt "")
file(WRITE "${edge}/a folder/dollar$ and 'quotes'.txt" "odd names\n")
set(inside ${edge}/build)
run(${configure} -B ${inside} -DASSETS_DIR=${edge} -DTAG_FILE=)
foreach(round 1 2)
  run(${CMAKE_COMMAND} --build ${inside})
endforeach()
if(NOT out MATCHES "no work to do")
  message(FATAL_ERROR "the second build of a folder holding its build did work:\n${out}")
endif()
file(SIZE ${inside}/assets/empty.txt size)
decrypts("${inside}/assets/a folder/dollar$ and 'quotes'.txt"
         "${edge}/a folder/dollar$ and 'quotes'.txt")
if(NOT size EQUAL 0 OR EXISTS ${inside}/assets/build)
  message(FATAL_ERROR "the empty file was sealed into ${size} bytes, or the build folder sealed")
endif()
file(REMOVE_RECURSE ${inside})
# An empty TAG_FILE is no tag as well: the empty file is copied as it is,
# the other sealed with no tag.
file(WRITE ${WORK_DIR}/empty-tag.txt "")
run(${configure} -B ${WORK_DIR}/empty-tag -DASSETS_DIR=${edge} -DTAG_FILE=${WORK_DIR}/empty-tag.txt)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/empty-tag)
file(SIZE ${WORK_DIR}/empty-tag/assets/empty.txt size)
if(NOT size EQUAL 0)
  message(FATAL_ERROR "under an empty TAG_FILE the empty file became ${size} bytes")
endif()
decrypts("${WORK_DIR}/empty-tag/assets/a folder/dollar$ and 'quotes'.txt"
         "${edge}/a folder/dollar$ and 'quotes'.txt")
# A tag file's path with a `;`, under Make; a newer tag seals every file again.
set(tag_file "${WORK_DIR}/tag;folder/tag.txt")
file(WRITE "${tag_file}" "edge tag\n")
# Given untyped with -D, that path arrives split at the `;`: refused by name.
execute_process(COMMAND ${configure} -B ${WORK_DIR}/split "-DTAG_FILE=${tag_file}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
string(REGEX REPLACE "[ \n]+" " " flat "${out}")
if(status EQUAL 0 OR NOT flat MATCHES "TAG_FILE '.*tag;.*folder/tag.txt' does not exist")
  message(FATAL_ERROR "a split tag file's path was not refused by name:\n${out}")
endif()
file(WRITE ${WORK_DIR}/cache.cmake "set(TAG_FILE [[${tag_file}]] CACHE FILEPATH \"\")")
set(make ${WORK_DIR}/make)
run(${CMAKE_COMMAND} -C ${WORK_DIR}/cache.cmake -S ${example} -B ${make} -G "Unix Makefiles"
    -DCMAKE_PREFIX_PATH=${prefix} -DASSETS_DIR=${edge})
run(${CMAKE_COMMAND} --build ${make})
decrypts("${make}/assets/a folder/dollar$ and 'quotes'.txt"
         "${edge}/a folder/dollar$ and 'quotes'.txt" "edge tag")
touch_newer("${tag_file}")
run(${CMAKE_COMMAND} --build ${make})
sealed(sealed)
list(LENGTH sealed count)
if(NOT count EQUAL 2)
  message(FATAL_ERROR "a newer tag file sealed ${sealed}")
endif()
# A name Make cannot carry is refused when the project is configured, named;
# so is one with `;`, which reaches the function split by the glob's list.
foreach(name "colon:name.txt" "semi@colon.txt")
  string(REPLACE "@" ";" name "${name}")
  file(REMOVE ${edge}/colon:name.txt)
  file(WRITE "${edge}/${name}" "")
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${make} RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  # CMake wraps its messages by their width, which depends on the path.
  string(REGEX REPLACE "[ \n]+" " " flat "${out}")
  if(status EQUAL 0 OR NOT flat MATCHES "/${name}' cannot be")
    message(FATAL_ERROR "the name ${name} was not refused by name:\n${out}")
  endif()
endforeach()
# A file that begins with 0xDD but is no container that decrypts (an image's
# data, say; here a container cut short) is sealed as any other; a source
# that decrypts fails the build, naming it and SEAL_ENCRYPTED, which then
# seals it as it is, a seal on a seal.
set(marked ${WORK_DIR}/marked)
file(WRITE ${marked}/CMakeLists.txt [=[
cmake_minimum_required(VERSION 3.25)
project(marked LANGUAGES NONE)
find_package(mirdcng 1 REQUIRED)
file(GLOB assets "${CMAKE_CURRENT_SOURCE_DIR}/assets/*")
mirdcng_seal(TARGET sealed FILES ${assets} BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}/assets"
             OUTPUT_DIR "${CMAKE_CURRENT_BINARY_DIR}/out" ${FORCE})
]=])
file(MAKE_DIRECTORY ${marked}/assets)
run(${prefix}/bin/mirdcng encrypt -- ${example}/tag.txt ${marked}/assets/sealed.bin)
execute_process(COMMAND head -c 30 ${marked}/assets/sealed.bin
                OUTPUT_FILE ${marked}/assets/cut.bin COMMAND_ERROR_IS_FATAL ANY)
set(configure_marked ${CMAKE_COMMAND} -S ${marked} -B ${marked}/build -G Ninja
                     -DCMAKE_PREFIX_PATH=${prefix})
run(${configure_marked})
execute_process(COMMAND ${CMAKE_COMMAND} --build ${marked}/build -- -k 0
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(status EQUAL 0 OR NOT out MATCHES "sealed.bin': it is an encrypted file that decrypts "
   OR NOT out MATCHES "SEAL_ENCRYPTED in mirdcng_seal")
  message(FATAL_ERROR "a sealed source did not fail the build by name:\n${out}")
endif()
decrypts(${marked}/build/out/cut.bin ${marked}/assets/cut.bin)
run(${configure_marked} -DFORCE=SEAL_ENCRYPTED)
run(${CMAKE_COMMAND} --build ${marked}/build)
decrypts(${marked}/build/out/sealed.bin ${marked}/assets/sealed.bin)
message(STATUS "mirdcng_seal sealed 200 files, then the one changed alone and the tree as it is")
