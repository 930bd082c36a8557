// Raw protobuf wire writer for hand-made input: fields as a peer writes
// them, whatever the schema lists.
//
//   const std::string bytes = KRTest::field(1, 22) + KRTest::field(21, KRTest::field(1, std::string("x")));
#pragma once

#include <cstdint>
#include <string>

namespace KRTest {

std::string varint(uint64_t value);
std::string field(int number, uint64_t value);           // varint
std::string field(int number, const std::string &bytes); // length-delimited
std::string fixed32(int number, uint32_t value);

} // namespace KRTest
