# The preferences tests link every page (their registrations) and the fakes
# of the daemons and the agent.
target_link_libraries(${VK_TEST_TARGET} PRIVATE ux_preferences_pages ux)
# About fifteen seconds of tests: shared between two processes.
set(VK_TEST_SHARDS 2)
