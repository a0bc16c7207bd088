# The shapes every target of ours shares: warnings, the bin folder, CTest labels.

# lld links the sanitizer build's test executables (some of them 400 MB) in a
# quarter of the time of the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld ORVANE_HAVE_LLD)
if(ORVANE_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Every test of the sanitizer build starts its executable anew, over a thousand
# starts a run. As position-independent executables the largest carry four
# million relative relocations (the sanitizer's records of every global), which
# each start applies before main; linked at a fixed address they need none.
# Only this build: a shipped program keeps its address randomisation.
if(ORVANE_SANITIZE)
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()

# g++ 12 takes Asio's coroutine frame allocator for a mismatched new/delete.
set(ORVANE_WARNINGS -Wall -Wextra -Wno-mismatched-new-delete)
if(ORVANE_WERROR)
  list(APPEND ORVANE_WARNINGS -Werror)
endif()

# The standard, Asio and fmt headers nearly every source includes, parsed once
# per target instead of once per source (they were a fifth of a source's
# compile time, and most of the fuzz build's clang check). Only headers from
# outside the project: a precompiled one of ours would rebuild the whole target
# on each edit and hide a missing include.
set(ORVANE_PRECOMPILED_HEADERS
  <algorithm> <array> <atomic> <chrono> <cstdint> <expected> <filesystem> <functional> <map> <memory> <mutex>
  <optional> <set> <span> <string> <string_view> <system_error> <thread> <utility> <variant> <vector>
  <boost/asio/awaitable.hpp> <fmt/format.h>)
set(ORVANE_TEST_PRECOMPILED_HEADERS ${ORVANE_PRECOMPILED_HEADERS} <gmock/gmock.h> <gtest/gtest.h>)

# orvane_header_set(<target> HEADERS <headers>... LIBS <libs>...)
# Precompiles the headers once, in an object library of their own, for every
# target compiled with the same flags and defines as it (LIBS gives the
# defines). The targets take the set with target_precompile_headers(REUSE_FROM).
# g++ refuses a set made with a define the target lacks or has otherwise
# (-Winvalid-pch, an error under ORVANE_WERROR), so a target whose flags drift
# apart fails to build rather than parse every header again unnoticed.
function(orvane_header_set target)
  cmake_parse_arguments(ARG "" "" "HEADERS;LIBS" ${ARGN})
  set(source ${CMAKE_BINARY_DIR}/generated/${target}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// The object that carries the precompiled headers of ${target}.\n")
  add_library(${target} OBJECT ${source})
  target_compile_options(${target} PRIVATE ${ORVANE_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  target_precompile_headers(${target} PRIVATE ${ARG_HEADERS})
endfunction()

# The libraries' set, made with fmt's define. One set instead of one per
# library: each cost about as much as compiling a source.
orvane_header_set(orvane_headers HEADERS ${ORVANE_PRECOMPILED_HEADERS} LIBS fmt::fmt Boost::headers)

# orvane_precompile(<target> <headers>...)
# Precompiles the headers for a target of its own flags with enough sources to
# repay it.
function(orvane_precompile target)
  get_target_property(sources ${target} SOURCES)
  list(LENGTH sources count)
  if(count GREATER_EQUAL 4)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# orvane_library(NAME <target> [SOURCES ...] [PUBLIC ...] [PRIVATE ...] [SHARED_HEADERS])
# A library in libs/<dir>/ or app/<dir>/ with include/ public and src/ private.
# SHARED_HEADERS takes the libraries' one set of precompiled headers, whatever
# the library's size, instead of building its own: for a library that carries
# fmt's define and no other the headers test.
function(orvane_library)
  cmake_parse_arguments(ARG "SHARED_HEADERS" "NAME" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(${ARG_NAME} STATIC ${ARG_SOURCES})
  target_include_directories(${ARG_NAME}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_compile_options(${ARG_NAME} PRIVATE ${ORVANE_WARNINGS})
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  if(ARG_SHARED_HEADERS)
    target_precompile_headers(${ARG_NAME} REUSE_FROM orvane_headers)
  else()
    orvane_precompile(${ARG_NAME} ${ORVANE_PRECOMPILED_HEADERS})
  endif()
  orvane_batch(${ARG_NAME})
endfunction()

# orvane_test_code(<target>)
# The sanitizer build compiles a test executable's own sources without
# optimisation, both sanitizers kept: most of their compile time is generating
# sanitized code, and -O0 takes up to a fifth of it off. The tests run about a fifth
# longer (the inline library code they instantiate may be linked from their
# copy), a third of what the build saves. The target's precompiled headers take
# the same flags. Test support stays at -Og: it gains little and does the
# fixtures' heavy lifting.
function(orvane_test_code target)
  if(ORVANE_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O0>)
  endif()
endfunction()

# The test binaries on the test support all compile with the test code's flags
# and the defines of the support's libraries (GoogleTest, fmt, httplib): they
# take one set of test headers. Most module test binaries are a single batch,
# which would otherwise parse the standard, Asio, fmt and GoogleTest headers
# itself.
orvane_header_set(orvane_test_headers HEADERS ${ORVANE_TEST_PRECOMPILED_HEADERS}
  LIBS GTest::gmock GTest::gtest fmt::fmt PkgConfig::HTTPLIB)
orvane_test_code(orvane_test_headers)

# orvane_test_headers_for(<target>)
# The test headers for a test executable on the test support.
function(orvane_test_headers_for target)
  target_precompile_headers(${target} REUSE_FROM orvane_test_headers)
endfunction()

# orvane_tests(NAME <binary> LABEL <label> SOURCES ... [LIBS ...])
# One GoogleTest binary per library, discovered into CTest under one label.
# One whose LIBS name the test support (or the app's, over it) takes the shared
# test headers; one without it lacks their defines and builds its own set.
function(orvane_tests)
  cmake_parse_arguments(ARG "" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_compile_options(${ARG_NAME} PRIVATE ${ORVANE_WARNINGS})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  orvane_test_code(${ARG_NAME})
  set(support ${ARG_LIBS})
  list(FILTER support INCLUDE REGEX "^orvane(_app)?_test_support$")
  if(support)
    orvane_test_headers_for(${ARG_NAME})
  else()
    orvane_precompile(${ARG_NAME} ${ORVANE_TEST_PRECOMPILED_HEADERS})
  endif()
  orvane_batch(${ARG_NAME} SIZE ${ORVANE_TEST_BATCH_SIZE})
  gtest_discover_tests(${ARG_NAME}
    PROPERTIES LABELS ${ARG_LABEL}
    DISCOVERY_TIMEOUT 300)
endfunction()

# orvane_heavy_sources(<files>...)
# Sources that instantiate Beast's whole WebSocket stack: with UBSan at -O1 one of
# them takes over ten minutes and 3 GiB, so they build at -O0 with ASan alone
# (and so without the target's precompiled headers, made with its own flags).
# Each stays out of the batches: it is a batch's worth on its own.
function(orvane_heavy_sources)
  orvane_unbatched(${ARGN})
  if(ORVANE_SANITIZE)
    set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      PROPERTIES COMPILE_OPTIONS "-O0;-fno-sanitize=undefined" SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

# orvane_keyring_test(NAME <ctest name> LABEL <label> TARGET <test binary> FILTER <gtest filter>)
# Runs the filtered tests of a GoogleTest binary on the real Secret Service: a
# private session bus with an unlocked gnome-keyring (tests/support/with_keyring.sh).
# Without those tools the test is skipped and says which one is missing.
function(orvane_keyring_test)
  cmake_parse_arguments(ARG "" "NAME;LABEL;TARGET;FILTER" "" ${ARGN})
  add_test(NAME ${ARG_NAME}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/support/with_keyring.sh $<TARGET_FILE:${ARG_TARGET}> --gtest_filter=${ARG_FILTER})
  set_tests_properties(${ARG_NAME} PROPERTIES
    LABELS "${ARG_LABEL};keyring"
    SKIP_RETURN_CODE 77
    FAIL_REGULAR_EXPRESSION "\\[  SKIPPED \\]|\\[  PASSED  \\] 0 tests")
endfunction()
