# Helpers shared by the folders' build files.
#
# Sources are found by globbing, so that adding a file to a folder needs no build-file edit:
# every *.cpp of a folder belongs to its library except *_test.cpp (unit tests) and main.cpp.

function(tarnvale_sources out)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.cpp")
    foreach(f IN LISTS found)
      if(NOT f MATCHES "_test\\.cpp$" AND NOT f MATCHES "/main\\.cpp$")
        list(APPEND result "${f}")
      endif()
    endforeach()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# tarnvale_test_pch(<target>)
# The test programs share one precompiled header of the standard library, Qt's window and image
# headers and GoogleTest, which nearly every test source reads (each still includes what it uses).
# The libraries have none: loading a header that large costs a small source more than it saves.
function(tarnvale_test_pch target)
  if(NOT TARNVALE_PCH)
    return()
  endif()
  if(NOT TARGET tarnvale_test_pch)
    add_library(tarnvale_test_pch OBJECT ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
    target_link_libraries(tarnvale_test_pch PRIVATE tarnvale_testmain GTest::gtest GTest::gmock)
    target_precompile_headers(tarnvale_test_pch PRIVATE
      <algorithm> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <fstream> <functional> <map>
      <memory> <set> <string> <utility> <vector> <QApplication> <QImage> <QWidget>
      <gtest/gtest.h>)
  endif()
  target_precompile_headers(${target} REUSE_FROM tarnvale_test_pch)
endfunction()

# tarnvale_tests(<name> DIRS <folders...> LIBS <libraries...> [SHARDS <n>])
# One GoogleTest executable from the *_test.cpp files of the folders, registered with CTest as
# <n> shards (<name>.shard<i>): each runs every n-th test of the executable in one process, so
# that a test run starts a few processes per executable instead of one per test, and tests that
# wait for a timer or a reply wait side by side. Run one test with
# `<name> --gtest_filter=Suite.Name`.
function(tarnvale_tests name)
  cmake_parse_arguments(T "" "SHARDS" "DIRS;LIBS" ${ARGN})
  set(tests)
  foreach(dir IN LISTS T_DIRS)
    file(GLOB found CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*_test.cpp")
    list(APPEND tests ${found})
  endforeach()
  if(NOT tests)
    return()
  endif()
  add_executable(${name} ${tests})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tarnvale_testmain GTest::gtest GTest::gmock)
  tarnvale_test_pch(${name})
  if(NOT T_SHARDS)
    set(T_SHARDS 1)
  endif()
  math(EXPR last "${T_SHARDS} - 1")
  foreach(i RANGE 0 ${last})
    add_test(NAME ${name}.shard${i} COMMAND ${name})
    # The test main sets the source and build folders (a list here would be split into
    # property names, so the environment is set as a list of its own).
    # A shard runs many tests one after another: it gets longer than one test would.
    set_tests_properties(${name}.shard${i} PROPERTIES
      TIMEOUT 900
      WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${i}")
  endforeach()
endfunction()
