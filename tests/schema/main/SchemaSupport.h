// Helpers of the schema tests: the independent decoder (protoc) and the raw
// protobuf writer for hand-made input.
#pragma once

#include "tests/support/ProtoWire.h"

#include <QString>
#include <QStringList>

#include <string>

namespace SchemaTest {

// The directory of the .proto files.
QString schemaDir();

// protoc's output for the bytes on standard input; fails the test on error.
std::string protoc(const QStringList &arguments, const std::string &input);
// Field numbers and raw values only, independent of the schema.
std::string decodeRaw(const std::string &bytes);
// Text format by the schema's names: `type` decoded with `files` loaded.
std::string decode(const std::string &type, const QStringList &files, const std::string &bytes);
// decodeRaw with the fields of every level sorted, for comparing content
// whatever the order of the fields.
std::string canonicalRaw(const std::string &bytes);

// Wire writer.
using KRTest::field;
using KRTest::fixed32;
using KRTest::varint;

} // namespace SchemaTest
