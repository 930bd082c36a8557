/*
 * Gathers the schema files of the component messages and tells whether an extension field is
 * declared in one of them. The constructor reaches each file through the descriptor of one message
 * in it, lists the files in a vector, which keeps their order, and copies them to a hash set for
 * the lookup. The test goes by file and not by message, so one listed message admits every
 * extension that its file declares.
 */
#include "KR/configd/KRConfigDExtensionsRegistry.h"

#include "schema/fcheck_appinfo.pb.h"
#include "schema/fcheck_appstat.pb.h"
#include "schema/fcheck_config.pb.h"
#include "schema/gated_appinfo.pb.h"
#include "schema/gated_appstat.pb.h"
#include "schema/gated_config.pb.h"
#include "schema/generic_appinfo.pb.h"
#include "schema/hqagent_appinfo.pb.h"
#include "schema/hqagent_config.pb.h"
#include "schema/mac_firewall_appinfo.pb.h"
#include "schema/mac_firewall_config.pb.h"
#include "schema/mac_gui_config.pb.h"
#include "schema/mac_sentra_appinfo.pb.h"
#include "schema/mac_sentra_config.pb.h"
#include "schema/mediamonitor_config.pb.h"
#include "schema/root_appinfo.pb.h"
#include "schema/root_appstat.pb.h"
#include "schema/root_config.pb.h"
#include "schema/se_appinfo.pb.h"
#include "schema/se_appstat.pb.h"
#include "schema/se_config.pb.h"
#include "schema/update_appstat.pb.h"
#include "schema/update_config.pb.h"

const KRConfigDExtensionsRegistry &KRConfigDExtensionsRegistry::shared()
{
    // C++ makes concurrent first calls wait for a single initialisation of a function-local
    // static, so no lock is needed here.
    static const KRConfigDExtensionsRegistry registry;
    return registry;
}

KRConfigDExtensionsRegistry::KRConfigDExtensionsRegistry()
{
    // Referring to a message of each file links the file in.
    m_Files = {
        vk::GenericAppInfo::descriptor()->file(),
        vk::MacGUIConfig::descriptor()->file(),
        vk::MacSentraAppInfo::descriptor()->file(),
        vk::MacSentraConfig::descriptor()->file(),
        vk::MacFirewallConfig::descriptor()->file(),
        vk::MacFirewallAppInfo::descriptor()->file(),
        vk::UpdateConfig::descriptor()->file(),
        vk::UpdateAppStat::descriptor()->file(),
        vk::FCheckConfig::descriptor()->file(),
        vk::FCheckAppInfo::descriptor()->file(),
        vk::FCheckAppStat::descriptor()->file(),
        vk::SEConfig::descriptor()->file(),
        vk::SEAppInfo::descriptor()->file(),
        vk::SEAppStat::descriptor()->file(),
        vk::GateDConfig::descriptor()->file(),
        vk::GateDAppInfo::descriptor()->file(),
        vk::GateDAppStat::descriptor()->file(),
        vk::HQAgentConfig::descriptor()->file(),
        vk::HQAgentAppInfo::descriptor()->file(),
        vk::RootConfig::descriptor()->file(),
        vk::RootAppInfo::descriptor()->file(),
        vk::RootAppStat::descriptor()->file(),
        vk::MacMediaMonitorConfig::descriptor()->file(),
    };
    // The protobuf runtime owns the generated file descriptors and has one for each file, so the
    // plain pointers serve as keys and nothing here frees them.
    m_Set.insert(m_Files.begin(), m_Files.end());
}

bool KRConfigDExtensionsRegistry::contains(const google::protobuf::FieldDescriptor *extension) const
{
    // The null test lets a caller pass the result of a failed extension lookup straight in. An
    // ordinary field is refused even when its file is listed.
    return extension && extension->is_extension() && m_Set.count(extension->file()) > 0;
}
