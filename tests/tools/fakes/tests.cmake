# The fake file checker is tested through the client's connection, with the
# file-checker tests' fixture.
target_sources(${VK_TEST_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/KR/scan/FCheckTestSupport.cpp)
