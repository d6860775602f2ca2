# Makes a dump ZIP of a sample as a user's dump is laid out: code/Cobalt.rpx, content/ and
# meta/meta.xml.
#
#   cmake -DRPX=<module.rpx> -DFILES=<folder with content/ and meta/> -DOUT=<dump.zip> -P make_dump.cmake
get_filename_component(stage "${OUT}.stage" ABSOLUTE)
file(REMOVE_RECURSE "${stage}")
file(MAKE_DIRECTORY "${stage}/code")
file(COPY_FILE "${RPX}" "${stage}/code/Cobalt.rpx")
file(COPY "${FILES}/content" "${FILES}/meta" DESTINATION "${stage}")
file(REMOVE "${OUT}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${OUT}" --format=zip code content meta
                WORKING_DIRECTORY "${stage}" COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE "${stage}")
