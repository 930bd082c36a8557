// Every message, field, enum value and extension of the component and daemon
// channel files, against the listing in expected_schema.txt: number, label,
// type, name and explicit default of each field, enum values in declaration
// order (the first is the implicit default), package and class prefix of
// each file.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QDir>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

// The two pointers are null unless the field is of that kind, so scalars fall through to the
// schema keyword. That keeps sint32 and int32 apart, which cpp_type would merge.
std::string typeOf(const FieldDescriptor *field)
{
    if (field->message_type())
        return field->message_type()->full_name();
    if (field->enum_type())
        return field->enum_type()->full_name();
    return field->type_name();
}

// Only a default written in the schema counts: "default = 0" gives " = 0", while a field without
// one gives an empty string.
std::string defaultOf(const FieldDescriptor *field)
{
    if (!field->has_default_value())
        return {};
    switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_BOOL: return field->default_value_bool() ? " = true" : " = false";
    case FieldDescriptor::CPPTYPE_UINT32: return " = " + std::to_string(field->default_value_uint32());
    case FieldDescriptor::CPPTYPE_INT32: return " = " + std::to_string(field->default_value_int32());
    case FieldDescriptor::CPPTYPE_UINT64: return " = " + std::to_string(field->default_value_uint64());
    case FieldDescriptor::CPPTYPE_INT64: return " = " + std::to_string(field->default_value_int64());
    case FieldDescriptor::CPPTYPE_ENUM: return " = " + field->default_value_enum()->name();
    // Covers bytes fields as well, since they share this C++ type with strings.
    case FieldDescriptor::CPPTYPE_STRING: return " = \"" + field->default_value_string() + "\"";
    default: return " = ?";
    }
}

// Builds the text shared by ordinary fields and extensions. A packed repeated uint32 named ids
// with number 4 becomes "4 repeated uint32 ids [packed]"; any change to spacing or order here must
// be matched in the listing.
std::string fieldLine(const FieldDescriptor *field)
{
    const char *label = field->is_required() ? "required" : field->is_repeated() ? "repeated" : "optional";
    std::string line = std::to_string(field->number()) + " " + label + " " + typeOf(field) + " " + field->name()
        + defaultOf(field);
    if (field->real_containing_oneof())
        line += " (oneof " + field->real_containing_oneof()->name() + ")";
    if (field->is_packed())
        line += " [packed]";
    return line;
}

// Walks a message and its nested types depth first, appending to both vectors so that one pair can
// gather a whole file. Enums declared at file level are not reached from here; callers add them
// themselves.
void collect(const Descriptor *message, std::vector<const Descriptor *> &messages,
             std::vector<const EnumDescriptor *> &enums)
{
    messages.push_back(message);
    for (int i = 0; i < message->enum_type_count(); ++i)
        enums.push_back(message->enum_type(i));
    for (int i = 0; i < message->nested_type_count(); ++i)
        collect(message->nested_type(i), messages, enums);
}

// The file as the listing writes it: enums, then messages, each sorted by
// full name; fields by number; extensions by name.
std::string render(const FileDescriptor *file)
{
    google::protobuf::FileDescriptorProto proto;
    file->CopyTo(&proto);
    // A file without the option prints "-", which keeps an absent prefix distinct from an empty
    // one.
    const std::string prefix = proto.options().has_objc_class_prefix() ? proto.options().objc_class_prefix() : "-";
    std::string out = "file " + file->name() + " package " + file->package() + " prefix " + prefix + "\n";

    std::vector<const Descriptor *> messages;
    std::vector<const EnumDescriptor *> enums;
    for (int i = 0; i < file->message_type_count(); ++i)
        collect(file->message_type(i), messages, enums);
    for (int i = 0; i < file->enum_type_count(); ++i)
        enums.push_back(file->enum_type(i));
    // Generic, because it orders enums, messages and extension fields alike. Full names are unique
    // within a pool, so the unstable std::sort still gives one fixed order.
    const auto byName = [](const auto *a, const auto *b) { return a->full_name() < b->full_name(); };
    std::sort(enums.begin(), enums.end(), byName);
    std::sort(messages.begin(), messages.end(), byName);

    for (const EnumDescriptor *e : enums) {
        out += "enum " + e->full_name() + ":";
        // Values stay unsorted, because their order carries meaning. Two values A and B print as
        // "enum p.E: 0 A, 1 B".
        for (int i = 0; i < e->value_count(); ++i)
            out += (i ? ", " : " ") + std::to_string(e->value(i)->number()) + " " + e->value(i)->name();
        out += "\n";
    }
    for (const Descriptor *message : messages) {
        out += "message " + message->full_name() + "\n";
        std::vector<const FieldDescriptor *> fields;
        for (int i = 0; i < message->field_count(); ++i)
            fields.push_back(message->field(i));
        // field(i) follows declaration order; sorting by number means that moving a field within
        // its message leaves the listing unchanged.
        std::sort(fields.begin(), fields.end(), [](auto *a, auto *b) { return a->number() < b->number(); });
        for (const FieldDescriptor *field : fields)
            out += "  " + fieldLine(field) + "\n";
        // The stored end is exclusive, hence the minus one: start 100 and end 200 print as "100 to
        // 199".
        for (int i = 0; i < message->extension_range_count(); ++i)
            out += "  extensions " + std::to_string(message->extension_range(i)->start) + " to "
                + std::to_string(message->extension_range(i)->end - 1) + "\n";
    }
    std::vector<const FieldDescriptor *> extensions;
    for (int i = 0; i < file->extension_count(); ++i)
        extensions.push_back(file->extension(i));
    std::sort(extensions.begin(), extensions.end(), byName);
    // For an extension, containing_type is the message being extended, not the scope that declares
    // it.
    for (const FieldDescriptor *extension : extensions)
        out += "extend " + extension->containing_type()->full_name() + " " + fieldLine(extension) + "\n";
    return out;
}

