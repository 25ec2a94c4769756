# GoogleTest from Debian's sources, built with the configuration's own
# compiler: natively for Linux, with mingw-w64 for the tests run under Wine.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# GoogleTest's own code is not ours to keep warning-free.
foreach(target gtest gtest_main)
    target_compile_options(${target} PRIVATE -w)
endforeach()
include(GoogleTest)

# kestal_add_test(name SOURCES ... LIBS ... [PROPERTIES ...]): one GoogleTest
# program, each of its tests a ctest test with the given extra PROPERTIES
# (RESOURCE_LOCK for tests that share prefix-wide state). Under Wine the
# discovery runs at test time, when the test script has the prefix ready.
function(kestal_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} gtest_main gtest)
    if(WIN32)
        set_target_properties(${name} PROPERTIES SUFFIX ".exe")
        gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                             PROPERTIES TIMEOUT 120 ${ARG_PROPERTIES})
    else()
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300
                             ${ARG_PROPERTIES})
    endif()
endfunction()
