// The ten settings pages of the preferences window, keyed by identifier,
// and the factory that makes them.
//
// The home page shows a button per page in two rows (UXPreferencesPages():
// tag, identifier, title, image). The window asks the factory for each page
// by identifier; a page registers itself in its own .cpp, so adding a page
// touches no shared list:
//
//   // UX/preferences/pages/UXUpdatePreferencesPageController.cpp
//   UX_PREFERENCES_PAGE(UXUpdatePreferencesPageIdentifier, UXUpdatePreferencesPageController)
//
// The class needs a constructor taking UXPreferencesServices. Registrations
// run at start-up: put them in UX/preferences/pages/, which is built as an
// object library (ux_preferences_pages) that the program, the gallery and
// the preferences tests link whole, so the linker keeps every one. An
// identifier without a registered page gets a placeholder page (an empty
// slot with the page's title) until its page lands.
//
// Main thread (registration: start-up, one thread).
#pragma once

#include "UX/preferences/UXPreferencesPageController.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

inline const QString UXMainPreferencesPageIdentifier = QStringLiteral("MainPreferencesView");
inline const QString UXScannerPreferencesPageIdentifier = QStringLiteral("ScannerPreferencesView");
inline const QString UXSentraGuardPreferencesPageIdentifier = QStringLiteral("SentraGuardPreferencesView");
inline const QString UXSentraGatePreferencesPageIdentifier = QStringLiteral("SentraGatePreferencesView");
inline const QString UXExclussionsPreferencesPageIdentifier = QStringLiteral("ExclussionsPreferencesView");
inline const QString UXUpdatePreferencesPageIdentifier = QStringLiteral("UpdatePreferencesView");
inline const QString UXNetworkPreferencesPageIdentifier = QStringLiteral("NetworkPreferencesView");
inline const QString UXFirewallPreferencesPageIdentifier = QStringLiteral("FirewallPreferencesView");
inline const QString UXCloudPreferencesPageIdentifier = QStringLiteral("CloudPreferencesView");
inline const QString UXHQAgentPreferencesPageIdentifier = QStringLiteral("HQAgentPreferencesView");
// The home page.
inline const QString UXPreferencesToolbarIdentifier = QStringLiteral("PreferencesToolbarView");

struct UXPreferencesPageDescription
{
    int tag;            // the home-page button's tag and the row-major position
    QString identifier; // the page's nib name
    const char *title;  // the home page's title, a key of the string tables
    QString imageName;  // the home page's image
};

// The ten pages by tag (0 to 9): row 0 holds tags 0 to 4, row 1 tags 5 to 9.
const QList<UXPreferencesPageDescription> &UXPreferencesPages();
// The page of an identifier or a tag, or null.
const UXPreferencesPageDescription *UXPreferencesPageWithIdentifier(const QString &identifier);
const UXPreferencesPageDescription *UXPreferencesPageWithTag(int tag);
// The order the window makes the pages in (tags).
const QList<int> &UXPreferencesPageCreationOrder();

class UXPreferencesPageFactory
{
public:
    using Make = std::function<std::unique_ptr<UXPreferencesPageController>(const UXPreferencesServices &services)>;

    // The factory the registrations fill and the window uses.
    static UXPreferencesPageFactory &shared();

    // False (and nothing changes) when the identifier already has a page.
    bool registerPage(const QString &identifier, Make make);
    bool hasPage(const QString &identifier) const { return m_Makers.contains(identifier); }
    // The registered page, or null when none is registered.
    std::unique_ptr<UXPreferencesPageController> makePage(const QString &identifier,
                                                          const UXPreferencesServices &services) const;
    // The registered page, or the placeholder of the slot.
    std::unique_ptr<UXPreferencesPageController> makePageOrPlaceholder(const QString &identifier,
                                                                       const UXPreferencesServices &services) const;

private:
    QHash<QString, Make> m_Makers;
};

// Registers Class (constructed from UXPreferencesServices) as the page of
// the identifier, at start-up.
#define UX_PREFERENCES_PAGE(identifier, Class) \
    [[maybe_unused]] static const bool uxPreferencesPageRegistered_##Class = \
        UXPreferencesPageFactory::shared().registerPage( \
            identifier, [](const UXPreferencesServices &services) -> std::unique_ptr<UXPreferencesPageController> { \
                return std::make_unique<Class>(services); \
            });
