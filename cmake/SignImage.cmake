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

# bare_signature(SIG OUT): writes to OUT the bare DER PKCS#7 SignedData of
# a detached signature in either form that osslsigncode writes: 2.9 writes
# the bare SignedData, 2.5 the image's WIN_CERTIFICATE entry (dwLength,
# wRevision 0x0200, wCertificateType 2, the SignedData padded to 8 bytes).
# Fails naming SETTING when SIG is neither.
function(bare_signature sig out setting)
    file(READ "${sig}" head HEX LIMIT 16)
    file(SIZE "${sig}" size)
    set(skip 0)
    if(head MATCHES "^........00020200(30.*)")
        set(skip 8)
        set(der "${CMAKE_MATCH_1}")
    elseif(head MATCHES "^30")
        set(der "${head}")
    else()
        fail("${setting}: ${sig} is not a detached signature of a known format (neither a "
             "DER PKCS#7 SignedData nor a WIN_CERTIFICATE entry holding one)")
    endif()
    if(der MATCHES "^3082(....)")
        math(EXPR length "4 + 0x${CMAKE_MATCH_1}")
    elseif(der MATCHES "^3083(......)")
        math(EXPR length "5 + 0x${CMAKE_MATCH_1}")
    elseif(der MATCHES "^3081(..)")
        math(EXPR length "3 + 0x${CMAKE_MATCH_1}")
    else()
        set(length 0)
    endif()
    math(EXPR room "${size} - ${skip}")
    if(length EQUAL 0 OR length GREATER room)
        fail("${setting}: ${sig} is cut short or not a detached signature of a known format")
    endif()
    math(EXPR from "${skip} + 1")
    execute_process(COMMAND tail -c +${from} "${sig}" COMMAND head -c ${length}
                    OUTPUT_FILE "${out}" RESULTS_VARIABLE statuses)
    if(NOT statuses STREQUAL "0;0")
        fail("${setting}: ${sig} could not be copied to ${out}")
    endif()
endfunction()

# entry_signature(BARE OUT): the WIN_CERTIFICATE entry form of a bare one.
function(entry_signature bare out)
    file(SIZE "${bare}" size)
    math(EXPR pad "(8 - (${size} + 8) % 8) % 8")
    math(EXPR total "${size} + 8 + ${pad}" OUTPUT_FORMAT HEXADECIMAL)
    string(REGEX REPLACE "^0x" "" total "${total}")
    string(LENGTH "${total}" digits)
    while(digits LESS 8)
        string(PREPEND total "0")
        string(LENGTH "${total}" digits)
    endwhile()
    string(REGEX REPLACE "^(..)(..)(..)(..)$" "\\\\x\\4\\\\x\\3\\\\x\\2\\\\x\\1"
           length "${total}")
    execute_process(COMMAND printf "${length}\\x00\\x02\\x02\\x00" OUTPUT_FILE "${out}.head")
    execute_process(COMMAND head -c ${pad} /dev/zero OUTPUT_FILE "${out}.pad")
    execute_process(COMMAND cat "${out}.head" "${bare}" "${out}.pad" OUTPUT_FILE "${out}"
                    RESULT_VARIABLE status)
    file(REMOVE "${out}.head" "${out}.pad")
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
    set(extracted "${IMAGE}.extracted")
    file(REMOVE "${extracted}")
    execute_process(COMMAND ${OSSLSIGNCODE} extract-signature -in ${signing} -out ${extracted}
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0 OR NOT EXISTS "${extracted}")
        file(REMOVE "${extracted}")
        fail("Signing ${NAME}: the detached signature could not be written to ${signature}. "
             "osslsigncode said:\n${output}")
    endif()
    # Published in one form whatever osslsigncode's version wrote: the bare
    # DER PKCS#7 SignedData.
    bare_signature("${extracted}" "${signature}" "Signing ${NAME}")
    file(REMOVE "${extracted}")
elseif(MODE STREQUAL "attach")
    set(signature "${SIGNATURES_IN}/${NAME}.sig")
    if(NOT EXISTS "${signature}")
        fail("KESTAL_SIGN_SIGNATURES: no signature ${signature} for ${NAME}")
    endif()
    # osslsigncode checks the result as it attaches; its status also tells
    # whether it trusts the certificate, which a machine without the
    # vendor's CA cannot, so the two digests decide: the one the signature
    # signs and the one of the bytes built here.
    # Each osslsigncode version reads one form only (2.9 and later the bare
    # SignedData, 2.5 the WIN_CERTIFICATE entry): the bare form first, then
    # the entry.
    set(bare "${IMAGE}.sig-bare")
    set(entry "${IMAGE}.sig-entry")
    bare_signature("${signature}" "${bare}" KESTAL_SIGN_SIGNATURES)
    entry_signature("${bare}" "${entry}")
    set(said "")
    foreach(form bare entry)
        file(REMOVE "${signing}")
        execute_process(COMMAND ${OSSLSIGNCODE} attach-signature -sigin ${${form}}
                                -in ${IMAGE} -out ${signing}
                        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
        digest("${output}" Current signed)
        digest("${output}" Calculated built)
        if(EXISTS "${signing}" AND NOT signed STREQUAL "" AND NOT built STREQUAL "")
            break()
        endif()
        string(APPEND said "given the ${form} form:\n${output}\n")
    endforeach()
    file(REMOVE "${bare}" "${entry}")
    if(NOT EXISTS "${signing}" OR signed STREQUAL "" OR built STREQUAL "")
        execute_process(COMMAND ${OSSLSIGNCODE} --version OUTPUT_VARIABLE version ERROR_QUIET)
        string(REGEX MATCH "osslsigncode [^ \n,]+" version "${version}")
        fail("KESTAL_SIGN_SIGNATURES: ${signature} could not be attached to ${NAME} by "
             "${OSSLSIGNCODE} (${version}) in either format (bare DER PKCS#7 or WIN_CERTIFICATE "
             "entry). osslsigncode said, ${said}")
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
# The signed file keeps the linked file's permissions (its exec bit).
execute_process(COMMAND chmod --reference=${IMAGE} ${signing})
file(RENAME "${signing}" "${IMAGE}")
