# The simulator's library (scenario, commands, the simulator itself).
target_link_libraries(${VK_TEST_TARGET} PRIVATE vk_simulator)
# velka-sim's command line is run as a process.
add_dependencies(${VK_TEST_TARGET} velka-sim)
target_compile_definitions(${VK_TEST_TARGET} PRIVATE VK_SIMULATOR_PATH="$<TARGET_FILE:velka-sim>")
