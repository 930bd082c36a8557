# The core tests link the interface layer and the application's clients
# (KRSuiteClients), and run the fake daemons in this process. Headless: no
# widgets application.
target_link_libraries(${VK_TEST_TARGET} PRIVATE ux velka_app)
set(VK_TEST_GUI OFF)
# About fifteen seconds of tests: shared between two processes.
set(VK_TEST_SHARDS 2)
