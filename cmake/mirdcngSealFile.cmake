# The rule of mirdcng_seal (mirdcngSeal.cmake) for one file sealed with no
# tag, run as a script:
#   cmake -DMIRDCNG_SEAL_COMMAND=program -DMIRDCNG_SEAL_OPTIONS=option
#         -DMIRDCNG_SEAL_MARKED=option
#         -DMIRDCNG_SEAL_SOURCE=file -DMIRDCNG_SEAL_OUTPUT=file -P mirdcngSealFile.cmake
# seals SOURCE into OUTPUT; an empty SOURCE, which the command refuses to seal
# with no tag (it would open as no pipe at all), is copied as it is. Either
# way OUTPUT is replaced whole and new, stamped with the time of sealing
# (--new-time) rather than its source's, so that the build sees it sealed.
cmake_minimum_required(VERSION 3.25)
file(SIZE "${MIRDCNG_SEAL_SOURCE}" size)
if(size GREATER 0)
  execute_process(COMMAND "${MIRDCNG_SEAL_COMMAND}" encrypt --force --no-progress --new-time
                          ${MIRDCNG_SEAL_OPTIONS} ${MIRDCNG_SEAL_MARKED} --
                          "${MIRDCNG_SEAL_SOURCE}"
                          "${MIRDCNG_SEAL_OUTPUT}"
                  COMMAND_ERROR_IS_FATAL ANY)
  return()
endif()
# A temporary beside OUTPUT, renamed over it: a crash leaves the old OUTPUT or
# the new one.
set(temporary "${MIRDCNG_SEAL_OUTPUT}.mirdcng-seal-empty")
file(WRITE "${temporary}" "")
file(RENAME "${temporary}" "${MIRDCNG_SEAL_OUTPUT}")
