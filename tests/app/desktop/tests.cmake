# The whole program in this process (offscreen) against velka-sim as a
# process and a notification service of the test on a private bus, or
# against the fake daemons in this process (tests/UX/application's fixture).
target_sources(${VK_TEST_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/tools/e2e/E2ESupport.cpp
                                         ${PROJECT_SOURCE_DIR}/tests/UX/application/CoreTestSupport.cpp)
add_dependencies(${VK_TEST_TARGET} velka-sim velka)
target_link_libraries(${VK_TEST_TARGET} PRIVATE velka_app ux_preferences_pages ux vk_fakes)
target_compile_definitions(${VK_TEST_TARGET} PRIVATE
  VK_SIMULATOR_PATH="$<TARGET_FILE:velka-sim>"
  VK_CONSOLE_PATH="$<TARGET_FILE:velka>")
# Whole-program runs: shared among four processes.
set(VK_TEST_SHARDS 4)
# Compiled on its own: added to a unity batch it would shift the batches,
# whose files lean on each other's includes.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/DesktopLateScanAnswersTest.cpp
                            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
