# mirdcng_seal: files sealed at build time by the mirdcng command.
#
#   mirdcng_seal(TARGET name FILES file... [BASE_DIR dir] [OUTPUT_DIR dir]
#                [TAG_FILE file] [RANDOM_IV] [SEAL_ENCRYPTED] [OUTPUTS variable])
#
# Adds one build rule for each file, which seals it (`mirdcng encrypt`) into
# OUTPUT_DIR at its place below BASE_DIR, and the target `name`, built by
# default, that depends on them all. A file is sealed again only when it, the
# tag file or the command has changed, and Ninja and Make seal files in
# parallel as they do any other rules. The outputs keep their names, so that
# a program finds its files where it did; each output is replaced whole (a
# temporary renamed over it), never left half written, and is as new as its
# sealing. With no tag (no TAG_FILE, or an empty one), an empty file is
# copied as it is: sealed, it would open as no pipe at all (with no
# TAG_FILE, each rule is a CMake script, mirdcngSealFile.cmake, that looks at
# the file's size when the rule runs; with one, the command's --copy-empty).
#
#   FILES       the files, relative to the current source folder or absolute;
#               each must lie in BASE_DIR. Files in OUTPUT_DIR, or in the top
#               build folder, are passed over where that folder lies in
#               BASE_DIR: a recursive glob of the sources then finds the
#               outputs, which are never inputs.
#   BASE_DIR    where the outputs' paths are taken from (default: the
#               current source folder)
#   OUTPUT_DIR  where the outputs go (default: a folder named `name` in the
#               current build folder), made at configure time; never BASE_DIR
#   TAG_FILE    a file whose content, less one final newline, is sealed
#               inside as the tag (`--tag-file`): it stays off the build's
#               command lines; empty: no tag (an empty file is then copied)
#   RANDOM_IV   seal each file with a random IV; by default the IV is derived
#               from the content and the tag (`--reproducible`), so that two
#               builds seal the same files into the same bytes
#   SEAL_ENCRYPTED seal as they are even the files that are encrypted files
#               that decrypt (`--seal-encrypted`), a seal on a seal. Without
#               it such a file fails the build, its message naming it and this
#               argument: a source that is sealed already is most often a
#               mistake. Any other file that begins with the byte 0xDD (an
#               image's or an archive's data, cut short or not decrypting) is
#               sealed as it is, as every other file (`--seal-marked`).
#               SEAL_MARKED, which asked for that, is still taken, and does
#               nothing more
#   OUTPUTS     a variable that receives the outputs' paths
#
# The folder holds what the sources say: the function records the outputs it
# makes (CMakeFiles/mirdcng_seal/<name>/outputs in the current build folder),
# and when a configure no longer lists one (its source removed or renamed, as
# a glob with CONFIGURE_DEPENDS sees at the next build), it removes that file,
# and the folders that this leaves empty; other files in OUTPUT_DIR stay.
# A crash or a power loss during a build leaves each output its old file or
# the whole new one. Each rule is one `mirdcng encrypt` of one file, which
# syncs the new content before renaming it over the output, since an output
# whose name and new time survived without its data would look up to date and
# never be sealed again; it then syncs the folder. Cut short before that, the
# output is the old one, older than its source, and the next build seals it
# again; at worst a temporary (.NAME.mirdcng-*.tmp) is left beside it. An
# empty file copied as it is has no data to lose.
#
# Names that the generator cannot write into its rules (with # < > | \ ; or a
# line break; with Make also : ( ) or a tab) are refused at configure time.
#
#   mirdcng_install_sealed(TARGET name DESTINATION dir [COMPONENT component])
#
# Installs the outputs of mirdcng_seal's target `name` below `dir`, each at
# its place below BASE_DIR, nested folders kept, and nothing else of the
# folder.
#
# The command is the cache variable MIRDCNG_COMMAND when set. Otherwise it is
# the imported executable mirdcng::command of this package; but a build for
# another system (CMAKE_CROSSCOMPILING) cannot run that one, and finds a
# `mirdcng` of the build machine on its PATH instead, outside the find root
# and the package prefixes (set MIRDCNG_COMMAND to choose another).
include_guard(GLOBAL)

