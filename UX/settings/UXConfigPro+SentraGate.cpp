// UXConfigPro: firewall and web-monitor settings (103) and the cloud switch (1).
#include "UX/settings/UXConfigPro.h"

#include "KR/configd/KRComponents.h"

#include "KR/configd/KRConfigD.h"
#include "KR/vk/KRVKSchema.h"
#include "schema/connection_match.pb.h"
#include "schema/list.pb.h"
#include "schema/mac_firewall_config.pb.h"
#include "schema/root_config.pb.h"

namespace {

using Firewall = vk::MacFirewallConfig;

// Ties one bit of a mask to the getter and setter of one boolean in the firewall message. readBits
// and writeBits walk the same rows, so reading and writing cannot drift apart, and a new flag
// needs only one new row.
struct BoolField
{
    quint64 bit;
    bool (Firewall::*get)() const;
    void (Firewall::*set)(bool);
};

// The rows behind blockViruses and setBlockViruses. A bit without a row here is not reported by
// the getter and is dropped by the setter.
const BoolField kVirusFields[] = {
    {UXBlockVirusSuspicious, &Firewall::block_suspicious, &Firewall::set_block_suspicious},
    {UXBlockVirusAdware, &Firewall::block_adware, &Firewall::set_block_adware},
    {UXBlockVirusDialers, &Firewall::block_dialers, &Firewall::set_block_dialers},
    {UXBlockVirusJokes, &Firewall::block_jokes, &Firewall::set_block_jokes},
    {UXBlockVirusRiskware, &Firewall::block_riskware, &Firewall::set_block_riskware},
    {UXBlockVirusHacktools, &Firewall::block_hacktools, &Firewall::set_block_hacktools},
};

// The same scheme for web categories, kept as a table of its own because these bits travel in a
// separate mask from the virus bits.
const BoolField kCategoryFields[] = {
    {UXBlockCategoryNotRecommended, &Firewall::block_not_recommended, &Firewall::set_block_not_recommended},
    {UXBlockCategoryAdultContent, &Firewall::block_adult_content, &Firewall::set_block_adult_content},
    {UXBlockCategoryViolence, &Firewall::block_violence, &Firewall::set_block_violence},
    {UXBlockCategoryWeapons, &Firewall::block_weapons, &Firewall::set_block_weapons},
    {UXBlockCategoryGambling, &Firewall::block_gambling, &Firewall::set_block_gambling},
    {UXBlockCategoryDrugs, &Firewall::block_drugs, &Firewall::set_block_drugs},
    {UXBlockCategoryObsceneLanguage, &Firewall::block_obscene_language, &Firewall::set_block_obscene_language},
    {UXBlockCategoryChats, &Firewall::block_chats, &Firewall::set_block_chats},
    {UXBlockCategoryTerrorism, &Firewall::block_terrorism, &Firewall::set_block_terrorism},
    {UXBlockCategoryFreeEmail, &Firewall::block_free_email, &Firewall::set_block_free_email},
    {UXBlockCategorySocialNetworks, &Firewall::block_social_networks, &Firewall::set_block_social_networks},
    {UXBlockCategoryDueToCopyrightNotice, &Firewall::block_due_to_copyright_notice,
     &Firewall::set_block_due_to_copyright_notice},
    {UXBlockCategoryInfectionSource, &Firewall::block_infection_source, &Firewall::set_block_infection_source},
};

// Takes the table by reference to an array, so N is deduced and no length has to be passed or kept
// in step.
template <std::size_t N>
quint64 readBits(const Firewall &config, const BoolField (&fields)[N])
{
    quint64 bits = 0;
    for (const BoolField &field : fields) {
        if ((config.*field.get)())
            bits |= field.bit;
    }
    return bits;
}

// Writes every field of the table, not just those whose bit is set: a clear bit stores false. With
// only UXBlockVirusJokes given, block_jokes becomes true and the other five virus fields become
// false, so callers must pass the full mask they want to end up with.
template <std::size_t N>
void writeBits(Firewall &config, const BoolField (&fields)[N], quint64 bits)
{
    for (const BoolField &field : fields)
        (config.*field.set)((bits & field.bit) != 0);
}

// A field that is present but empty counts as absent, here and in hasExePath. The white list holds
// sites and applications together, and these two tests are what tells them apart.
bool hasAddress(const vk::ConnectionMatch &item)
{
    return item.has_address() && !item.address().empty();
}

bool hasExePath(const vk::ConnectionMatch &item)
{
    return item.has_exe_path() && !item.exe_path().empty();
}

// Null means the field was not set at all, which is different from a list that is set and empty.
// Otherwise the caller gets its own copy, which later edits of the configuration do not reach.
std::shared_ptr<vk::ConnectionMatchList> copyOf(bool has, const vk::ConnectionMatchList &list)
{
    return has ? std::make_shared<vk::ConnectionMatchList>(list) : nullptr;
}

// Replaces the white list's items of one kind: the new items first, then
// every existing item that is kept.
void replaceWhiteListItems(Firewall &config, const QStringList &values, bool sites)
{
    // Built apart from the configuration because the second loop still reads the old white list;
    // it is put in place only once both parts are complete.
    vk::ConnectionMatchList items;
    for (const QString &value : values) {
        vk::ConnectionMatch *item = items.add_item();
        if (sites)
            item->set_address(value.toStdString());
        else
            item->set_exe_path(value.toStdString());
    }
    // Example: the list holds {address: a.com} and {exe_path: /x}. With sites true, hasExePath
    // gives false for the first, which is dropped since the new values replace it, and true for
    // the second, which is kept. With sites false the outcome is the reverse.
    for (const vk::ConnectionMatch &item : config.whitelist().item()) {
        // Sites keep the items with a path; applications those without one.
        if (hasExePath(item) == sites)
            *items.add_item() = item;
    }
    *config.mutable_whitelist()->mutable_item() = items.item();
}

} // namespace

