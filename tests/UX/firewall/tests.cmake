# The firewall page is a preferences page: link the pages (their
# registrations) and the fakes of the daemons and the agent.
target_link_libraries(${VK_TEST_TARGET} PRIVATE ux_preferences_pages ux)
