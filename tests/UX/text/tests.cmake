# The text tests link the interface library; TextTestMain.cpp gives them a
# GUI application for fonts and layout.
target_link_libraries(${VK_TEST_TARGET} PRIVATE ux)
