# Installs the build in BUILD_DIR into a scratch prefix, other than the one it
# was configured for, and builds hosts against it (consumer.cmake); then moves
# the install to another folder and builds them again: nothing in it may name
# the folder it was installed in. The public headers are checked there too.
# An install of the libraries' components alone (libmirdcng-dev without
# mirdcng) says which package or component brings the command to a project
# that asks for it or calls mirdcng_seal().
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/consumer.cmake)

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/one)
build_consumers(${WORK_DIR}/one ${WORK_DIR}/from_one)
run(${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/headers -B ${WORK_DIR}/headers -G Ninja
    -DCMAKE_PREFIX_PATH=${WORK_DIR}/one -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/headers)

file(RENAME ${WORK_DIR}/one ${WORK_DIR}/two)
build_consumers(${WORK_DIR}/two ${WORK_DIR}/from_two)
run(${WORK_DIR}/two/bin/mirdcng --version)
foreach(file LICENSE NOTICE)
  if(NOT EXISTS ${WORK_DIR}/two/share/doc/mirdcng/${file})
    message(FATAL_ERROR "the install lacks share/doc/mirdcng/${file}")
  endif()
endforeach()

foreach(component runtime development)
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/libraries
      --component ${component})
endforeach()
file(WRITE ${WORK_DIR}/no_command/CMakeLists.txt [=[
cmake_minimum_required(VERSION 3.25)
project(no_command LANGUAGES CXX)
if(ASK)
  find_package(mirdcng 1 REQUIRED COMPONENTS command)
else()
  find_package(mirdcng 1 REQUIRED)
  mirdcng_seal(TARGET sealed FILES a.txt OUTPUT_DIR out)
endif()
]=])
foreach(ask ON OFF)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK_DIR}/no_command
                          -B ${WORK_DIR}/no_command/build-${ask} -G Ninja -DASK=${ask}
                          -DCMAKE_PREFIX_PATH=${WORK_DIR}/libraries
                          -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX REPLACE "[ \n]+" " " said "${out}")
  if(status EQUAL 0 OR NOT said MATCHES "Debian package mirdcng, or with the install component `command`")
    message(FATAL_ERROR "without the command (ASK=${ask}), a project is not told where it is:\n${out}")
  endif()
endforeach()
message(STATUS "installs at two prefixes serve hosts through find_package and pkg-config")
