# Compile settings for the code tessel generates (TSL_LEAN_GENERATED_BUILD).
#
# A large module is hundreds of part files (500 functions or about 4 MB each, whichever comes
# first), each including the module header that declares every function (8 MB for a 30 MB
# module), plus one registration file that names every function and one data file of byte
# arrays. What that costs, and what is done about it:
#
# - The module header is parsed once into a precompiled header that the part files load (Zig's
#   clang or g++, which the setup may use, with or without ccache; g++ with ccache excepted).
# - The registration, data and main files run once at start-up: no optimiser, no sanitizer
#   (Zig turns on its trapping UB checks at -O0), no debug info, and no precompiled header,
#   which is only valid with the flags it was built with.
# - Release builds get no debug info: Zig's compiler emits it unless told -g0, which costs a
#   quarter of a part file's compile time.

# tsl_lean_generated_build(<target> <module header> <register file> <data file> <main file>)
function(tsl_lean_generated_build target header register data main)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release,MinSizeRel>:-g0>)

  set(start_up_files "${register}" "${main}")
  if(EXISTS "${data}")
    list(APPEND start_up_files "${data}")
  endif()
  set_source_files_properties(${start_up_files} TARGET_DIRECTORY ${target} PROPERTIES
                              COMPILE_OPTIONS "-O0;-g0;-fno-sanitize=all" SKIP_PRECOMPILE_HEADERS ON)

  tsl_uses_ccache(${target} ccache)
  if(ccache AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # g++ writes a different precompiled header each time, and ccache hashes it: every part file
    # would miss the cache in a fresh tree. Here ccache is the better bargain.
    message(STATUS "No precompiled module header: g++ with ccache")
  elseif(EXISTS "${header}")
    target_precompile_headers(${target} PRIVATE "${header}")
    # A tree configured again for another generated folder must rebuild the precompiled header,
    # but the wrapper CMake writes for it carries a whole-second time stamp that can be older
    # than the header built from the previous folder a moment before; a change in the command
    # line always rebuilds it.
    string(SHA1 header_id "${header}")
    string(SUBSTRING "${header_id}" 0 16 header_id)
    target_compile_definitions(${target} PRIVATE TSL_MODULE_HEADER_ID=${header_id})
    if(ccache)
      tsl_ccache_accepts_pch(${target})
    endif()
  endif()
endfunction()

# tsl_uses_ccache(<target> <result variable>): whether the target's C++ compiles run through ccache.
function(tsl_uses_ccache target result)
  set(launcher "${CMAKE_CXX_COMPILER_LAUNCHER}")
  get_target_property(own ${target} CXX_COMPILER_LAUNCHER)
  if(own)
    set(launcher "${own}")
  endif()
  if(launcher MATCHES "ccache")
    set(${result} "${launcher}" PARENT_SCOPE)
  else()
    set(${result} "" PARENT_SCOPE)
  endif()
endfunction()

# ccache caches compiles that use a precompiled header only with these sloppiness settings (and
# with clang only when the header carries no time stamp); without them it runs every compile.
function(tsl_ccache_accepts_pch target)
  tsl_uses_ccache(${target} launcher)
  set(sloppiness "$ENV{CCACHE_SLOPPINESS}")
  if(sloppiness)
    string(APPEND sloppiness ",")
  endif()
  string(APPEND sloppiness "pch_defines,time_macros,include_file_mtime,include_file_ctime")
  set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
                        "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=${sloppiness};${launcher}")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
endfunction()
