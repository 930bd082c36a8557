# The SQLite wrapper is linked only where a database is opened.
target_link_libraries(${VK_TEST_TARGET} PRIVATE kr_sqlite)
