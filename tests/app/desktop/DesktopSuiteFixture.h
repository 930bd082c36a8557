// A suite test that runs the program in this process: its sounds, settings
// and notification centre are fakes, and the program is terminated before
// the suite goes away. Fixtures that hold more override TearDown, release
// their own and call DesktopSuiteFixture::TearDown.
#pragma once

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRUser.h"
#include "UX/application/UXCore.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverDashboardController.h"
#include "UX/popover/UXPopoverFooterController.h"
#include "UX/popover/UXPopoverMainPage.h"
#include "UX/preferences/UXPreferencesWindowControllerPro.h"
#include "UX/threats/UXFTTileView.h"
#include "UX/threats/UXThreatPanelControllerPro.h"
#include "UX/tiles/UXViewPanel.h"
#include "UX/toolkit/UXWindow.h"
#include "app/AppDelegate.h"
#include "app/VelkaDesktop.h"
#include "base/KRScheduler.h"
#include "platform/KRFakeSoundPlayer.h"
#include "platform/KRFakeUserDefaults.h"
#include "platform/KRInstalled.h"
#include "platform/KRLocalURLIntake.h"
#include "tests/app/desktop/DesktopEnvironment.h"
#include "tests/tools/e2e/E2ESupport.h"
#include "tools/fakes/ux/UXFakeUserNotificationCenter.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <sys/stat.h>

// The group of the user who runs the tests as the administrators' group
// while it lives, as velka --suite has it (the simulated agent's
// administrator is that user).
class CurrentUserAsAdministrator
{
public:
    CurrentUserAsAdministrator() : m_Previous(KRUserGroup::administratorsGroupNames())
    {
        if (const auto group = KRUserGroup::currentUserGroup())
            KRUserGroup::setAdministratorsGroupNames({group->identity().posixName});
    }
    ~CurrentUserAsAdministrator() { KRUserGroup::setAdministratorsGroupNames(m_Previous); }
    CurrentUserAsAdministrator(const CurrentUserAsAdministrator &) = delete;
    CurrentUserAsAdministrator &operator=(const CurrentUserAsAdministrator &) = delete;

    // Whether the user is in that group now (it may not be looked up).
    static bool holds()
    {
        const auto user = KRUser::currentUser();
        return user && user->isMemberOfGroup(KRUserGroup::firstExistingGroup(KRUserGroup::administratorsGroupNames()));
    }

private:
    QStringList m_Previous;
};

class DesktopSuiteFixture : public SuiteTest
{
protected:
    void TearDown() override
    {
        // A simulator the test stopped (SIGSTOP) goes on before the program ends.
        if (m_Simulator)
            m_Simulator->resume();
        stopDesktop();
        // Notifications hold their producers, which hold the suite's clients.
        notifications->clear();
        deployRights.reset();
        SuiteTest::TearDown();
    }

    // The program without a tray over the suite's clients and these
    // services, with the installer (by default one that fails); started,
    // not waited for.
    void startDesktop(const UXCoreServices &services, std::shared_ptr<UXAgentInstaller> installer = nullptr)
    {
        desktop = VelkaDesktop::create(environmentOver(services, std::move(installer)));
        desktop->start();
    }

    // The same, with its hand-over socket in handOverRuntime()/velka.
    void startDesktopWithHandOver(const UXCoreServices &services)
    {
        ASSERT_TRUE(m_HandOverRuntime.isValid());
        const QString folder = QDir(m_HandOverRuntime.path()).filePath(QStringLiteral("velka"));
        ASSERT_TRUE(QFileInfo(folder).isDir() || ::mkdir(QFile::encodeName(folder).constData(), 0700) == 0);
        VelkaDesktop::Environment environment = environmentOver(services);
        environment.intake = std::make_shared<KRLocalURLIntake>(QDir(folder).filePath(QStringLiteral("url-handler.sock")));
        desktop = VelkaDesktop::create(std::move(environment));
        desktop->start();
    }

    // The preferences window opened from the popover's caption, on the page;
    // null when the window does not show or the page is not a Page.
    template <class Page>
    Page *openPreferencesPage(const QString &identifier)
    {
        desktop->popover()->showPreferences();
        UXPreferencesWindowControllerPro *preferences = desktop->preferences();
        if (!preferences || !settle([&] { return preferences->window()->isVisible(); }))
            return nullptr;
        preferences->showPage(identifier);
        return dynamic_cast<Page *>(preferences->pageWithIdentifier(identifier));
    }

    void stopDesktop()
    {
        if (desktop)
            desktop->terminate();
        desktop.reset();
    }

    std::shared_ptr<UXCore> core() const { return desktop->delegate()->core(); }
    UXPopoverControllerPro &popover() const { return *desktop->popover(); }
    // The dashboard of the current core (each core gets a main page of its own).
    UXPopoverDashboardController &dashboard() const
    {
        UXPopoverDashboardController &page = *popover().mainPageController()->dashboardPageController();
        page.view();
        return page;
    }

    // The threat panel, or null while there is none.
    UXThreatPanelControllerPro *threatPanel() const
    {
        if (!desktop || !desktop->popover() || !desktop->popover()->footerController())
            return nullptr;
        return dynamic_cast<UXThreatPanelControllerPro *>(
            desktop->popover()->footerController()->threatPanelController().get());
    }
    // The threats page as the popover opens it, with the default
    // scenario's three tiles, not animated; null when it does not show.
    UXFTTileView *openThreats()
    {
        popover().showThreats();
        if (!settle([&] { return threatPanel() && threatPanel()->window()->isVisible(); }))
            return nullptr;
        UXFTTileView *tiles = threatPanel()->threatViewController()->tileView();
        if (!settle([&] { return tiles->contentManager().numberOfItems() == 3; }))
            return nullptr;
        tiles->panel().setAnimated(false);
        return tiles;
    }

    // The time on the program's clock.
    double now() const { return KRScheduler::current().now(); }
    // Lets the program run for that long on its clock.
    void wait(double seconds)
    {
        const double from = now();
        settle([&] { return now() - from >= seconds; }, 120000);
    }

    // A command to velka-sim, which it takes.
    void say(const QString &command)
    {
        ASSERT_EQ(m_Simulator->reply(command).left(2), QStringLiteral("ok")) << command.toStdString();
    }
    void say(const char *command) { say(QString::fromLatin1(command)); }

    KRFakeSoundPlayer sounds;
    KRFakeUserDefaults defaults;
    std::shared_ptr<UXFakeUserNotificationCenter> notifications = std::make_shared<UXFakeUserNotificationCenter>();
    KRInstalled<UXUserNotificationCenter> installedNotifications{notifications.get()};
    std::shared_ptr<KRAdminRights> deployRights;
    std::shared_ptr<VelkaDesktop> desktop;

    // Where a second start of the program finds the one started with
    // startDesktopWithHandOver() (ProgramProcess::startAgain).
    QString handOverRuntime() const { return m_HandOverRuntime.path(); }

private:
    // The program without a tray over the services; the deployment's right
    // made anew for it.
    VelkaDesktop::Environment environmentOver(const UXCoreServices &services,
                                              std::shared_ptr<UXAgentInstaller> installer = nullptr)
    {
        deployRights = std::make_shared<KRAdminRights>(KRServiceManagementRightName, m_Suite->authority.get());
        if (!installer)
            installer = std::make_shared<DesktopTest::FailingInstaller>();
        return DesktopTest::environmentWithoutTray(m_Suite, services, deployRights, std::move(installer), defaults);
    }

    QTemporaryDir m_HandOverRuntime;
};
