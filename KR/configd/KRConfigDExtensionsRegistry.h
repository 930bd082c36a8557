// KRConfigDExtensionsRegistry: the component extensions that the
// configuration-daemon channels parse inside AppConfig, AppInfo and AppStat.
//
//   if (KRConfigDExtensionsRegistry::shared().contains(extension)) ...
//
// The protobuf runtime parses every extension linked into the program, so
// this registry does not steer parsing: it names the schema files whose
// component messages the channels use, and a component message of another
// file is treated as absent (the configuration handlers skip it). Built once,
// on first use, safe from any thread; never changed afterwards.
#pragma once

#include <google/protobuf/descriptor.h>

#include <unordered_set>
#include <vector>

class KRConfigDExtensionsRegistry
{
public:
    static const KRConfigDExtensionsRegistry &shared();

    // The schema files, in the order they were added.
    const std::vector<const google::protobuf::FileDescriptor *> &files() const { return m_Files; }
    // Whether the extension is declared in one of the files.
    bool contains(const google::protobuf::FieldDescriptor *extension) const;

private:
    KRConfigDExtensionsRegistry();

    std::vector<const google::protobuf::FileDescriptor *> m_Files;
    std::unordered_set<const google::protobuf::FileDescriptor *> m_Set;
};
