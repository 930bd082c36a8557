# The end-to-end tests start velka-sim (and velka) as processes and link the
# application's library for the clients and the interface layer for the core.
add_dependencies(${VK_TEST_TARGET} velka-sim velka)
target_link_libraries(${VK_TEST_TARGET} PRIVATE velka_app ux_preferences_pages ux)
# The firewall page is drawn (offscreen): a widgets application.
set(VK_TEST_GUI ON)
target_compile_definitions(${VK_TEST_TARGET} PRIVATE
  VK_SIMULATOR_PATH="$<TARGET_FILE:velka-sim>"
  VK_CONSOLE_PATH="$<TARGET_FILE:velka>")
# Two minutes of whole-suite runs: shared among six processes.
set(VK_TEST_SHARDS 6)
