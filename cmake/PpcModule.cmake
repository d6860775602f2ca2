# Builds PowerPC test modules at build time, as cmake/ppc_recipe.sh says (the bench and test
# scripts source the same file): cross-compile and link a big-endian ELF with --emit-relocs in the
# console's layout, then convert it with mkrpx.
#
# tessel_ppc_object(<object> SOURCE <file> [CFLAGS <flags...>] [DEPENDS <files...>])
#   -> <object>, compiled from <file> with the recipe's flags and <flags> (absolute paths)
# tessel_ppc_elf(<name> SOURCES <files...> [CFLAGS <flags...>])
#   -> ${CMAKE_CURRENT_BINARY_DIR}/<name>.elf, compiled at -O2 and linked from <files> (sources
#      relative to this directory, or absolute paths: objects, libraries)
# tessel_mkrpx(<rpx> FROM <elf> [FLAGS <mkrpx flags...>])
#   -> <rpx>, converted from <elf> (absolute paths); a target of the caller's builds it
# tessel_rpx(<file> FROM <name> [FLAGS <mkrpx flags...>])
#   -> ${CMAKE_CURRENT_BINARY_DIR}/<file>, converted from <name>.elf, built by target <file>-module (slashes in <file> become underscores)

# Reads the recipe's assignments into variables of the same names: each value's ${...} is
# expanded and a list in parentheses split as the shell splits it.
function(tessel_read_ppc_recipe file)
  set(root ${PROJECT_SOURCE_DIR})
  file(STRINGS ${file} assignments REGEX "^[a-z_]+=")
  foreach(assignment IN LISTS assignments)
    string(REGEX MATCH "^([a-z_]+)=(.*)$" matched "${assignment}")
    set(name ${CMAKE_MATCH_1})
    string(REGEX REPLACE "^\\((.*)\\)$" "\\1" value "${CMAKE_MATCH_2}")
    string(CONFIGURE "${value}" value)
    separate_arguments(value UNIX_COMMAND "${value}")
    set(${name} ${value})
    set(${name} ${value} PARENT_SCOPE)
  endforeach()
endfunction()

tessel_read_ppc_recipe(${CMAKE_CURRENT_LIST_DIR}/ppc_recipe.sh)
find_program(PPC_CC ${ppc_cc} REQUIRED)
set(TESSEL_FIXTURE_SUPPORT ${ppc_support})
execute_process(COMMAND ${PPC_CC} -print-libgcc-file-name OUTPUT_VARIABLE PPC_LIBGCC OUTPUT_STRIP_TRAILING_WHITESPACE)

function(tessel_ppc_object object)
  cmake_parse_arguments(M "" "SOURCE" "CFLAGS;DEPENDS" ${ARGN})
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${PPC_CC} ${ppc_compile_flags} ${M_CFLAGS} -c ${M_SOURCE} -o ${object}
    DEPENDS ${M_SOURCE} ${M_DEPENDS} ${TESSEL_FIXTURE_SUPPORT}/cafe.h
    VERBATIM)
endfunction()

function(tessel_ppc_elf name)
  cmake_parse_arguments(M "" "" "SOURCES;CFLAGS" ${ARGN})
  set(elf ${CMAKE_CURRENT_BINARY_DIR}/${name}.elf)
  set(sources)
  foreach(src ${M_SOURCES})
    get_filename_component(src ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND sources ${src})
  endforeach()
  add_custom_command(
    OUTPUT ${elf}
    COMMAND ${PPC_CC} -O2 ${ppc_compile_flags} ${M_CFLAGS} ${ppc_link_flags} -o ${elf} ${sources}
    DEPENDS ${sources} ${TESSEL_FIXTURE_SUPPORT}/cafe.ld ${TESSEL_FIXTURE_SUPPORT}/cafe.h
    COMMENT "Cross-compiling ${name}.elf"
    VERBATIM)
endfunction()

function(tessel_mkrpx rpx)
  cmake_parse_arguments(M "" "FROM" "FLAGS" ${ARGN})
  get_filename_component(rpx_dir ${rpx} DIRECTORY)
  file(RELATIVE_PATH elf_shown ${CMAKE_CURRENT_BINARY_DIR} ${M_FROM})
  file(RELATIVE_PATH rpx_shown ${CMAKE_CURRENT_BINARY_DIR} ${rpx})
  add_custom_command(
    OUTPUT ${rpx}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${rpx_dir}
    COMMAND mkrpx ${M_FLAGS} ${M_FROM} ${rpx}
    DEPENDS ${M_FROM} mkrpx
    COMMENT "Converting ${elf_shown} to ${rpx_shown}"
    VERBATIM)
endfunction()

function(tessel_rpx file)
  cmake_parse_arguments(M "" "FROM" "FLAGS" ${ARGN})
  tessel_mkrpx(${CMAKE_CURRENT_BINARY_DIR}/${file} FROM ${CMAKE_CURRENT_BINARY_DIR}/${M_FROM}.elf FLAGS ${M_FLAGS})
  string(REPLACE "/" "_" target ${file})
  add_custom_target(${target}-module ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${file})
endfunction()
