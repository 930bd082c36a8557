target_link_libraries(${VK_TEST_TARGET} PRIVATE velka_app)
