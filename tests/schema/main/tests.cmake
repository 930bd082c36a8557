# This folder, for the files the tests read (__FILE__ is relative when
# ccache rewrites paths to the checkout).
target_compile_definitions(${VK_TEST_TARGET} PRIVATE VK_TEST_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}")
