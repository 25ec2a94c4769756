# Authenticode signing of the Windows product with osslsigncode, SHA-256.
# Build settings:
#   KESTAL_SIGN_PKCS12         the vendor's code-signing certificate and key
#   KESTAL_SIGN_PASSWORD_FILE  a file holding the PKCS#12 file's password
#   KESTAL_SIGN_TIMESTAMP_URL  an RFC 3161 time-stamp server (optional)
#   KESTAL_SIGN_SIGNATURES     a folder of detached signatures, instead of a key
# With a key, each product image is signed as it is linked, in this order:
# the stub DLL (before SETUP.EXE embeds it, since Explorer loads that very
# file), then SETUP.EXE, kxtract.exe and mkdist.exe; each detached
# signature goes to signatures/ in the build folder. With a signature
# folder the same images get those signatures attached instead, which gives
# the signed files byte for byte on a machine without the key, or fails
# when a signature does not fit the image built here. Neither the key nor
# the password is copied anywhere: the build passes the two paths to
# osslsigncode, which reads the password from its file.
set(KESTAL_SIGN_PKCS12 "" CACHE FILEPATH "PKCS#12 file with the code-signing certificate and key")
set(KESTAL_SIGN_PASSWORD_FILE "" CACHE FILEPATH "File holding the password of KESTAL_SIGN_PKCS12")
set(KESTAL_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamp server for the signatures")
set(KESTAL_SIGN_SIGNATURES "" CACHE PATH
    "Folder of detached signatures to attach instead of signing")

# The images that are signed, by file name, in the order they are built.
set(KESTAL_SIGNED_IMAGES TDSHLSTB.DLL SETUP.EXE kxtract.exe mkdist.exe)
set(KESTAL_SIGNATURES_OUT ${CMAKE_BINARY_DIR}/signatures)

# The certificate of KESTAL_SIGN_PKCS12 must name code signing among its
# extended key usages: osslsigncode signs with any certificate, and every
# image then fails verification. openssl reads the password from its file
# (-passin file:), never from a command line; only the certificates come
# out, into a variable of this function.
function(kestal_check_code_signing_certificate)
    find_program(KESTAL_OPENSSL openssl)
    if(NOT KESTAL_OPENSSL)
        message(FATAL_ERROR "KESTAL_SIGN_PKCS12: checking its certificate needs openssl (Debian "
                            "package openssl; scripts/install-deps.sh installs it)")
    endif()
    # Older PKCS#12 files use ciphers that OpenSSL 3 reads only with -legacy.
    foreach(legacy "" -legacy)
        execute_process(COMMAND ${KESTAL_OPENSSL} pkcs12 ${legacy} -in ${KESTAL_SIGN_PKCS12}
                                -passin file:${KESTAL_SIGN_PASSWORD_FILE} -nokeys -clcerts
                        COMMAND ${KESTAL_OPENSSL} x509 -noout -ext extendedKeyUsage
                        RESULTS_VARIABLE statuses OUTPUT_VARIABLE usage ERROR_QUIET)
        if(statuses STREQUAL "0;0")
            break()
        endif()
    endforeach()
    # A file that cannot be read at all (a wrong password) is left to the
    # signing step, whose message names both settings.
    if(NOT statuses STREQUAL "0;0")
        return()
    endif()
    if(NOT usage MATCHES "Code Signing")
        string(REGEX REPLACE "X509v3 Extended Key Usage:" "" usage "${usage}")
        string(REGEX REPLACE "[\n ]+" " " usage "${usage}")
        string(STRIP "${usage}" usage)
        if(usage STREQUAL "")
            set(usage "none")
        endif()
        message(FATAL_ERROR "KESTAL_SIGN_PKCS12: the certificate in ${KESTAL_SIGN_PKCS12} is not "
                            "for code signing (extended key usage: ${usage}); Windows and "
                            "osslsigncode verify would refuse every image signed with it")
    endif()
endfunction()

set(KESTAL_SIGN_MODE "")
if(WIN32)
    if(KESTAL_SIGN_PKCS12 OR KESTAL_SIGN_PASSWORD_FILE)
        set(KESTAL_SIGN_MODE sign)
        if(KESTAL_SIGN_SIGNATURES)
            message(FATAL_ERROR "KESTAL_SIGN_SIGNATURES and KESTAL_SIGN_PKCS12: either sign with a "
                                "key or attach detached signatures, not both")
        endif()
        foreach(setting KESTAL_SIGN_PKCS12 KESTAL_SIGN_PASSWORD_FILE)
            if(NOT ${setting})
                message(FATAL_ERROR "${setting} is not set: signing needs both "
                                    "KESTAL_SIGN_PKCS12 and KESTAL_SIGN_PASSWORD_FILE")
            endif()
            if(NOT EXISTS "${${setting}}" OR IS_DIRECTORY "${${setting}}")
                message(FATAL_ERROR "${setting}: no such file: ${${setting}}")
            endif()
        endforeach()
        # osslsigncode takes the whole file as the password, less one line
        # end (LF or CR LF): a second line would become part of it. Read
        # here as hex, kept in no variable of the cache and never printed.
        file(READ "${KESTAL_SIGN_PASSWORD_FILE}" password_hex HEX)
        if(password_hex MATCHES "^(..)*0a..")
            unset(password_hex)
            message(FATAL_ERROR "KESTAL_SIGN_PASSWORD_FILE: ${KESTAL_SIGN_PASSWORD_FILE} holds more "
                                "than one line; it must hold the password alone, on one line "
                                "(a line end after it is taken off)")
        endif()
        unset(password_hex)
    elseif(KESTAL_SIGN_TIMESTAMP_URL)
        message(FATAL_ERROR "KESTAL_SIGN_TIMESTAMP_URL is set, but there is no key to sign with "
                            "(KESTAL_SIGN_PKCS12); attached signatures keep their own time stamps")
    endif()
    if(KESTAL_SIGN_SIGNATURES)
        set(KESTAL_SIGN_MODE attach)
        if(NOT IS_DIRECTORY "${KESTAL_SIGN_SIGNATURES}")
            message(FATAL_ERROR "KESTAL_SIGN_SIGNATURES: no such folder: ${KESTAL_SIGN_SIGNATURES}")
        endif()
        get_filename_component(KESTAL_SIGN_SIGNATURES "${KESTAL_SIGN_SIGNATURES}" ABSOLUTE)
        get_filename_component(out "${KESTAL_SIGNATURES_OUT}" ABSOLUTE)
        if(KESTAL_SIGN_SIGNATURES STREQUAL out)
            message(FATAL_ERROR "KESTAL_SIGN_SIGNATURES names this build's own signatures/ "
                                "folder; copy the published signatures elsewhere first")
        endif()
        foreach(image IN LISTS KESTAL_SIGNED_IMAGES)
            if(NOT EXISTS "${KESTAL_SIGN_SIGNATURES}/${image}.sig")
                message(FATAL_ERROR "KESTAL_SIGN_SIGNATURES: ${KESTAL_SIGN_SIGNATURES} holds no "
                                    "${image}.sig (it needs one signature for each of: "
                                    "${KESTAL_SIGNED_IMAGES})")
            endif()
        endforeach()
    endif()
    if(KESTAL_SIGN_MODE)
        find_program(KESTAL_OSSLSIGNCODE osslsigncode)
        if(NOT KESTAL_OSSLSIGNCODE)
            if(KESTAL_SIGN_MODE STREQUAL "sign")
                set(setting KESTAL_SIGN_PKCS12)
            else()
                set(setting KESTAL_SIGN_SIGNATURES)
            endif()
            message(FATAL_ERROR "${setting}: signing needs osslsigncode (Debian package "
                                "osslsigncode; scripts/install-deps.sh installs it)")
        endif()
        if(KESTAL_SIGN_MODE STREQUAL "sign")
            kestal_check_code_signing_certificate()
        endif()
        list(JOIN KESTAL_SIGNED_IMAGES ", " images)
        message(STATUS "Signing: ${KESTAL_SIGN_MODE}, in this order: ${images}")
    endif()
    # A build folder that no longer signs keeps no signatures of an
    # earlier configuration, which would pass for this build's.
    if(NOT KESTAL_SIGN_MODE STREQUAL "sign")
        file(REMOVE_RECURSE "${KESTAL_SIGNATURES_OUT}")
    endif()
    if(KESTAL_SIGN_MODE)
        include(${CMAKE_CURRENT_LIST_DIR}/SignInputs.cmake)
        set(KESTAL_SIGN_INPUTS_STAMP ${CMAKE_BINARY_DIR}/generated/signing-inputs.txt)
        kestal_check_sign_inputs("${KESTAL_SIGN_MODE}" "${KESTAL_SIGN_PKCS12}"
                                 "${KESTAL_SIGN_PASSWORD_FILE}" "${KESTAL_SIGN_SIGNATURES}"
                                 "${KESTAL_SIGNED_IMAGES}" "${KESTAL_SIGN_INPUTS_STAMP}")
        list(JOIN KESTAL_SIGNED_IMAGES "," images)
        add_custom_target(kestal_sign_inputs
            COMMAND ${CMAKE_COMMAND} -DMODE=${KESTAL_SIGN_MODE} "-DPKCS12=${KESTAL_SIGN_PKCS12}"
                    "-DPASSWORD_FILE=${KESTAL_SIGN_PASSWORD_FILE}"
                    "-DSIGNATURES_IN=${KESTAL_SIGN_SIGNATURES}" "-DIMAGES=${images}"
                    "-DSTAMP=${KESTAL_SIGN_INPUTS_STAMP}"
                    -P ${CMAKE_CURRENT_LIST_DIR}/SignInputs.cmake
            BYPRODUCTS ${KESTAL_SIGN_INPUTS_STAMP}
            COMMENT "Checking the signing inputs" VERBATIM)
    endif()
    # Rewritten only when a setting changes; every signed image links again
    # then, so that it is signed by the new settings.
    set(settings "${KESTAL_SIGN_MODE}" "${KESTAL_SIGN_PKCS12}" "${KESTAL_SIGN_PASSWORD_FILE}"
                 "${KESTAL_SIGN_TIMESTAMP_URL}" "${KESTAL_SIGN_SIGNATURES}")
    list(JOIN settings "\n" settings)
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/signing-settings.txt
         CONTENT "${settings}\n")
