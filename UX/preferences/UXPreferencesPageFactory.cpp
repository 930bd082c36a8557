/*
 * Holds the fixed table of settings pages and makes page controllers from their identifiers. Page
 * classes hand a maker function to the shared factory through registerPage();
 * makePageOrPlaceholder() later looks the identifier up and runs that maker with the services it
 * was given. Where there is no maker, a bare page takes its title from the table.
 */
#include "UX/preferences/UXPreferencesPageFactory.h"

#include "UX/preferences/UXPreferencesPageControllerPro.h"
#include "UX/text/UXLocalizedString.h"

const QList<UXPreferencesPageDescription> &UXPreferencesPages()
{
    // A row's tag must equal its index, because UXPreferencesPageWithTag() indexes the list
    // instead of searching it: tag 5 gives the sixth row, the updater.
    static const QList<UXPreferencesPageDescription> pages{
        {0, UXMainPreferencesPageIdentifier, UX_LOCALIZED_KEY("Main"), QStringLiteral("preferences_main")},
        {1, UXScannerPreferencesPageIdentifier, UX_LOCALIZED_KEY("Scanner"), QStringLiteral("preferences_scanner")},
        {2, UXSentraGuardPreferencesPageIdentifier, UX_LOCALIZED_KEY("Sentra Guard"), QStringLiteral("preferences_sentraguard")},
        {3, UXSentraGatePreferencesPageIdentifier, UX_LOCALIZED_KEY("Sentra Gate"), QStringLiteral("preferences_sentragate")},
        {4, UXExclussionsPreferencesPageIdentifier, UX_LOCALIZED_KEY("Exclusions"), QStringLiteral("preferences_exclussions")},
        {5, UXUpdatePreferencesPageIdentifier, UX_LOCALIZED_KEY("Updater"), QStringLiteral("preferences_update")},
        {6, UXNetworkPreferencesPageIdentifier, UX_LOCALIZED_KEY("Network"), QStringLiteral("preferences_network")},
        {7, UXFirewallPreferencesPageIdentifier, UX_LOCALIZED_KEY("Firewall"), QStringLiteral("preferences_firewall")},
        {8, UXCloudPreferencesPageIdentifier, UX_LOCALIZED_KEY("Velka Cloud"), QStringLiteral("preferences_cloud")},
        {9, UXHQAgentPreferencesPageIdentifier, UX_LOCALIZED_KEY("Mode"), QStringLiteral("preferences_hqagent")},
    };
    return pages;
}

const UXPreferencesPageDescription *UXPreferencesPageWithIdentifier(const QString &identifier)
{
    // The pointer returned leads into the static table, so callers may keep it but do not own it.
    for (const UXPreferencesPageDescription &page : UXPreferencesPages()) {
        if (page.identifier == identifier)
            return &page;
    }
    return nullptr;
}

const UXPreferencesPageDescription *UXPreferencesPageWithTag(int tag)
{
    const QList<UXPreferencesPageDescription> &pages = UXPreferencesPages();
    // Tags -1 and 10 both give null.
    return tag >= 0 && tag < pages.size() ? &pages.at(tag) : nullptr;
}

const QList<int> &UXPreferencesPageCreationOrder()
{
    // The firewall page, tag 7, comes last, after 8 and 9; the others keep the table's order.
    static const QList<int> order{0, 1, 2, 3, 4, 5, 6, 8, 9, 7};
    return order;
}

namespace {

// The slot of a page that has not landed yet: its title, nothing else.
class UXPreferencesPlaceholderPageController : public UXPreferencesPageControllerPro
{
public:
    UXPreferencesPlaceholderPageController(const QString &identifier, const UXPreferencesServices &services)
        : UXPreferencesPageControllerPro(identifier, services)
    {
        // An identifier outside the table leaves the title unset.
        if (const UXPreferencesPageDescription *page = UXPreferencesPageWithIdentifier(identifier))
            setTitle(UX::localizedString(QString::fromUtf8(page->title)));
    }

protected:
    double initialContentHeight() const override { return 240; }
};

} // namespace

UXPreferencesPageFactory &UXPreferencesPageFactory::shared()
{
    // Made on the first call, so registrations run by static initialisers in other files find it
    // ready whatever order they run in.
    static UXPreferencesPageFactory factory;
    return factory;
}

bool UXPreferencesPageFactory::registerPage(const QString &identifier, Make make)
{
    // The first registration of an identifier stands. Refusing an empty function here is what lets
    // makePage() call a maker it finds without testing it.
    if (identifier.isEmpty() || !make || m_Makers.contains(identifier))
        return false;
    m_Makers.insert(identifier, std::move(make));
    return true;
}

std::unique_ptr<UXPreferencesPageController> UXPreferencesPageFactory::makePage(
    const QString &identifier, const UXPreferencesServices &services) const
{
    const auto found = m_Makers.constFind(identifier);
    if (found == m_Makers.constEnd())
        return nullptr;
    return (*found)(services);
}

std::unique_ptr<UXPreferencesPageController> UXPreferencesPageFactory::makePageOrPlaceholder(
    const QString &identifier, const UXPreferencesServices &services) const
{
    // A maker that returns null also ends in the placeholder, so the caller always gets a page.
    if (auto page = makePage(identifier, services))
        return page;
    return std::make_unique<UXPreferencesPlaceholderPageController>(identifier, services);
}
