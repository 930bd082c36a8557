# The core tests link the interface layer and the application's clients
# (KRSuiteClients), and run the fake daemons in this process.
target_link_libraries(${VK_TEST_TARGET} PRIVATE ux velka_app)
