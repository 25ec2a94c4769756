# SETUP.EXE: the entry point over every library of the product. The
# shell-extension library and its stub resource are defined after this
# folder, so the target is made once the whole tree has been read; while a
# library is still missing the tree configures without SETUP.EXE.
# Arguments of a deferred call are expanded when it runs, in the top
# folder's scope, so the function finds its paths itself.
function(kestal_add_setup_exe)
    set(source ${CMAKE_SOURCE_DIR}/src/setup/winmain.cpp)
    set(output_dir ${CMAKE_BINARY_DIR}/src/setup)
    foreach(lib kestal_setupflow kestal_shellext kestal_unzip kestal_inflate kestal_ui
                kestal_setupstate kestal_resources kestal_setup_resources kestal_stub_resource)
        if(NOT TARGET ${lib})
            message(STATUS "SETUP.EXE not built yet: ${lib} is missing")
            return()
        endif()
    endforeach()
    add_executable(SETUP WIN32 ${source}
        $<TARGET_OBJECTS:kestal_resources>
        $<TARGET_OBJECTS:kestal_setup_resources>
        $<TARGET_OBJECTS:kestal_stub_resource>)
    # The flow and the shell-extension steps call one another; their
    # libraries say so, and CMake repeats them on the link line.
    target_link_libraries(SETUP PRIVATE
        kestal_setupflow kestal_shellext kestal_unzip kestal_inflate kestal_ui kestal_setupstate
        kestal_res_ids kestal_platform)
    set_target_properties(SETUP PROPERTIES OUTPUT_NAME "SETUP" SUFFIX ".EXE"
                          RUNTIME_OUTPUT_DIRECTORY ${output_dir})
    kestal_release_image(SETUP)
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kestal_add_setup_exe)
