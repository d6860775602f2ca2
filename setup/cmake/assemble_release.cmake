# Lays out a release directory as VantorSetup reads it:
#
#   <DEST>/VantorSetup, <DEST>/tessel, <DEST>/profiles/kvrt-v16.entries, and <DEST>/port, the
#   game's CMake project with the module loader sources it shares with tessel, which configures
#   and builds on its own.
#
#   cmake -DSETUP=<VantorSetup> -DTESSEL=<tessel> -DSOURCE=<repository> -DDEST=<release> \
#         -P assemble_release.cmake
foreach(required SETUP TESSEL SOURCE DEST)
  if(NOT ${required})
    message(FATAL_ERROR "assemble_release.cmake needs -D${required}=...")
  endif()
endforeach()
file(MAKE_DIRECTORY "${DEST}/profiles")
file(COPY_FILE "${SETUP}" "${DEST}/VantorSetup" ONLY_IF_DIFFERENT)
file(COPY_FILE "${TESSEL}" "${DEST}/tessel" ONLY_IF_DIFFERENT)
file(CHMOD "${DEST}/VantorSetup" "${DEST}/tessel" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(COPY_FILE "${SOURCE}/setup/profiles/kvrt-v16.entries" "${DEST}/profiles/kvrt-v16.entries" ONLY_IF_DIFFERENT)
execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE=${SOURCE} -DDEST=${DEST}/port -P ${SOURCE}/port/stage_release.cmake
                COMMAND_ERROR_IS_FATAL ANY)
