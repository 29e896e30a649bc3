# mirdcng_layer(TARGET BELOW...): one of the library's layers (engine,
# fileops, pipe, exports) as an object library of its own, which links only
# the layers BELOW it (docs/architecture.md). Its functions each get a
# section of their own, so that a relink of the shared library with
# --gc-sections can show that it carries nothing no host reaches
# (scripts/check-structure.py).
function(mirdcng_layer target)
  target_compile_definitions(${target} PUBLIC MIRDCNG_COMPILE_LIBRARY)
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)
  if(NOT MSVC)
    target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
  endif()
  target_link_libraries(${target} PUBLIC ${ARGN} PRIVATE mirdcng_warnings)
endfunction()

# An include that reaches up or across the layers fails the build: the
# structure's check runs on the includes of every build of this project (a
# project that builds mirdcng as a part of itself may lack Python).
find_package(Python3 COMPONENTS Interpreter)
if(NOT MIRDCNG_MASTER_PROJECT AND NOT Python3_Interpreter_FOUND)
  return()
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_target(mirdcng_layering ALL
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/check-structure.py --only includes
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "Checking that each layer includes only those below it"
  VERBATIM)