// --- Firewall ---

std::shared_ptr<vk::ConnectionMatchList> UXConfigPro::allowList() const
{
    const Firewall &config = *m_ConfigD->macFirewall()->appConfig();
    return copyOf(config.has_allow_list(), config.allow_list());
}

// Unlike allowList() and denyList(), this hands out pointers into the live message without
// copying. change() edits that message in place, so use them at once and do not hold them across a
// change. A null pointer stands for a list that is not set.
UXConfigPro::FirewallLists UXConfigPro::firewallLists() const
{
    const Firewall &config = *m_ConfigD->macFirewall()->appConfig();
    return {config.has_allow_list() ? &config.allow_list() : nullptr,
            config.has_deny_list() ? &config.deny_list() : nullptr};
}

// Replaces the whole list. The edit may capture by reference because change() runs it before
// returning; only the sending goes on afterwards.
void UXConfigPro::setAllowList(const vk::ConnectionMatchList &list)
{
    change(*m_ConfigD->macFirewall(), [&](google::protobuf::Message &message) {
        *static_cast<Firewall &>(message).mutable_allow_list() = list;
    });
}

// Appends without looking for an equal item, so adding the same one twice stores it twice. The
// path is spelled out only because done comes after it in the parameter list.
void UXConfigPro::addToAllowList(const vk::ConnectionMatch &item, KRCompletion done)
{
    change(
        *m_ConfigD->macFirewall(),
        [&](google::protobuf::Message &message) {
            *static_cast<Firewall &>(message).mutable_allow_list()->add_item() = item;
        },
        SendPath::Common, std::move(done));
}

std::shared_ptr<vk::ConnectionMatchList> UXConfigPro::denyList() const
{
    const Firewall &config = *m_ConfigD->macFirewall()->appConfig();
    return copyOf(config.has_deny_list(), config.deny_list());
}

void UXConfigPro::setDenyList(const vk::ConnectionMatchList &list)
{
    change(*m_ConfigD->macFirewall(), [&](google::protobuf::Message &message) {
        *static_cast<Firewall &>(message).mutable_deny_list() = list;
    });
}

void UXConfigPro::addToDenyList(const vk::ConnectionMatch &item, KRCompletion done)
{
    change(
        *m_ConfigD->macFirewall(),
        [&](google::protobuf::Message &message) {
            *static_cast<Firewall &>(message).mutable_deny_list()->add_item() = item;
        },
        SendPath::Common, std::move(done));
}

