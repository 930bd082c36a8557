"""Independent decoder for the schema tests.

Decodes messages with the pure-Python Protocol Buffers runtime from the
descriptor set that protoc builds out of the .proto sources, so nothing of the
generated C++ code takes part.

  decode.py DESCRIPTOR_SET < JOBS

Each line of JOBS is "TYPE INPUT OUTPUT": INPUT is parsed as the message TYPE
(required fields are not enforced), OUTPUT receives it serialized again. For
every job the dump is printed after a line "== INPUT": one field per line,
"NUMBER NAME: VALUE", nested messages indented in braces, extensions as
"NUMBER [FULL.NAME]", unknown fields as "? NUMBER".
"""
import os
import sys

os.environ['PROTOCOL_BUFFERS_PYTHON_IMPLEMENTATION'] = 'python'

from google.protobuf import descriptor_pb2, descriptor_pool, message_factory  # noqa: E402
from google.protobuf.descriptor import FieldDescriptor  # noqa: E402


def value_text(field, value):
    if field.type == FieldDescriptor.TYPE_ENUM:
        known = field.enum_type.values_by_number.get(value)
        return known.name if known else str(value)
    if field.type == FieldDescriptor.TYPE_STRING:
        return '"' + value.encode('unicode_escape').decode('ascii').replace('"', '\\"') + '"'
    if field.type == FieldDescriptor.TYPE_BYTES:
        return repr(bytes(value))
    if field.type == FieldDescriptor.TYPE_BOOL:
        return 'true' if value else 'false'
    return repr(value)


def dump(message, indent, out):
    pad = '  ' * indent
    for field, value in message.ListFields():
        name = '[' + field.full_name + ']' if field.is_extension else field.name
        values = value if field.label == FieldDescriptor.LABEL_REPEATED else [value]
        for item in values:
            if field.type in (FieldDescriptor.TYPE_MESSAGE, FieldDescriptor.TYPE_GROUP):
                out.append(f'{pad}{field.number} {name} {{')
                dump(item, indent + 1, out)
                out.append(f'{pad}}}')
            else:
                out.append(f'{pad}{field.number} {name}: {value_text(field, item)}')
    for unknown in message.UnknownFields():
        out.append(f'{pad}? {unknown.field_number}')


def main():
    files = descriptor_pb2.FileDescriptorSet()
    with open(sys.argv[1], 'rb') as f:
        files.ParseFromString(f.read())
    pool = descriptor_pool.DescriptorPool()
    for proto in files.file:
        pool.Add(proto)
    classes = message_factory.MessageFactory(pool).GetMessages([proto.name for proto in files.file])
    for line in sys.stdin:
        if not line.strip():
            continue
        type_name, source, target = line.split()
        message = classes[type_name]()
        with open(source, 'rb') as f:
            message.MergeFromString(f.read())
        with open(target, 'wb') as f:
            f.write(message.SerializePartialToString())
        out = ['== ' + source]
        dump(message, 0, out)
        print('\n'.join(out))


if __name__ == '__main__':
    main()
