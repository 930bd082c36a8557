// Decodes messages built by the generated C++ code with an independent
// decoder: the pure-Python runtime of /usr/bin/python3 (Debian's
// python3-protobuf) reading a descriptor set that protoc builds from the
// .proto sources. See decode.py for the dump format.
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace google::protobuf {
class Message;
}

namespace SchemaTest {

struct Decoded {
    QString dump;         // the decoder's view, one field per line
    QByteArray reencoded; // the decoder's serialization of what it parsed
};

// Decodes every message as its own type. On failure returns nothing and
// sets error.
std::vector<Decoded> decodeIndependently(const std::vector<const google::protobuf::Message *> &messages,
                                         QString *error);

// Decodes raw bytes as the message type named typeName.
std::vector<Decoded> decodeIndependently(const std::vector<std::pair<QString, QByteArray>> &typedBytes,
                                         QString *error);

} // namespace SchemaTest
