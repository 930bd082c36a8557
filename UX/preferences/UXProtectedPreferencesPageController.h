// UXProtectedPreferencesPageController: the base of the preferences pages
// whose changes go to the daemons' configurations and so need the
// configuration right (services().configRights). The page carries the
// padlock in its bottom strip and locks its controls while the right is
// not held.
//
//   class UXCloudPreferencesPageController : public UXProtectedPreferencesPageController
//   {
//       ...
//   protected:
//       void setLocked(bool locked) override { m_UseCloud->setEnabled(!locked); }
//       void reset() override
//       {
//           UXProtectedPreferencesPageController::reset();     // padlock and lock state first
//           m_UseCloud->setBoolValue(config()->sentraGateShouldUseCloud());
//       }
//   private:
//       void useCloudChecked()
//       {
//           config()->setSentraGateShouldUseCloud(m_UseCloud->boolValue());
//           extendPermissions();                              // after every change that needs the right
//       }
//   };
//
// The padlock: a click on the open lock discards the right (every
// protected page locks through its subscription; the click never waits for
// the agent, which is told on the right's worker); a click on the closed
// lock opens the shared unlock sheet (UXRightsSheetController) on the
// page's window, and when it ends with 1 the page unlocks and the right's
// one discard timer (UXRightsDiscardTimer, 300 s) starts. extendPermissions()
// restarts that countdown from now; it is shared by every protected page,
// so a change on any page keeps the right, and the countdown stops when the
// right is discarded by anyone.
//
// The right's signal (a later turn after it is obtained interactively or
// discarded, and once after subscribing while it is not held) sets the
// padlock and calls setLocked(). An unlock through the sheet fires nothing:
// the unlocking page updates itself and the others catch up in reset(),
// which the window calls before it shows a page.
//
// While a change waits for its token or the daemon's answer the page is
// locked as well (setLocked(true)), the padlock left as the right is; and
// so it is while the configuration daemon does not answer (its channel
// made anew, or silent): the page shows the settings as the daemon last
// told them and takes no change until it answers again.
//
// Sheets: while the page's window shows a sheet the padlock takes no
// clicks. When the right is lost while the page is visible and its window
// shows sheets, every sheet of that window ends with -1001; owners of
// sheets treat every code but 1 as a cancel.
//
// Main thread only.
#pragma once

#include "UX/preferences/UXPreferencesPageControllerPro.h"
#include "UX/buttons/UXRightsButon.h"
#include "UX/toolkit/UXBaseWindow.h"

#include <QPointer>

class KRAdminRights;

class UXProtectedPreferencesPageController : public UXPreferencesPageControllerPro
{
public:
    UXProtectedPreferencesPageController(QString identifier, UXPreferencesServices services);
    ~UXProtectedPreferencesPageController() override;

    const std::shared_ptr<KRAdminRights> &rights() const;
    UXRightsButon *rightsAccessButton() const { return m_RightsAccessButton; }

    // The padlock from the right (1 held, 0 not), then setLocked() with the
    // opposite. Subclasses call it first in their own reset().
    void reset() override;
    // Restarts the right's discard countdown from now (nothing when none runs).
    void extendPermissions();
    // The padlock's action.
    void _grantPermissions();

    // Between viewDidAppear and viewDidDisappear.
    bool isVisible() const { return m_IsVisible; }
    // The page's window shows at least one sheet.
    bool hasSheets() const { return m_HasSheets; }
    // The window the page's view is in (null while the page is not shown).
    UXBaseWindow *pageWindow() const;

    void viewDidAppear() override;
    void viewDidDisappear() override;
    void viewDidMoveToWindow() override;

protected:
    // Enables (false) or disables (true) the page's own controls; the base
    // does nothing.
    virtual void setLocked(bool locked) { Q_UNUSED(locked); }

    void loadBottomBar(UXPreferencesToolbarSegment &bar) override;
    void pageDidLoad() override;
    void waitingForSendsChanged(bool waiting) override;

private:
    // Locked without the right, and while a change waits.
    void applyLock();
    void rightsChanged(KRAdminRights &rights);
    void sheetDidEnd(long returnCode);
    void windowWillBeginSheet();
    void windowDidEndSheet();
    void watchWindow();

    QPointer<UXRightsButon> m_RightsAccessButton;
    QPointer<UXBaseWindow> m_WatchedWindow;
    bool m_IsVisible = false;
    bool m_HasSheets = false;
    KRSubscriptions m_Subscriptions;
    KRSubscriptions m_WindowSubscriptions;
};
