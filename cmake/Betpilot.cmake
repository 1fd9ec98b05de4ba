# Shared build settings for every target of the project.

# Targets that hold the system's Japanese texts: UTF-8 sources, Shift-JIS
# (code page 932) narrow literals in the binary.
# They are built as C++17: the C++20 <chrono> of libstdc++ holds a "µs"
# literal that has no Shift-JIS form and so cannot be compiled this way.
# clang (the fuzzing build) knows no execution character set but UTF-8: there
# the literals stay UTF-8, other marker bytes on the same code paths.
function(betpilot_sjis target)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -finput-charset=UTF-8 -fexec-charset=CP932)
  endif()
  set_target_properties(${target} PROPERTIES CXX_STANDARD 17)
endfunction()

# The project's warnings, on every target it builds (betpilot_warnings_everywhere
# at the end of the top-level list file); with BETPILOT_WERROR they are errors,
# as the test command builds.
option(BETPILOT_WERROR "Treat the project's warnings as errors" OFF)
function(betpilot_warnings target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:-Wall -Wextra -Wno-unused-parameter>)
  # GCC 12 reports overlapping copies inside std::string's "text" + string
  # that cannot happen (its bug 105329): that one warning stays off.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
  endif()
  if(BETPILOT_WERROR)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:-Werror>)
  endif()
endfunction()

# Gives every compiled target of dir and its subdirectories the warnings;
# directories from outside the project (GoogleTest's sources) are left alone.
function(betpilot_warnings_everywhere dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      betpilot_warnings(${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${sub}" NORMALIZE inside)
    if(inside)
      betpilot_warnings_everywhere(${sub})
    endif()
  endforeach()
endfunction()

if(WIN32)
  # One self-contained file per binary: the C++ runtime and winpthread are
  # linked in, only system DLLs are imported.
  add_link_options(-static -static-libgcc -static-libstdc++)
  # Shipped without symbol tables.
  add_link_options($<$<CONFIG:Release>:-s>)
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
endif()

option(BETPILOT_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# The libFuzzer targets of fuzz/ (clang only): every object is built with the
# fuzzer's coverage instrumentation and the two sanitizers.
option(BETPILOT_FUZZ "Build the fuzz targets (clang, libFuzzer) instead of the programs and tests" OFF)
if(BETPILOT_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "BETPILOT_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++)")
  endif()
  set(BETPILOT_SANITIZE ON)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(BETPILOT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# A VERSIONINFO resource for a shipped Windows binary: product name, the
# project's version as file and product version, and a description.
function(betpilot_version_resource target file_name description)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set(BETPILOT_RC_TYPE VFT_DLL)
  else()
    set(BETPILOT_RC_TYPE VFT_APP)
  endif()
  set(BETPILOT_RC_FILE ${file_name})
  string(REGEX REPLACE "\\.[^.]*$" "" BETPILOT_RC_NAME ${file_name})
  set(BETPILOT_RC_DESCRIPTION ${description})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/versioninfo.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
