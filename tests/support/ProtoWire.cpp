/*
 * Builds protobuf fields as bytes: a key of number << 3 plus the wire type, then the payload.
 */
#include "tests/support/ProtoWire.h"

namespace KRTest {

std::string varint(uint64_t value)
{
    // Seven bits at a time, lowest first, the high bit set while more follow: 300 gives AC 02, and
    // 0 still gives one byte.
    std::string bytes;
    do {
        const char byte = char(value & 0x7f);
        value >>= 7;
        bytes += value ? char(byte | 0x80) : byte;
    } while (value);
    return bytes;
}

std::string field(int number, uint64_t value)
{
    return varint(uint64_t(number) << 3) + varint(value);
}

std::string field(int number, const std::string &bytes)
{
    return varint((uint64_t(number) << 3) | 2) + varint(bytes.size()) + bytes;
}

std::string fixed32(int number, uint32_t value)
{
    std::string bytes = varint((uint64_t(number) << 3) | 5);
    for (int i = 0; i < 4; ++i)
        bytes += char((value >> (8 * i)) & 0xff);
    return bytes;
}

} // namespace KRTest
