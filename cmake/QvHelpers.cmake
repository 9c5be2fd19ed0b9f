# qv_library(name DIR dir [RECURSE] [DEPS ...])
# One static library from every .cpp in a folder; new files are picked up on the next build.
function(qv_library name)
  cmake_parse_arguments(QV "RECURSE" "DIR" "DEPS" ${ARGN})
  if(QV_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${QV_DIR}/*.cpp ${QV_DIR}/*.c)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${QV_DIR}/*.cpp ${QV_DIR}/*.c)
  endif()
  if(NOT srcs)
    # A subsystem with no sources yet still links, so its dependents can name it.
    set(srcs ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${srcs} "")
  endif()
  add_library(${name} STATIC ${srcs})
  target_link_libraries(${name} PUBLIC ${QV_DEPS})
endfunction()

# qv_test_suite(name DIR dir DEPS ...)
# One GoogleTest program per test folder, registered with CTest test by test.
function(qv_test_suite name)
  cmake_parse_arguments(QV "" "DIR" "DEPS;PROPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${QV_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${QV_DEPS} GTest::gtest_main GTest::gmock)
  # Test code needs no optimisation, and most of the build's time is spent in it; Debug
  # builds keep their debug information for readable sanitizer reports.
  target_compile_options(${name} PRIVATE "$<$<NOT:$<CONFIG:Debug>>:-O0;-g0>")
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       PROPERTIES ${QV_PROPS} DISCOVERY_TIMEOUT 60)
endfunction()