endif()

# kestal_release_image(target): a product image of the Windows build. It
# links again when the build's time stamp or the signing settings change,
# and is signed (or gets its detached signature) right after each link.
function(kestal_release_image target)
    if(NOT WIN32)
        return()
    endif()
    get_target_property(name ${target} OUTPUT_NAME)
    get_target_property(prefix ${target} PREFIX)
    get_target_property(suffix ${target} SUFFIX)
    if(NOT name)
        set(name ${target})
    endif()
    if(NOT prefix)
        set(prefix "")
    endif()
    set(image ${prefix}${name}${suffix})
    if(NOT image IN_LIST KESTAL_SIGNED_IMAGES)
        message(FATAL_ERROR "kestal_release_image: ${image} is not one of ${KESTAL_SIGNED_IMAGES}")
    endif()
    set(depends ${KESTAL_EPOCH_STAMP} ${CMAKE_BINARY_DIR}/generated/signing-settings.txt)
    if(KESTAL_SIGN_MODE)
        # Not the inputs themselves: make would fail on a file gone since
        # the configure step without naming its setting.
        list(APPEND depends ${KESTAL_SIGN_INPUTS_STAMP})
        add_dependencies(${target} kestal_sign_inputs)
    endif()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${depends})
    if(NOT KESTAL_SIGN_MODE)
        return()
    endif()
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -DMODE=${KESTAL_SIGN_MODE} "-DIMAGE=$<TARGET_FILE:${target}>"
                -DNAME=${image} -DOSSLSIGNCODE=${KESTAL_OSSLSIGNCODE}
                "-DPKCS12=${KESTAL_SIGN_PKCS12}" "-DPASSWORD_FILE=${KESTAL_SIGN_PASSWORD_FILE}"
                "-DTIMESTAMP_URL=${KESTAL_SIGN_TIMESTAMP_URL}"
                "-DSIGNATURES_IN=${KESTAL_SIGN_SIGNATURES}"
                "-DSIGNATURES_OUT=${KESTAL_SIGNATURES_OUT}"
                -P ${CMAKE_SOURCE_DIR}/cmake/SignImage.cmake
        VERBATIM)
endfunction()
