# GoogleTest for the tests, as the targets GTest::gtest and GTest::gtest_main.
#
# A native build takes the installed package (find_package(GTest): its CMake
# package files, else CMake's FindGTest), unless BETPILOT_GTEST_SOURCE is
# given. A cross build (the Windows presets) cannot link the host's library:
# it builds GoogleTest from its sources with the same toolchain, and so does a
# native build that finds no installed package.
#
# BETPILOT_GTEST_SOURCE is the source tree: GoogleTest's repository or its
# googletest/ folder. When not given it is looked for in the places where
# distributions put the sources (Debian's googletest package:
# /usr/src/googletest), under /usr/local/src and /opt, and in the folder the
# environment variable GTEST_SOURCE_DIR names.

set(betpilot_gtest_source_given FALSE)
if(BETPILOT_GTEST_SOURCE)
  set(betpilot_gtest_source_given TRUE)
elseif(DEFINED BETPILOT_GTEST_SOURCE)
  # Given empty: looked for (find_path searches only for an unset variable).
  unset(BETPILOT_GTEST_SOURCE CACHE)
endif()

if(NOT CMAKE_CROSSCOMPILING AND NOT betpilot_gtest_source_given)
  find_package(GTest CONFIG QUIET)
  if(NOT GTest_FOUND)
    find_package(GTest MODULE QUIET)
  endif()
  if(GTest_FOUND AND TARGET GTest::gtest AND TARGET GTest::gtest_main)
    message(STATUS "GoogleTest: the installed package ${GTest_DIR}")
    return()
  endif()
endif()

# The sources are files of the host, also in a cross build, whose toolchain
# confines searches to the target's root.
find_path(BETPILOT_GTEST_SOURCE
          NAMES src/gtest-all.cc
          HINTS ENV GTEST_SOURCE_DIR
          PATHS /usr/src/googletest /usr/src/gtest /usr/local/src/googletest /usr/local/src/gtest
                /opt/googletest /opt/gtest
          PATH_SUFFIXES googletest
          DOC "GoogleTest source tree (its repository or its googletest/ folder)"
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)

# The folder of the gtest project itself: the one given, or its googletest/.
set(betpilot_gtest_dir)
foreach(dir IN ITEMS "${BETPILOT_GTEST_SOURCE}" "${BETPILOT_GTEST_SOURCE}/googletest")
  if(BETPILOT_GTEST_SOURCE AND EXISTS "${dir}/src/gtest-all.cc" AND EXISTS "${dir}/CMakeLists.txt")
    set(betpilot_gtest_dir "${dir}")
    break()
  endif()
endforeach()
if(NOT betpilot_gtest_dir)
  if(BETPILOT_GTEST_SOURCE)
    set(why "BETPILOT_GTEST_SOURCE (${BETPILOT_GTEST_SOURCE}) holds no GoogleTest sources "
            "(src/gtest-all.cc, there or in its googletest/ folder)")
  elseif(CMAKE_CROSSCOMPILING)
    set(why "This cross build builds GoogleTest from its sources and found none")
  else()
    set(why "Found neither an installed GoogleTest package nor GoogleTest's sources")
  endif()
  message(FATAL_ERROR "${why}. Set BETPILOT_GTEST_SOURCE to a GoogleTest source tree "
                      "(-DBETPILOT_GTEST_SOURCE=/path/to/googletest), or install one "
                      "(Debian: libgtest-dev, which brings the sources in /usr/src/googletest; "
                      "scripts/install-deps installs it).")
endif()

message(STATUS "GoogleTest: built from ${betpilot_gtest_dir}")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${betpilot_gtest_dir} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# Releases before 1.11 name their targets without the namespace.
foreach(name IN ITEMS gtest gtest_main)
  if(NOT TARGET GTest::${name})
    add_library(GTest::${name} ALIAS ${name})
  endif()
endforeach()
