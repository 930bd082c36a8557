# The power and incident managers run against the core's suite fixture (the
# fake daemons in this process) and the configuration daemon client's fake
# channel.
target_sources(${VK_TEST_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/UX/application/CoreTestSupport.cpp
                                         ${CMAKE_SOURCE_DIR}/tests/KR/configd/ConfigDClientFakes.cpp)
target_link_libraries(${VK_TEST_TARGET} PRIVATE velka_app)