# _mirdcng_seal_command(VARIABLE): the command that seals, as COMMAND and
# DEPENDS take it (an executable target, whose file the rules then depend on,
# or the program's absolute path).
function(_mirdcng_seal_command variable)
  if(NOT MIRDCNG_COMMAND AND NOT CMAKE_CROSSCOMPILING AND TARGET mirdcng::command)
    set(${variable} mirdcng::command PARENT_SCOPE)
    return()
  endif()
  find_program(MIRDCNG_COMMAND mirdcng
    NO_PACKAGE_ROOT_PATH NO_CMAKE_PATH NO_CMAKE_ENVIRONMENT_PATH NO_CMAKE_FIND_ROOT_PATH
    DOC "The mirdcng command that seals files at build time, on the build machine")
  if(NOT MIRDCNG_COMMAND)
    message(FATAL_ERROR "mirdcng_seal: no mirdcng command for this machine on the PATH; "
                        "install one, or set MIRDCNG_COMMAND to its path")
  endif()
  set(program "${MIRDCNG_COMMAND}")
  if(NOT IS_ABSOLUTE "${program}")  # a bare name, set by hand: its file on the PATH
    find_program(program NAMES "${MIRDCNG_COMMAND}" NO_CACHE)
    if(NOT program)
      message(FATAL_ERROR "mirdcng_seal: MIRDCNG_COMMAND ${MIRDCNG_COMMAND} is not on the PATH")
    endif()
  endif()
  set(${variable} "${program}" PARENT_SCOPE)
endfunction()

# _mirdcng_seal_check_name(PATH WHAT): refuses a path that the generator
# cannot carry in its rules (Ninja and Make both fail on it, late and
# cryptically), naming it.
function(_mirdcng_seal_check_name path what)
  string(REGEX REPLACE "^[A-Za-z]:/" "/" name "${path}")  # a drive's colon is carried
  set(refused "[#<>|;\n\r]")
  set(refused_text "# < > | \\ ; or a line break")
  if(CMAKE_GENERATOR MATCHES "Makefiles")
    set(refused "[#<>|;\n\r:()\t]")
    set(refused_text "# < > | \\ ; : ( ), a tab or a line break")
  endif()
  string(FIND "${name}" "\\" backslash)
  if(name MATCHES "${refused}" OR NOT backslash EQUAL -1)
    message(FATAL_ERROR "mirdcng_seal: ${what} '${path}' cannot be named in the rules of "
                        "${CMAKE_GENERATOR}, which cannot carry ${refused_text} in a file "
                        "name; rename it")
  endif()
endfunction()

# _mirdcng_seal_check_split(FILES...): a name with `;` (from a glob, say)
# arrives split into elements that name no file; the file that a run of them
# joined names is refused by its own name, before a piece fails as no file.
function(_mirdcng_seal_check_split)
  set(split "")
  foreach(file IN LISTS ARGN)
    if(split AND EXISTS "${split};${file}")
      _mirdcng_seal_check_name("${split};${file}" "the file")
    endif()
    cmake_path(ABSOLUTE_PATH file NORMALIZE OUTPUT_VARIABLE source)
    if(EXISTS "${source}")
      set(split "")
    elseif(split)
      string(APPEND split ";${file}")
    else()
      set(split "${source}")
    endif()
  endforeach()
endfunction()

# _mirdcng_seal_forget(OUTPUT_DIR MANIFEST OUTPUTS SOURCES): removes the
# outputs that MANIFEST recorded and OUTPUTS no longer holds (never one of
# SOURCES), with the folders below OUTPUT_DIR that this empties, and records
# OUTPUTS in their place.
function(_mirdcng_seal_forget output_dir manifest outputs sources)
  list(JOIN outputs "\n" lines)
  set(previous "")
  if(EXISTS "${manifest}")
    file(READ "${manifest}" recorded)
    if(recorded STREQUAL "${lines}\n")  # the usual case, and a quick one
      return()
    endif()
    file(STRINGS "${manifest}" previous)
  endif()
  foreach(old IN LISTS previous)
    if(old IN_LIST outputs OR old IN_LIST sources OR NOT EXISTS "${old}")
      continue()
    endif()
    file(REMOVE "${old}")
    cmake_path(GET old PARENT_PATH folder)
    string(FIND "${folder}/" "${output_dir}" at)
    while(at EQUAL 0 AND NOT "${folder}/" STREQUAL output_dir)
      string(REGEX REPLACE "([][*?])" "[\\1]" pattern "${folder}")  # the name, as a glob
      file(GLOB left LIST_DIRECTORIES true "${pattern}/*")
      if(left)
        break()
      endif()
      file(REMOVE_RECURSE "${folder}")
      cmake_path(GET folder PARENT_PATH folder)
      string(FIND "${folder}/" "${output_dir}" at)
    endwhile()
  endforeach()
  file(WRITE "${manifest}" "${lines}\n")
