# What an installation holds.
#
# Linux: the shared library (with its SOVERSION), the header, NAVIBOT.exe, the
# command line front end and the simulator, and the CMake package
# betpilot::betpilot (find_package(betpilot)).
#
# Windows: the layout of the release zip. Each build installs its
# architecture's folder (x86/ or x64/); the 32-bit build, the primary one,
# also installs what both share. The 32-bit build packs both builds into
# dist/BETPILOT-<version>-windows.zip with CPack (target windows_package, run
# by scripts/release).

if(NOT WIN32)
  include(CMakePackageConfigHelpers)
  install(TARGETS betpilot EXPORT betpilotTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/library/include/betpilot.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(TARGETS NAVIBOT betpilot_cli ipatsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The front end loads the library at run time: beside it, else from the
  # installation's library folder.
  set_target_properties(betpilot_cli PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")

  set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/betpilot)
  install(EXPORT betpilotTargets NAMESPACE betpilot:: DESTINATION ${config_dir})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/betpilotConfig.cmake.in
                                ${CMAKE_BINARY_DIR}/betpilotConfig.cmake INSTALL_DESTINATION ${config_dir})
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/betpilotConfigVersion.cmake
                                   COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/betpilotConfig.cmake ${CMAKE_BINARY_DIR}/betpilotConfigVersion.cmake
          DESTINATION ${config_dir})
  return()
endif()

# cpack installs without building everything first (the tests are not
# shipped); windows_package builds what is.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(arch x86)
else()
  set(arch x64)
endif()
install(FILES $<TARGET_FILE:betpilot> $<TARGET_FILE:NAVIBOT> $<TARGET_FILE:betpilot_cli>
              ${BETPILOT_IMPORT_DIR}/libbetpilot.dll.a ${BETPILOT_IMPORT_DIR}/BETPILOT.lib
              ${BETPILOT_IMPORT_DIR}/BETPILOT.def
        DESTINATION ${arch})
# The simulator of the sandbox: 64-bit only (betpilot.exe of x86 finds it there).
if(arch STREQUAL "x64")
  install(FILES $<TARGET_FILE:ipatsim> DESTINATION x64)
endif()
if(NOT arch STREQUAL "x86")
  return()
endif()

set(packaging ${PROJECT_SOURCE_DIR}/packaging/windows)
# The example settings files as the library and the driver read them:
# Shift-JIS with CR LF line ends.
set(examples)
foreach(name BETPILOT.ini NAVIBOT.ini)
  set(utf8 ${CMAKE_BINARY_DIR}/package-files/${name}.utf8)
  configure_file(${packaging}/${name} ${utf8} @ONLY NEWLINE_STYLE CRLF)
  execute_process(COMMAND iconv -f UTF-8 -t CP932 ${utf8} OUTPUT_FILE ${CMAKE_BINARY_DIR}/package-files/${name}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot convert ${name} to Shift-JIS (iconv)")
  endif()
  list(APPEND examples ${CMAKE_BINARY_DIR}/package-files/${name})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/library/include/betpilot.h DESTINATION include)
install(FILES $<TARGET_FILE:BETPILOT_Sample> ${examples}
              ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/README.en.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION .)
# What the READMEs link to, so that every link of the package leads into it
# (tests/package/zip_links.sh checks it).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION docs FILES_MATCHING PATTERN "*.md" PATTERN "*.png")
install(FILES ${PROJECT_SOURCE_DIR}/navibot/README.md DESTINATION navibot)
install(FILES ${PROJECT_SOURCE_DIR}/ipatsim/README.md DESTINATION ipatsim)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/bindings/python/betpilot DESTINATION python
        FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)

# The licences of what is linked into the binaries: the GCC runtime
# (libstdc++, libgcc) and the MinGW-w64 runtime with winpthreads, as the
# toolchain's packages carry them.
set(licence_files
    "/usr/share/doc/gcc-mingw-w64-base/copyright=GCC-RUNTIME.txt"
    "/usr/share/common-licenses/GPL-3=GPL-3.txt"
    "/usr/share/doc/mingw-w64-common/copyright=MINGW-W64.txt")
install(FILES ${packaging}/licenses.txt DESTINATION licenses RENAME README.txt)
foreach(entry IN LISTS licence_files)
  string(REPLACE "=" ";" entry "${entry}")
  list(GET entry 0 from)
  list(GET entry 1 to)
  if(NOT EXISTS ${from})
    message(FATAL_ERROR "${from} is missing: the package needs the toolchain's licence texts (scripts/install-deps)")
  endif()
  install(FILES ${from} DESTINATION licenses RENAME ${to})
endforeach()

# The zip of both architectures. The 64-bit build is the win64 preset's
# unless told otherwise; it must have been built first (scripts/release).
set(BETPILOT_X64_BUILD_DIR ${PROJECT_SOURCE_DIR}/build/win64 CACHE PATH "The 64-bit build packed with this one")
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME BETPILOT)
set(CPACK_PACKAGE_VENDOR BETPILOT)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME BETPILOT-${PROJECT_VERSION}-windows)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};betpilot;ALL;/"
    "${BETPILOT_X64_BUILD_DIR};betpilot;ALL;/")
include(CPack)

set(zip BETPILOT-${PROJECT_VERSION}-windows.zip)
add_custom_target(windows_package
    COMMAND ${CMAKE_COMMAND} -E rm -f ${CPACK_PACKAGE_DIRECTORY}/${zip}
    COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_SOURCE_DIR}/dist
    COMMAND ${CMAKE_COMMAND} -E copy ${CPACK_PACKAGE_DIRECTORY}/${zip} ${PROJECT_SOURCE_DIR}/dist/${zip}
    COMMENT "dist/${zip}"
    VERBATIM)
add_dependencies(windows_package betpilot betpilot_import_libraries NAVIBOT betpilot_cli BETPILOT_Sample)