// Both lists go into one edit, hence one undo record and one send. Two separate setter calls could
// end with one list accepted and the other taken back.
void UXConfigPro::setAllowList(const vk::ConnectionMatchList &allow, const vk::ConnectionMatchList &deny)
{
    change(*m_ConfigD->macFirewall(), [&](google::protobuf::Message &message) {
        auto &config = static_cast<Firewall &>(message);
        *config.mutable_allow_list() = allow;
        *config.mutable_deny_list() = deny;
    });
}

int UXConfigPro::firewallMode() const
{
    // Callers get 0 when no mode is set, so an unset field does not show up as the schema's
    // default.
    const Firewall &config = *m_ConfigD->macFirewall()->appConfig();
    return config.has_firewall_mode() ? int(config.firewall_mode()) : 0;
}

void UXConfigPro::setFirewallMode(int mode)
{
    // The generated setter aborts on a number the schema does not list.
    if (!vk::MacFirewallMode_IsValid(mode)) {
        KR_LOG_ERROR(QStringLiteral("%1: invalid firewall mode %2").arg(logUUID()).arg(mode));
        // Leaves before change(), so a bad number edits nothing, records no undo step and sends
        // nothing.
        return;
    }
    change(*m_ConfigD->macFirewall(), [&](google::protobuf::Message &message) {
        static_cast<Firewall &>(message).set_firewall_mode(static_cast<vk::MacFirewallMode>(mode));
    });
}

bool UXConfigPro::canStartFirewall() const
{
    return m_ConfigD->canStartFirewall();
}

bool UXConfigPro::canStopFirewall() const
{
    return m_ConfigD->canStopFirewall();
}

// --- Web monitor ---

std::optional<QStringList> UXConfigPro::blackList() const
{
    const Firewall &config = *m_ConfigD->macFirewall()->appConfig();
    // An empty list is reported as nullopt, so a caller never receives an empty QStringList from
    // here.
    if (config.blacklist().item_size() == 0)
        return std::nullopt;
    QStringList addresses;
    for (const vk::ConnectionMatch &item : config.blacklist().item())
        addresses.append(QString::fromStdString(item.address()));
    return addresses;
}

void UXConfigPro::setBlackList(const QStringList &addresses)
{
    change(*m_ConfigD->macFirewall(), [&](google::protobuf::Message &message) {
        auto *list = static_cast<Firewall &>(message).mutable_blacklist();
        // The old items go first, since this setter replaces the list instead of adding to it.
        // Passing no addresses leaves it empty, and blackList() then returns nullopt.
        list->clear_item();
        for (const QString &address : addresses)
            list->add_item()->set_address(address.toStdString());
    });
}

std::optional<QStringList> UXConfigPro::whiteList() const
{
    const Firewall &config = *m_ConfigD->macFirewall()->appConfig();
    // Counts items of both kinds, before the filter below. A white list holding just one
    // application therefore gives an empty list of sites, not nullopt.
    if (config.whitelist().item_size() == 0)
        return std::nullopt;
    QStringList addresses;
    for (const vk::ConnectionMatch &item : config.whitelist().item()) {
        // An item carrying both an address and a path is listed neither here nor among the
        // excluded applications.
        if (hasAddress(item) && !hasExePath(item))
            addresses.append(QString::fromStdString(item.address()));
    }
    return addresses;
}

void UXConfigPro::setWhiteList(const QStringList &addresses)
{
    // Only the site part is exchanged; items with an application path stay in the list behind the
    // new ones.
    change(*m_ConfigD->macFirewall(), [&](google::protobuf::Message &message) {
        replaceWhiteListItems(static_cast<Firewall &>(message), addresses, true);
    });
}

std::optional<QStringList> UXConfigPro::sentraGateExcludedApplications() const
{
    const Firewall &config = *m_ConfigD->macFirewall()->appConfig();
    if (config.whitelist().item_size() == 0)
        return std::nullopt;
    QStringList paths;
    for (const vk::ConnectionMatch &item : config.whitelist().item()) {
        // The mirror image of the test in whiteList(): a path and no address.
        if (hasExePath(item) && !hasAddress(item))
            paths.append(QString::fromStdString(item.exe_path()));
    }
    return paths;
}

