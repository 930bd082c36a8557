# Build steps of test_kr_io beyond its sources (VK_TEST_TARGET).
include(${CMAKE_CURRENT_LIST_DIR}/KRTestMessages.cmake)
target_link_libraries(${VK_TEST_TARGET} PRIVATE vk_test_io_proto)
