# kestal_check_stub_version(VERSION): refuses a stub version that setup
# could never recognise. Setup's scan of the embedded stub takes a version
# record only when none of its parts exceeds STUB_VERSION_BOUND (read from
# shellext.h, the bound the scan uses), so a stub with a larger part would
# be rewritten by every install after the wait for the shell to let it go.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../src/shellext/shellext.h kestal_bound_line
     REGEX "^#define STUB_VERSION_BOUND +[0-9]+")
string(REGEX REPLACE "^#define STUB_VERSION_BOUND +([0-9]+).*$" "\\1" KESTAL_STUB_VERSION_BOUND
       "${kestal_bound_line}")
if(NOT KESTAL_STUB_VERSION_BOUND MATCHES "^[0-9]+$")
    message(FATAL_ERROR "STUB_VERSION_BOUND not found in src/shellext/shellext.h")
endif()

function(kestal_check_stub_version version)
    set(bound ${KESTAL_STUB_VERSION_BOUND})
    # No leading zeros: the setting must read as the version that the stub
    # carries and that the trace notes print.
    if(NOT version MATCHES "^(0|[1-9][0-9]*)(\\.(0|[1-9][0-9]*))(\\.(0|[1-9][0-9]*))(\\.(0|[1-9][0-9]*))$")
        message(FATAL_ERROR "KESTAL_STUB_VERSION '${version}' is not of the form a.b.c.d "
                            "(each part 0 to ${bound}, no leading zeros)")
    endif()
    string(REPLACE "." ";" parts "${version}")
    foreach(part IN LISTS parts)
        # Its length first: a part of many digits is no number CMake can hold.
        string(LENGTH "${part}" digits)
        if(digits GREATER 4 OR part GREATER bound)
            message(FATAL_ERROR "KESTAL_STUB_VERSION '${version}': each part 0 to ${bound}, "
                                "since setup does not recognise a stub version with a larger part")
        endif()
    endforeach()
endfunction()
