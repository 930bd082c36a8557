# The simulator's library (scenario, commands, the simulator itself).
target_link_libraries(${VK_TEST_TARGET} PRIVATE vk_simulator)
