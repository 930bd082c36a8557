# The simulated suite's news service, read by the feed reader.
target_link_libraries(${VK_TEST_TARGET} PRIVATE vk_simulator)
