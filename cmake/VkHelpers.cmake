# vk_glob_sources(OUT DIR): every .cpp/.h below DIR (re-globbed when files appear).
function(vk_glob_sources out dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()

# vk_add_test_dir(NAME DIR LIBS...): one GoogleTest executable from every *.cpp in DIR.
function(vk_add_test_dir name dir)
  file(GLOB _srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name} ${_srcs})
  target_link_libraries(${name} PRIVATE vk_test_support ${ARGN})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# vk_unity_build(TARGET): compile TARGET's sources in batches of eight, so
# that the Qt, protobuf and standard headers every file includes are parsed
# once per batch instead of once per file (with VK_UNITY_BUILD, the default).
# File-level names (an anonymous namespace, a static function or variable)
# must then be unique among the target's files; a file that cannot share a
# batch is marked with the source property SKIP_UNITY_BUILD_INCLUSION.
function(vk_unity_build target)
  if(VK_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()
