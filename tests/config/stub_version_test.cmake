# cmake -DSOURCE_DIR=... -DWORK_DIR=... -P stub_version_test.cmake
# Configures the tree with stub versions that setup could never recognise
# (a part above 20) and expects each to be refused with the bound named;
# 8.0.0.20, the largest last part setup takes, configures.
set(failures 0)

# configure(VERSION RESULT_VAR OUTPUT_VAR): one configure in a fresh folder.
function(configure version result_var output_var)
    set(build ${WORK_DIR}/${version})
    file(REMOVE_RECURSE ${build})
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build}
                            -DKESTAL_STUB_VERSION=${version}
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    file(REMOVE_RECURSE ${build})
    # CMake wraps its messages: compare with the line breaks taken out.
    string(REGEX REPLACE "[ \t\r\n]+" " " text "${out} ${err}")
    set(${result_var} ${result} PARENT_SCOPE)
    set(${output_var} "${text}" PARENT_SCOPE)
endfunction()

foreach(version 8.0.0.21 8.0.70000.0 21.0.0.0 8.0.0.99999999999999999999)
    configure(${version} result text)
    if(result EQUAL 0)
        message(SEND_ERROR "stub version ${version} was accepted")
        math(EXPR failures "${failures} + 1")
    elseif(NOT text MATCHES "KESTAL_STUB_VERSION '${version}': each part 0 to 20")
        message(SEND_ERROR "stub version ${version} refused without naming the bound: ${text}")
        math(EXPR failures "${failures} + 1")
    endif()
endforeach()

foreach(version 8.0.0 8.0.0.0.0 8.0.0.020 08.0.0.1 0x8.0.0.1 8.0.0.-1 8.0.0.x)
    configure(${version} result text)
    if(result EQUAL 0 OR NOT text MATCHES "is not of the form a.b.c.d")
        message(SEND_ERROR "stub version ${version} not refused as malformed: ${text}")
        math(EXPR failures "${failures} + 1")
    endif()
endforeach()

configure(8.0.0.20 result text)
if(NOT result EQUAL 0)
    message(SEND_ERROR "stub version 8.0.0.20 was refused: ${text}")
    math(EXPR failures "${failures} + 1")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
if(failures GREATER 0)
    message(FATAL_ERROR "${failures} stub version case(s) failed")
endif()
message(STATUS "every stub version case passed")
