# The test-only messages of tests/KR/io, as an object library
# (vk_test_io_proto) so that every registration is linked.
include_guard(GLOBAL)

set(_vk_test_proto ${PROJECT_SOURCE_DIR}/tests/KR/io/KRTestMessages.proto)
set(_vk_test_proto_out ${PROJECT_BINARY_DIR}/generated/tests/KR/io)
file(MAKE_DIRECTORY ${_vk_test_proto_out})
add_custom_command(
  OUTPUT ${_vk_test_proto_out}/KRTestMessages.pb.cc ${_vk_test_proto_out}/KRTestMessages.pb.h
  COMMAND protobuf::protoc --cpp_out=${PROJECT_BINARY_DIR}/generated -I ${PROJECT_SOURCE_DIR} ${_vk_test_proto}
  DEPENDS ${_vk_test_proto}
  COMMENT "protoc KRTestMessages.proto"
  VERBATIM)
add_library(vk_test_io_proto OBJECT ${_vk_test_proto_out}/KRTestMessages.pb.cc)
target_include_directories(vk_test_io_proto PUBLIC ${PROJECT_BINARY_DIR}/generated)
target_link_libraries(vk_test_io_proto PUBLIC protobuf::libprotobuf)
target_compile_options(vk_test_io_proto PRIVATE -Wno-unused-parameter)
