# Reproducible Windows builds: one commit built in two folders, at two
# times, gives the same bytes. The linker stamps each image (its PE header,
# and a DLL's export table) with SOURCE_DATE_EPOCH when that is set in its
# environment, else with the clock; the build hands it one time, chosen
# here at configure time:
#   1. SOURCE_DATE_EPOCH from the configure step's environment;
#   2. else the commit time of the checked-out commit (git);
#   3. else the commit time that `git archive` wrote into
#      cmake/source-date-epoch (a release tarball has no .git);
#   4. else 0, with a warning: a copied tree carries no time of its own.
# The chosen time is KESTAL_SOURCE_DATE_EPOCH; every product image links
# again when it changes (a new commit reconfigures the build).
set(kestal_epoch_file ${CMAKE_CURRENT_LIST_DIR}/source-date-epoch)
set(KESTAL_SOURCE_DATE_EPOCH "")
set(KESTAL_SOURCE_DATE_EPOCH_FROM "")
# An empty SOURCE_DATE_EPOCH counts as unset (as mkdist takes it). A set
# one is decimal seconds from 0 to 4294967295, the range of a PE time
# stamp: the linker would stamp a larger value as the clock or as 0.
set(kestal_epoch_text "$ENV{SOURCE_DATE_EPOCH}")
if(NOT kestal_epoch_text STREQUAL "")
    # Leading zeros dropped: decimal, as the linker reads it.
    string(REGEX MATCH "^0*([0-9]+)$" kestal_epoch_digits "${kestal_epoch_text}")
    set(kestal_epoch_digits "${CMAKE_MATCH_1}")
    string(LENGTH "${kestal_epoch_digits}" kestal_epoch_length)
    if(NOT kestal_epoch_text MATCHES "^[0-9]+$" OR kestal_epoch_length GREATER 10
       OR (kestal_epoch_length EQUAL 10 AND kestal_epoch_digits STRGREATER "4294967295"))
        message(FATAL_ERROR "SOURCE_DATE_EPOCH '${kestal_epoch_text}' is not a count of "
                            "seconds since 1970 from 0 to 4294967295 (what a PE time stamp "
                            "holds); set it to the release's time, or unset it")
    endif()
    set(KESTAL_SOURCE_DATE_EPOCH "${kestal_epoch_digits}")
    set(KESTAL_SOURCE_DATE_EPOCH_FROM "SOURCE_DATE_EPOCH")
endif()
find_program(KESTAL_GIT git)
set(kestal_git_failure "")
if(KESTAL_SOURCE_DATE_EPOCH STREQUAL "" AND KESTAL_GIT AND EXISTS ${CMAKE_SOURCE_DIR}/.git)
    # safe.directory on the command line: git refuses a checkout owned by
    # another user (a CI container building a mounted volume) otherwise,
    # and this only reads the commit's time.
    set(KESTAL_GIT_COMMAND ${KESTAL_GIT} -c safe.directory=${CMAKE_SOURCE_DIR}
                           -C ${CMAKE_SOURCE_DIR})
    execute_process(COMMAND ${KESTAL_GIT_COMMAND} log -1 --format=%ct
                    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE git_status ERROR_VARIABLE git_error
                    ERROR_STRIP_TRAILING_WHITESPACE)
    if(NOT git_status EQUAL 0 OR NOT commit_time MATCHES "^[0-9]+$")
        set(kestal_git_failure "git found no commit time in ${CMAKE_SOURCE_DIR} (status "
                               "${git_status}): ${git_error}")
        string(JOIN "" kestal_git_failure ${kestal_git_failure})
    endif()
    if(git_status EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
        set(KESTAL_SOURCE_DATE_EPOCH ${commit_time})
        set(KESTAL_SOURCE_DATE_EPOCH_FROM "the commit time")
        # A new commit or another checkout must reconfigure: HEAD, the
        # branch it names and the packed refs.
        execute_process(COMMAND ${KESTAL_GIT_COMMAND} rev-parse
                                --path-format=absolute --git-path HEAD --git-path packed-refs
                        OUTPUT_VARIABLE git_files OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        execute_process(COMMAND ${KESTAL_GIT_COMMAND} symbolic-ref -q HEAD
                        OUTPUT_VARIABLE branch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(branch)
            execute_process(COMMAND ${KESTAL_GIT_COMMAND} rev-parse
                                    --path-format=absolute --git-path ${branch}
                            OUTPUT_VARIABLE branch_file OUTPUT_STRIP_TRAILING_WHITESPACE
                            ERROR_QUIET)
            string(APPEND git_files "\n${branch_file}")
        endif()
        string(REPLACE "\n" ";" git_files "${git_files}")
        foreach(file IN LISTS git_files)
            if(EXISTS "${file}")
                set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY
                             CMAKE_CONFIGURE_DEPENDS "${file}")
            endif()
        endforeach()
    endif()
endif()
if(KESTAL_SOURCE_DATE_EPOCH STREQUAL "" AND EXISTS ${kestal_epoch_file})
    file(STRINGS ${kestal_epoch_file} archived_time LIMIT_COUNT 1)
    if(archived_time MATCHES "^[0-9]+$")
        set(KESTAL_SOURCE_DATE_EPOCH ${archived_time})
        set(KESTAL_SOURCE_DATE_EPOCH_FROM "the commit time in cmake/source-date-epoch")
    endif()
endif()
if(KESTAL_SOURCE_DATE_EPOCH STREQUAL "")
    if(kestal_git_failure)
        set(kestal_git_said "${kestal_git_failure}")
    elseif(NOT KESTAL_GIT)
        set(kestal_git_said "git is not installed")
    else()
        set(kestal_git_said "no git checkout")
    endif()
    message(WARNING "No SOURCE_DATE_EPOCH, no commit time from git (${kestal_git_said}) and "
                    "no archived commit time in cmake/source-date-epoch: the programs are "
                    "stamped with time 0 (1970). Set SOURCE_DATE_EPOCH to the release's time.")
    set(KESTAL_SOURCE_DATE_EPOCH 0)
    set(KESTAL_SOURCE_DATE_EPOCH_FROM "nothing gave another")
endif()
message(STATUS "Time stamp of the programs: ${KESTAL_SOURCE_DATE_EPOCH} "
               "(${KESTAL_SOURCE_DATE_EPOCH_FROM})")

# Every link runs with that time in its environment.
set(kestal_link_launcher ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${KESTAL_SOURCE_DATE_EPOCH})
set(CMAKE_C_LINKER_LAUNCHER ${kestal_link_launcher})
set(CMAKE_CXX_LINKER_LAUNCHER ${kestal_link_launcher})
# Rewritten only when the time changes; the product images depend on it.
set(KESTAL_EPOCH_STAMP ${CMAKE_BINARY_DIR}/generated/source-date-epoch.txt)
file(CONFIGURE OUTPUT ${KESTAL_EPOCH_STAMP} CONTENT "${KESTAL_SOURCE_DATE_EPOCH}\n")

# No path of the build machine in an image: __FILE__ (assertions) and debug
# information name the source tree "." and the build folder "build". The
# last matching map wins, and the build folder may lie inside the tree.
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.>"
                    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}=build>")
