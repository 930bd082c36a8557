# The settings tests link the interface layer and Qt's item-model tester.
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(${VK_TEST_TARGET} PRIVATE ux Qt6::Test)
