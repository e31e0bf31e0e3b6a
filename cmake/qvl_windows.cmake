# The Windows build (preset "windows", cross-built with mingw-w64): the
# layers that are one source for both platforms and the Windows siblings
# of the Linux rooms. What still needs GLib, GTK or pcsc-lite stays out
# until it has a Windows sibling. GoogleTest is built from Debian's
# sources with the cross compiler; the tests run under Wine.
find_package(Threads REQUIRED)
# Resources (the type library, version records) are compiled by windres.
enable_language(RC)

# nlohmann-json is header-only: the build host's copy serves the cross
# build, through a folder that holds it alone (never the build host's whole
# include folder).
find_path(QVL_NLOHMANN_JSON_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
          REQUIRED)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/nlohmann-json)
file(CREATE_LINK ${QVL_NLOHMANN_JSON_DIR}/nlohmann ${CMAKE_BINARY_DIR}/nlohmann-json/nlohmann
     SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE
                           ${CMAKE_BINARY_DIR}/nlohmann-json)
if(QVL_BUILD_TESTS)
  set(QVL_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources to cross-build")
  if(NOT EXISTS ${QVL_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "no GoogleTest sources in ${QVL_GTEST_SOURCE_DIR} (scripts/setup installs googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  # GoogleTest (which names its targets GTest::gtest etc. itself) is not
  # held to our warning flags.
  add_subdirectory(${QVL_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(target gtest gtest_main gmock gmock_main)
    set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS -w)
  endforeach()
  enable_testing()
endif()

add_subdirectory(src)
add_subdirectory(tools)
if(QVL_BUILD_TESTS)
  add_subdirectory(tests)
endif()