// The expected listing, split into one block per file.
std::map<std::string, std::string> expectedFiles()
{
    QFile file(QDir(QStringLiteral(VK_TEST_SOURCE_DIR)).filePath(QStringLiteral("expected_schema.txt")));
    // ASSERT_TRUE cannot be used in a function that returns a value. If the open fails, the map
    // comes back empty, but the test is already marked as failed.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << file.fileName().toStdString();
    std::map<std::string, std::string> files;
    std::string current;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const std::string line = raw.toStdString();
        if (line.empty())
            continue;
        // Takes the word after "file " as the key: in "file a.proto package p" the next space is
        // at 12, so 12 - 5 = 7 characters give "a.proto".
        if (line.rfind("file ", 0) == 0)
            current = line.substr(5, line.find(' ', 5) - 5);
        // The header line is stored too, because render starts with the same line. Blank lines are
        // skipped, and each kept line ends in a newline just as render writes it.
        files[current] += line + "\n";
    }
    return files;
}

TEST(DaemonSchemaListing, EveryFileMatchesTheListing)
{
    const auto expected = expectedFiles();
    // Catches a block lost from or added to the listing, which the loop alone would not notice as
    // it visits only the names it finds there. Adding a schema file to the listing means raising
    // this number.
    ASSERT_EQ(expected.size(), 64u);
    // Holds the schemas of the generated code linked into this binary, so a listed file that is
    // not linked in comes back as null.
    const auto *pool = google::protobuf::DescriptorPool::generated_pool();
    for (const auto &[name, listing] : expected) {
        SCOPED_TRACE(name);
        const FileDescriptor *file = pool->FindFileByName(name);
        // Ends the whole test at the first unknown file, since render would dereference the
        // pointer; a mismatch below only records a failure and goes on to the next file.
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(render(file), listing);
    }
}

// Checks properties of the schema itself, using the listing only for its file names.
TEST(DaemonSchemaListing, EnumValuesAscendAndEveryFileIsProto2WithoutMapsOrGroups)
{
    const auto *pool = google::protobuf::DescriptorPool::generated_pool();
    for (const auto &[name, listing] : expectedFiles()) {
        SCOPED_TRACE(name);
        const FileDescriptor *file = pool->FindFileByName(name);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO2);
        std::vector<const Descriptor *> messages;
        std::vector<const EnumDescriptor *> enums;
        for (int i = 0; i < file->message_type_count(); ++i)
            collect(file->message_type(i), messages, enums);
        for (int i = 0; i < file->enum_type_count(); ++i)
            enums.push_back(file->enum_type(i));
        for (const EnumDescriptor *e : enums) {
            // Strictly less, so aliases fail as well: 0, 1, 1 is rejected at the last pair. It
            // also makes the first value, the implicit default, the lowest one.
            for (int i = 1; i < e->value_count(); ++i)
                EXPECT_LT(e->value(i - 1)->number(), e->value(i)->number()) << e->full_name();
        }
        for (const Descriptor *message : messages) {
            // A map field is compiled into a repeated field of a synthetic nested message with
            // this option set, and collect picks that message up with the other nested types.
            EXPECT_FALSE(message->options().map_entry()) << message->full_name();
            // Looks at type rather than cpp_type, because groups and ordinary messages share one
            // C++ type.
            for (int i = 0; i < message->field_count(); ++i)
                EXPECT_NE(message->field(i)->type(), FieldDescriptor::TYPE_GROUP) << message->field(i)->full_name();
        }
    }
}

} // namespace
