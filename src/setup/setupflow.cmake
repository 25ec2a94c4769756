# Link settings of kestal_setupflow: message texts and the meter messages,
# the shell-extension step that ends the welcome dialog, and the engine
# that extracts the product archive. The shell-extension library uses this
# library's file helpers in turn; CMake repeats the pair on link lines.
target_include_directories(kestal_setupflow PUBLIC ${CMAKE_SOURCE_DIR}/src/shellext
    ${CMAKE_SOURCE_DIR}/src/unzip)
target_link_libraries(kestal_setupflow PUBLIC kestal_ui kestal_platform kestal_names
    $<TARGET_NAME_IF_EXISTS:kestal_shellext> $<TARGET_NAME_IF_EXISTS:kestal_unzip>)