endfunction()

function(mirdcng_seal)
  cmake_parse_arguments(PARSE_ARGV 0 arg "RANDOM_IV;SEAL_MARKED;SEAL_ENCRYPTED"
                        "TARGET;BASE_DIR;OUTPUT_DIR;TAG_FILE;OUTPUTS" "FILES")
  if(NOT arg_TARGET OR NOT arg_FILES OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "mirdcng_seal(TARGET name FILES file... [BASE_DIR dir] "
                        "[OUTPUT_DIR dir] [TAG_FILE file] [RANDOM_IV] [SEAL_ENCRYPTED] "
                        "[OUTPUTS variable]); "
                        "not understood: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  set(base "${CMAKE_CURRENT_SOURCE_DIR}")
  if(arg_BASE_DIR)
    cmake_path(ABSOLUTE_PATH arg_BASE_DIR NORMALIZE OUTPUT_VARIABLE base)
  endif()
  if(NOT base MATCHES "/$")  # one form, ending in its separator
    string(APPEND base "/")
  endif()
  set(output_dir "${CMAKE_CURRENT_BINARY_DIR}/${arg_TARGET}")
  if(arg_OUTPUT_DIR)
    cmake_path(ABSOLUTE_PATH arg_OUTPUT_DIR BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
               NORMALIZE OUTPUT_VARIABLE output_dir)
  endif()
  if(NOT output_dir MATCHES "/$")
    string(APPEND output_dir "/")
  endif()
  if(output_dir STREQUAL base)
    message(FATAL_ERROR "mirdcng_seal: OUTPUT_DIR is BASE_DIR ${base}: the outputs would "
                        "replace their sources")
  endif()
  # The folders below BASE_DIR whose files are outputs, never inputs.
  set(passed_over "")
  foreach(folder IN ITEMS "${output_dir}" "${CMAKE_BINARY_DIR}/")
    string(FIND "${folder}" "${base}" at)
    if(at EQUAL 0 AND NOT folder STREQUAL base)
      list(APPEND passed_over "${folder}")
    endif()
  endforeach()
  set(state "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/mirdcng_seal/${arg_TARGET}")

  set(tag_file "")
  if(arg_TAG_FILE)
    cmake_path(ABSOLUTE_PATH arg_TAG_FILE NORMALIZE OUTPUT_VARIABLE tag_file)
    # A name the rules cannot carry is reached through a link of ours; the
    # build sees the file it points to change.
    string(FIND "${tag_file}" "\\" backslash)
    if(tag_file MATCHES "[#<>|;\n\r:()\t]" OR NOT backslash EQUAL -1)
      # The rules depend on the link, which no rule makes: a file missing now
      # would fail every build with the link's name alone. (A path with `;`
      # given as -DTAG_FILE=... without a type reaches here split as a list.)
      if(NOT EXISTS "${tag_file}")
        message(FATAL_ERROR "mirdcng_seal: TAG_FILE '${tag_file}' does not exist; a path "
                            "holding ';' is kept whole when typed: -DTAG_FILE:FILEPATH=...")
      endif()
      file(MAKE_DIRECTORY "${state}")
      file(CREATE_LINK "${tag_file}" "${state}/tag" RESULT failed SYMBOLIC)
      if(failed)
        message(FATAL_ERROR "mirdcng_seal: TAG_FILE '${tag_file}' has a name the rules "
                            "cannot carry, and no link to it could be made: ${failed}")
      endif()
      set(tag_file "${state}/tag")
    endif()
  endif()
  _mirdcng_seal_command(command)
  set(program "${command}")
  if(TARGET "${command}")
    set(program "$<TARGET_FILE:${command}>")
  endif()
  set(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/mirdcngSealFile.cmake")
  set(reproducible --reproducible)
  if(arg_RANDOM_IV)
    set(reproducible "")
  endif()
  set(marked --seal-marked)
  if(arg_SEAL_ENCRYPTED)
    set(marked --seal-encrypted)
  endif()

  set(sources "")
  set(outputs "")
  set(relatives "")
  _mirdcng_seal_check_split(${arg_FILES})
  foreach(file IN LISTS arg_FILES)
    cmake_path(ABSOLUTE_PATH file NORMALIZE OUTPUT_VARIABLE source)
    cmake_path(IS_PREFIX base "${source}" NORMALIZE inside)
    if(NOT inside)
      message(FATAL_ERROR "mirdcng_seal: ${source} is not in BASE_DIR ${base}")
    endif()
    set(output_source FALSE)
    foreach(folder IN LISTS passed_over)
      string(FIND "${source}" "${folder}" at)
      if(at EQUAL 0)
        set(output_source TRUE)
      endif()
    endforeach()
    if(output_source)
      continue()
    endif()
    cmake_path(RELATIVE_PATH source BASE_DIRECTORY "${base}" OUTPUT_VARIABLE relative)
    set(output "${output_dir}${relative}")
    _mirdcng_seal_check_name("${source}" "the file")
    _mirdcng_seal_check_name("${output}" "the output")
    list(APPEND sources "${source}")
    list(APPEND outputs "${output}")
    list(APPEND relatives "${relative}")
  endforeach()
  string(FIND "${base}" "${output_dir}" at)
  if(at EQUAL 0)  # BASE_DIR in OUTPUT_DIR: an output may fall on a file
    foreach(output IN LISTS outputs)
      if(output IN_LIST sources)
        message(FATAL_ERROR "mirdcng_seal: ${output} would be both a file and an output")
      endif()
    endforeach()
  endif()
  _mirdcng_seal_forget("${output_dir}" "${state}/outputs" "${outputs}" "${sources}")

  foreach(source output relative IN ZIP_LISTS sources outputs relatives)
    cmake_path(GET output PARENT_PATH folder)
    file(MAKE_DIRECTORY "${folder}")
    if(tag_file)
      # --new-time: an output stamped with its source's time would look no
      # newer than its inputs, and the generator would run its rule again.
      set(seal "${command}" encrypt --force --no-progress --new-time --copy-empty
               ${reproducible} ${marked} --tag-file "${tag_file}" -- "${source}" "${output}")
      set(depends "${source}" "${tag_file}" "${command}")
    else()  # an empty file is copied: the script looks at it when the rule runs
      set(seal "${CMAKE_COMMAND}" "-DMIRDCNG_SEAL_COMMAND=${program}"
               "-DMIRDCNG_SEAL_OPTIONS=${reproducible}" "-DMIRDCNG_SEAL_MARKED=${marked}"
               "-DMIRDCNG_SEAL_SOURCE=${source}"
               "-DMIRDCNG_SEAL_OUTPUT=${output}" -P "${script}")
      set(depends "${source}" "${command}")
    endif()
    add_custom_command(OUTPUT "${output}"
      COMMAND ${seal}
      DEPENDS ${depends}
      COMMENT "Sealing ${relative}"
      VERBATIM)
  endforeach()
  add_custom_target(${arg_TARGET} ALL DEPENDS ${outputs})
  set_target_properties(${arg_TARGET} PROPERTIES MIRDCNG_SEALED_DIR "${output_dir}"
                                                 MIRDCNG_SEALED_FILES "${relatives}")
  if(arg_OUTPUTS)
    set(${arg_OUTPUTS} ${outputs} PARENT_SCOPE)
  endif()
endfunction()

function(mirdcng_install_sealed)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "TARGET;DESTINATION;COMPONENT" "")
  if(NOT arg_TARGET OR NOT arg_DESTINATION OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "mirdcng_install_sealed(TARGET name DESTINATION dir "
                        "[COMPONENT component]); not understood: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(TARGET ${arg_TARGET})
    get_target_property(output_dir ${arg_TARGET} MIRDCNG_SEALED_DIR)
  endif()
  if(NOT output_dir)
    message(FATAL_ERROR "mirdcng_install_sealed: ${arg_TARGET} is no target of mirdcng_seal")
  endif()
  get_target_property(relatives ${arg_TARGET} MIRDCNG_SEALED_FILES)
  set(component "")
  if(arg_COMPONENT)
    set(component COMPONENT "${arg_COMPONENT}")
  endif()
  # One install(FILES) for each folder, which keeps its place.
  set(folders "")
  foreach(relative IN LISTS relatives)
    cmake_path(GET relative PARENT_PATH folder)
    if(folder STREQUAL "")
      set(folder .)
    endif()
    if(NOT folder IN_LIST folders)
      list(APPEND folders "${folder}")
      set(files_in_${folder} "")
    endif()
    list(APPEND files_in_${folder} "${output_dir}${relative}")
  endforeach()
  foreach(folder IN LISTS folders)
    set(destination "${arg_DESTINATION}")
    if(NOT folder STREQUAL .)
      string(APPEND destination "/${folder}")
    endif()
    install(FILES ${files_in_${folder}} DESTINATION "${destination}" ${component})
  endforeach()
endfunction()
