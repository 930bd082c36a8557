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
  vk_unity_build(${name})
endfunction()

# vk_add_test_runs(NAME SHARDS): the executable's tests for ctest. By default
# each process runs a share of the executable's tests (GoogleTest's shards:
# test_x, or test_x/1of4 ...): starting a sanitized program costs about half
# a second, more than most tests. With VK_TEST_PER_CASE every test runs in a
# process of its own under its own name.
function(vk_add_test_runs name shards)
  if(VK_TEST_PER_CASE)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  elseif(shards LESS_EQUAL 1)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 900)
  else()
    math(EXPR _last "${shards} - 1")
    foreach(_index RANGE ${_last})
      math(EXPR _number "${_index} + 1")
      set(_test "${name}/${_number}of${shards}")
      add_test(NAME ${_test} COMMAND ${name})
      set_tests_properties(${_test} PROPERTIES TIMEOUT 900
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${_index}")
    endforeach()
  endif()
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
