/*
 * Decodes messages outside the C++ runtime by running protoc and a Python script as child
 * processes within one temporary directory. The Message overload serializes its input and passes
 * it to the byte overload, which builds the descriptor set, writes one input file per message and
 * sends the script a job list on standard input. Dumps then come back on standard output and
 * re-encoded bytes in files, both matched to the inputs by position alone, so job order has to be
 * kept throughout. A failed step sets error and returns an empty vector; an empty input list also
 * yields an empty vector, so callers tell the two apart by error.
 */
#include "IndependentDecoder.h"

#include <google/protobuf/message.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace SchemaTest {

namespace {

// Applies to starting and to finishing separately, so one call of run can wait up to 240 seconds
// before it gives up on the child.
constexpr int kProcessTimeoutMs = 120000;

QDir testSourceDir()
{
    return QDir(QStringLiteral(VK_TEST_SOURCE_DIR));
}

// Succeeds only on a normal exit with code 0. output is written only on success and error only on
// failure; the child's standard error appears just in the failure message.
bool run(const QString &program, const QStringList &arguments, const QByteArray &input, QByteArray *output,
         QString *error)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(kProcessTimeoutMs)) {
        *error = QStringLiteral("cannot start %1: %2").arg(program, process.errorString());
        return false;
    }
    process.write(input);
    // Signals end of input once the data is written. A child that reads to the end of its input
    // would otherwise block until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(kProcessTimeoutMs)) {
        process.kill();
        // Waits for the killed child to end, so that the QProcess is not destroyed while it is
        // still running.
        process.waitForFinished();
        *error = QStringLiteral("%1 did not finish").arg(program);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("%1 failed: %2").arg(program, QString::fromUtf8(process.readAllStandardError()));
        return false;
    }
    *output = process.readAllStandardOutput();
    return true;
}

// Compiles every .proto of the schema into one descriptor set.
bool buildDescriptorSet(const QString &target, QString *error)
{
    const QString protoc = QStandardPaths::findExecutable(QStringLiteral("protoc"));
    if (protoc.isEmpty()) {
        *error = QStringLiteral("protoc not found");
        return false;
    }
    const QDir schema(testSourceDir().filePath(QStringLiteral("../../../schema")));
    // Yields bare file names from this one directory, without descending into others; protoc
    // resolves them through the -I path.
    const QStringList protos = schema.entryList({QStringLiteral("*.proto")}, QDir::Files, QDir::Name);
    if (protos.isEmpty()) {
        *error = QStringLiteral("no .proto files in %1").arg(schema.absolutePath());
        return false;
    }
    // With the imports included, the set can be loaded without any further .proto file.
    QStringList arguments{QStringLiteral("-I"), schema.absolutePath(), QStringLiteral("--include_imports"),
                          QStringLiteral("--descriptor_set_out=") + target};
    arguments += protos;
    QByteArray ignored;
    return run(protoc, arguments, {}, &ignored, error);
}

} // namespace

std::vector<Decoded> decodeIndependently(const std::vector<std::pair<QString, QByteArray>> &typedBytes,
                                         QString *error)
{
    // Removes the directory on every return path, so all results must be read into memory before
    // this function ends.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        *error = QStringLiteral("no temporary directory");
        return {};
    }
    const QString descriptorSet = dir.filePath(QStringLiteral("schema.desc"));
    if (!buildDescriptorSet(descriptorSet, error))
        return {};

    QByteArray jobs;
    for (size_t i = 0; i < typedBytes.size(); ++i) {
        const QString source = dir.filePath(QStringLiteral("in%1.bin").arg(i));
        QFile file(source);
        // A short write counts as failure too. The file closes at the end of each pass, which
        // flushes it before the script starts.
        if (!file.open(QIODevice::WriteOnly) || file.write(typedBytes[i].second) != typedBytes[i].second.size()) {
            *error = QStringLiteral("cannot write %1").arg(source);
            return {};
        }
        jobs += QStringLiteral("%1 %2 %3\n").arg(typedBytes[i].first, source, dir.filePath(QStringLiteral("out%1.bin").arg(i))).toUtf8();
    }

    QByteArray output;
    const QString script = testSourceDir().filePath(QStringLiteral("decode.py"));
    if (!run(QStringLiteral("/usr/bin/python3"), {script, descriptorSet}, jobs, &output, error))
        return {};

    // Each dump follows a line "== <input path>", in job order; values are
    // escaped, so no other line starts that way.
    QStringList dumps;
    for (const QString &line : QString::fromUtf8(output).split(QLatin1Char('\n'))) {
        // A header opens an empty dump, so a message that prints nothing still counts: "== a",
        // "x", "== b" gives "x\n" and "". Lines ahead of the first header are dropped.
        if (line.startsWith(QStringLiteral("== ")))
            dumps.append(QString());
        else if (!dumps.isEmpty() && !line.isEmpty())
            dumps.last() += line + QLatin1Char('\n');
    }
    // From here on, index i refers to the same message in dumps, in typedBytes and in the outN.bin
    // names.
    if (dumps.size() != static_cast<qsizetype>(typedBytes.size())) {
        *error = QStringLiteral("decoder answered %1 of %2 messages").arg(dumps.size()).arg(typedBytes.size());
        return {};
    }
    std::vector<Decoded> result;
    for (qsizetype i = 0; i < dumps.size(); ++i) {
        Decoded decoded;
        decoded.dump = dumps[i];
        QFile file(dir.filePath(QStringLiteral("out%1.bin").arg(i)));
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("decoder wrote no output for message %1").arg(i);
            return {};
        }
        decoded.reencoded = file.readAll();
        result.push_back(decoded);
    }
    return result;
}

std::vector<Decoded> decodeIndependently(const std::vector<const google::protobuf::Message *> &messages,
                                         QString *error)
{
    std::vector<std::pair<QString, QByteArray>> typedBytes;
    for (const auto *message : messages) {
        std::string bytes;
        // The partial form skips the check for required fields, so a message that leaves some
        // unset can still be passed.
        message->SerializePartialToString(&bytes);
        typedBytes.emplace_back(QString::fromStdString(message->GetDescriptor()->full_name()),
                                QByteArray::fromStdString(bytes));
    }
    return decodeIndependently(typedBytes, error);
}

} // namespace SchemaTest
