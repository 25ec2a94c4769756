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
        list(JOIN KESTAL_SIGNED_IMAGES ", " images)
        message(STATUS "Signing: ${KESTAL_SIGN_MODE}, in this order: ${images}")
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
    if(KESTAL_SIGN_MODE STREQUAL "sign")
        list(APPEND depends ${KESTAL_SIGN_PKCS12} ${KESTAL_SIGN_PASSWORD_FILE})
    elseif(KESTAL_SIGN_MODE STREQUAL "attach")
        list(APPEND depends ${KESTAL_SIGN_SIGNATURES}/${image}.sig)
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
