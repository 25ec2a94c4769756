# The files that signing reads, checked before any image links: the key
# and its password file (MODE sign) or the detached signatures (MODE
# attach). Each is named by its setting when it is gone (a removable drive,
# a cleaned download folder), where make would only say "No rule to make
# target". STAMP records each file's path and last-write time (never its
# bytes, nor its size, which would tell the password's length) and is
# rewritten only when one changes, so that the signed
# images depend on STAMP and sign again when an input changes.
# Included by Signing.cmake at configure time, and run by the build as
#   cmake -DMODE=... -DPKCS12=... -DPASSWORD_FILE=... -DSIGNATURES_IN=...
#         -DIMAGES=a,b,... -DSTAMP=... -P SignInputs.cmake
function(kestal_check_sign_inputs mode pkcs12 password_file signatures images stamp)
    set(record "${mode}\n")
    if(mode STREQUAL "sign")
        set(checks "KESTAL_SIGN_PKCS12=${pkcs12}" "KESTAL_SIGN_PASSWORD_FILE=${password_file}")
    else()
        set(checks "")
        foreach(image IN LISTS images)
            list(APPEND checks "KESTAL_SIGN_SIGNATURES=${signatures}/${image}.sig")
        endforeach()
    endif()
    foreach(check IN LISTS checks)
        string(FIND "${check}" "=" at)
        string(SUBSTRING "${check}" 0 ${at} setting)
        math(EXPR at "${at} + 1")
        string(SUBSTRING "${check}" ${at} -1 file)
        if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
            message(FATAL_ERROR "${setting}: no such file: ${file} (it was there when the build "
                                "was configured)")
        endif()
        file(TIMESTAMP "${file}" time "%Y-%m-%dT%H:%M:%S" UTC)
        string(APPEND record "${file} ${time}\n")
    endforeach()
    file(CONFIGURE OUTPUT "${stamp}" CONTENT "${record}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    string(REPLACE "," ";" IMAGES "${IMAGES}")
    kestal_check_sign_inputs("${MODE}" "${PKCS12}" "${PASSWORD_FILE}" "${SIGNATURES_IN}"
                             "${IMAGES}" "${STAMP}")
endif()