void UXConfigPro::setSentraGateExcludedApplications(const QStringList &paths)
{
    // Replaces the items that have a path and keeps those without one, so the sites set through
    // setWhiteList survive.
    change(*m_ConfigD->macFirewall(), [&](google::protobuf::Message &message) {
        replaceWhiteListItems(static_cast<Firewall &>(message), paths, false);
    });
}

bool UXConfigPro::shouldUnwrapSSL() const
{
    return m_ConfigD->macFirewall()->appConfig()->unwrap_ssl();
}

void UXConfigPro::setShouldUnwrapSSL(bool unwrap)
{
    change(*m_ConfigD->macFirewall(), [&](google::protobuf::Message &message) {
        static_cast<Firewall &>(message).set_unwrap_ssl(unwrap);
    });
}

bool UXConfigPro::isSafeSearchEnabled() const
{
    return m_ConfigD->macFirewall()->appConfig()->http_safe_search();
}

void UXConfigPro::setSafeSearchEnabled(bool enabled)
{
    change(*m_ConfigD->macFirewall(), [&](google::protobuf::Message &message) {
        static_cast<Firewall &>(message).set_http_safe_search(enabled);
    });
}

bool UXConfigPro::shouldBlockUnchecked() const
{
    return m_ConfigD->macFirewall()->appConfig()->block_unchecked();
}

void UXConfigPro::setShouldBlockUnchecked(bool block)
{
    change(*m_ConfigD->macFirewall(), [&](google::protobuf::Message &message) {
        static_cast<Firewall &>(message).set_block_unchecked(block);
    });
}

quint64 UXConfigPro::blockViruses() const
{
    return readBits(*m_ConfigD->macFirewall()->appConfig(), kVirusFields);
}

void UXConfigPro::setBlockViruses(quint64 bits)
{
    // The mask is complete, not a difference: virus kinds missing from bits are switched off.
    change(*m_ConfigD->macFirewall(), [&](google::protobuf::Message &message) {
        writeBits(static_cast<Firewall &>(message), kVirusFields, bits);
    });
}

quint64 UXConfigPro::blockCategories() const
{
    return readBits(*m_ConfigD->macFirewall()->appConfig(), kCategoryFields);
}

void UXConfigPro::setBlockCategories(quint64 bits)
{
    change(*m_ConfigD->macFirewall(), [&](google::protobuf::Message &message) {
        writeBits(static_cast<Firewall &>(message), kCategoryFields, bits);
    });
}

double UXConfigPro::sentraGateScanTimeout() const
{
    const Firewall &config = *m_ConfigD->macFirewall()->appConfig();
    const quint32 milliseconds = config.scan_timeout();
    // One second is the least this reports: 0, 400 and 1000 all give 1.0, while 1500 gives 1.5.
    // Dividing by 1000.0 and not 1000 keeps the fraction.
    return milliseconds > 1000 ? milliseconds / 1000.0 : 1.0;
}

void UXConfigPro::setSentraGateScanTimeout(double seconds)
{
    // The field holds milliseconds while callers work in seconds. This setter applies no minimum
    // itself; the one-second floor is in the getter.
    change(*m_ConfigD->macFirewall(), [&](google::protobuf::Message &message) {
        static_cast<Firewall &>(message).set_scan_timeout(UX::millisecondsFromSeconds32(seconds));
    });
}

bool UXConfigPro::sentraGateShouldUseCloud() const
{
    // The cloud switch belongs to the root component's configuration, not the firewall's, so both
    // the getter and the setter go through root().
    return m_ConfigD->root()->appConfig()->use_cloud();
}

void UXConfigPro::setSentraGateShouldUseCloud(bool useCloud)
{
    change(*m_ConfigD->root(), [&](google::protobuf::Message &message) {
        static_cast<vk::RootConfig &>(message).set_use_cloud(useCloud);
    });
}

bool UXConfigPro::canStartSentraGate() const
{
    return m_ConfigD->canStartSentraGate();
}
