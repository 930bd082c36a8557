target_link_libraries(${VK_TEST_TARGET} PRIVATE velka_app)
# The program itself, started without a display.
add_dependencies(${VK_TEST_TARGET} velka)
target_compile_definitions(${VK_TEST_TARGET} PRIVATE VK_CONSOLE_PATH="$<TARGET_FILE:velka>")
