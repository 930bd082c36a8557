# The protection-components tests run the suite's fake daemons in this
# process (tests/UX/application's fixture) against the application's clients;
# the notification pages' tests use the configuration daemon client's fake
# channel.
target_sources(${VK_TEST_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/UX/application/CoreTestSupport.cpp
                                         ${CMAKE_SOURCE_DIR}/tests/KR/configd/ConfigDClientFakes.cpp)
target_link_libraries(${VK_TEST_TARGET} PRIVATE velka_app)
