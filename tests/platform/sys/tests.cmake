# Where the module loader must look: from the build's program and from a
# program installed under a prefix.
target_compile_definitions(${VK_TEST_TARGET} PRIVATE
  VK_PROGRAM_FOLDER="$<TARGET_FILE_DIR:velka>"
  VK_INSTALL_LIBDIR="${CMAKE_INSTALL_LIBDIR}")
