# Run after an image is linked (cmake -P), by the rule of Signing.cmake:
#   MODE=sign    signs IMAGE with PKCS12 (password read by osslsigncode from
#                PASSWORD_FILE), SHA-256, time-stamped when TIMESTAMP_URL is
#                set, and writes the detached signature SIGNATURES_OUT/NAME.sig
#   MODE=attach  attaches SIGNATURES_IN/NAME.sig to IMAGE, and fails when it
#                does not sign these bytes
# The result replaces IMAGE only when whole. On a failure IMAGE is deleted,
# so that the next build links it again instead of taking an unsigned image
# for a finished one. The password never passes through here: only its
# file's path does, and osslsigncode's messages do not hold it.
foreach(var MODE IMAGE NAME OSSLSIGNCODE)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
        message(FATAL_ERROR "SignImage.cmake: ${var} is not set")
    endif()
endforeach()
set(signing "${IMAGE}.signing")
file(REMOVE "${signing}")

# fail(TEXT...): gives up on this image.
macro(fail)
    file(REMOVE "${signing}" "${IMAGE}")
    string(JOIN "" text ${ARGN})
    message(FATAL_ERROR "${text}")
endmacro()

# digest(OUTPUT LABEL VAR): the hex digest that osslsigncode's check of a
# signature prints after LABEL ("Current" is the one signed, "Calculated"
# the one of the file's bytes).
function(digest output label var)
    string(REGEX MATCH "${label} message digest *: *([0-9A-Fa-f]+)" found "${output}")
    set(${var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "sign")
    set(command ${OSSLSIGNCODE} sign -pkcs12 ${PKCS12} -readpass ${PASSWORD_FILE} -h sha256)
    if(TIMESTAMP_URL)
        list(APPEND command -ts ${TIMESTAMP_URL})
    endif()
    execute_process(COMMAND ${command} -in ${IMAGE} -out ${signing}
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0 OR NOT EXISTS "${signing}")
        if(output MATCHES "PKCS#12|[Pp]assword")
            fail("Signing ${NAME} failed: KESTAL_SIGN_PKCS12 (${PKCS12}) cannot be read with the "
                 "password in KESTAL_SIGN_PASSWORD_FILE (${PASSWORD_FILE}): a wrong password, or "
                 "not a PKCS#12 file. osslsigncode said:\n${output}")
        elseif(TIMESTAMP_URL AND output MATCHES "[Tt]imestamp|curl|HTTP|[Cc]onnect")
            fail("Signing ${NAME} failed: no time stamp from KESTAL_SIGN_TIMESTAMP_URL "
                 "(${TIMESTAMP_URL}). osslsigncode said:\n${output}")
        endif()
        fail("Signing ${NAME} with KESTAL_SIGN_PKCS12 (${PKCS12}) failed. osslsigncode said:\n"
             "${output}")
    endif()
    file(MAKE_DIRECTORY "${SIGNATURES_OUT}")
    set(signature "${SIGNATURES_OUT}/${NAME}.sig")
    file(REMOVE "${signature}")
    execute_process(COMMAND ${OSSLSIGNCODE} extract-signature -in ${signing} -out ${signature}
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0 OR NOT EXISTS "${signature}")
        file(REMOVE "${signature}")
        fail("Signing ${NAME}: the detached signature could not be written to ${signature}. "
             "osslsigncode said:\n${output}")
    endif()
elseif(MODE STREQUAL "attach")
    set(signature "${SIGNATURES_IN}/${NAME}.sig")
    if(NOT EXISTS "${signature}")
        fail("KESTAL_SIGN_SIGNATURES: no signature ${signature} for ${NAME}")
    endif()
    # osslsigncode checks the result as it attaches; its status also tells
    # whether it trusts the certificate, which a machine without the
    # vendor's CA cannot, so the two digests decide: the one the signature
    # signs and the one of the bytes built here.
    execute_process(COMMAND ${OSSLSIGNCODE} attach-signature -sigin ${signature}
                            -in ${IMAGE} -out ${signing}
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    digest("${output}" Current signed)
    digest("${output}" Calculated built)
    if(NOT EXISTS "${signing}" OR signed STREQUAL "" OR built STREQUAL "")
        fail("KESTAL_SIGN_SIGNATURES: ${signature} could not be attached to ${NAME} (not a "
             "detached signature of it?). osslsigncode said:\n${output}")
    endif()
    string(TOUPPER "${signed}" signed)
    string(TOUPPER "${built}" built)
    if(NOT signed STREQUAL built)
        fail("KESTAL_SIGN_SIGNATURES: the signature ${signature} does not fit ${NAME} as built "
             "here: it signs the SHA-256 digest ${signed}, this build's ${NAME} has ${built}. "
             "Build the commit and settings that were signed, with the same toolchain.")
    endif()
else()
    message(FATAL_ERROR "SignImage.cmake: MODE '${MODE}' is neither sign nor attach")
endif()
file(RENAME "${signing}" "${IMAGE}")
