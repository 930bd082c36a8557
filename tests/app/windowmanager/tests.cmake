# The whole program in this process on a real X server (Xvfb) under a
# window manager (openbox), against velka-sim as a process. Its main starts
# the server; a second run goes without a window manager.
target_sources(${VK_TEST_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/tools/e2e/E2ESupport.cpp)
add_dependencies(${VK_TEST_TARGET} velka-sim)
target_link_libraries(${VK_TEST_TARGET} PRIVATE velka_app ux_preferences_pages ux vk_fakes vk_ux_fakes)
target_compile_definitions(${VK_TEST_TARGET} PRIVATE VK_SIMULATOR_PATH="$<TARGET_FILE:velka-sim>")
set(VK_TEST_OWN_MAIN ON)
add_test(NAME ${VK_TEST_TARGET}/no-window-manager COMMAND ${VK_TEST_TARGET})
set_tests_properties(${VK_TEST_TARGET}/no-window-manager PROPERTIES TIMEOUT 900
  ENVIRONMENT "VK_TEST_WINDOW_MANAGER=none")
