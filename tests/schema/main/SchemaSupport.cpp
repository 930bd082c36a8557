/*
 * Runs the protoc executable as a decoder separate from the generated classes and turns its output
 * into text that tests can compare. The decode functions build argument lists and pass the message
 * bytes to protoc on standard input. For the canonical form, the raw text is parsed into a tree of
 * lines, sorted level by level and printed again.
 */
#include "SchemaSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

namespace SchemaTest {

QString schemaDir()
{
    // tests/schema/main/ -> schema/
    return QDir(QStringLiteral(VK_TEST_SOURCE_DIR)).absoluteFilePath(QStringLiteral("../../../schema"));
}

std::string protoc(const QStringList &arguments, const std::string &input)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("protoc"));
    // Failures are recorded without leaving the function, since a fatal assertion needs a void
    // return type. The caller still receives whatever output there was.
    EXPECT_FALSE(program.isEmpty()) << "protoc not found";
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForStarted());
    process.write(input.data(), qint64(input.size()));
    // protoc reads its input to the end, so without closing the channel it would keep waiting and
    // the 60-second limit would expire.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput().toStdString();
}

std::string decodeRaw(const std::string &bytes)
{
    return protoc({QStringLiteral("--decode_raw")}, bytes);
}

std::string decode(const std::string &type, const QStringList &files, const std::string &bytes)
{
    QStringList arguments{QStringLiteral("-I"), schemaDir(), QStringLiteral("--decode=%1").arg(QString::fromStdString(type))};
    arguments += files;
    return protoc(arguments, bytes);
}

namespace {

// One output line with its nested lines. A group such as "21 {" keeps its header here, while the
// closing brace is not stored.
struct Node {
    std::string line;
    std::vector<Node> children;
};

std::string trim(const std::string &line)
{
    const auto first = line.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : line.substr(first);
}

// The recursion shares one stream: a nested call consumes lines through its own "}", and the
// caller continues right after it. The outermost level ends with the input.
std::vector<Node> parseLevel(std::istringstream &in)
{
    std::vector<Node> nodes;
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty())
            continue;
        if (line == "}")
            break;
        Node node{line, {}};
        // A string value ends in a quotation mark, so a brace inside the data cannot be taken for
        // the start of a group.
        if (line.back() == '{')
            node.children = parseLevel(in);
        nodes.push_back(std::move(node));
    }
    return nodes;
}

void print(std::vector<Node> &nodes, int depth, std::string &out)
{
    for (Node &node : nodes)
        std::sort(node.children.begin(), node.children.end(), [](const Node &a, const Node &b) { return a.line < b.line; });
    // Lines are compared as text, so "10: 9" comes before "2: 3", which is fine as long as both
    // sides are sorted alike. The order of repeated values is lost as well: a test that cares
    // about it has to use decodeRaw.
    std::stable_sort(nodes.begin(), nodes.end(), [](const Node &a, const Node &b) { return a.line < b.line; });
    for (Node &node : nodes) {
        out += std::string(depth * 2, ' ') + node.line + "\n";
        if (node.line.back() == '{') {
            print(node.children, depth + 1, out);
            out += std::string(depth * 2, ' ') + "}\n";
        }
    }
}

} // namespace

std::string canonicalRaw(const std::string &bytes)
{
    std::istringstream in(decodeRaw(bytes));
    auto nodes = parseLevel(in);
    std::string out;
    print(nodes, 0, out);
    return out;
}

} // namespace SchemaTest
