// The tabs of the Exclusions page: their base class, the delegate that
// hears of the user's actions, the base of a tab that shows one exclusion
// list, and the rows of applications chosen by the user.
//
// A tab is a view controller of 628 x 300 points (kSize) that the page
// shows in its content box and keeps in step with the page. Its view is
// laid out left to right and mirrors itself at the end of loadView() (the
// page adds it after mirroring its own):
//
//   class UXMyExclusionsTab : public UXExclusionsPreferencesPageContentController
//   {
//   public:
//       explicit UXMyExclusionsTab(const UXPreferencesServices &services)
//           : UXExclusionsPreferencesPageContentController(QStringLiteral("MyExclusionsView"), services) {}
//       QString helpPage() const override { return QStringLiteral("my_help.html"); }
//       void reset() override;            // loads the lists (page shown, tab shown)
//       void setLocked(bool) override;    // follows the page's padlock
//       void terminate() override;        // ends every subscription
//   };
//   UX_EXCLUSIONS_PREFERENCES_TAB(3, "Camera and microphone", UXMyExclusionsTab)
//
// A registered tab gets a segment of the page's switch (in tag order after
// the page's own tags 0 to 2) and is made, with the page's services, when
// the page loads. The registration goes in a .cpp of UX/preferences/pages/
// (linked whole, so the linker keeps it). A tab calls tellUserInteraction()
// on every user action; the page extends the configuration right.
//
// A tab writes a list only when it differs from the stored one, so opening
// it or the daemon's echo of its own change sends nothing.
//
// Main thread.
#pragma once

#include "base/KRSignal.h"
#include "UX/preferences/UXPreferencesControls.h"
#include "UX/preferences/UXPreferencesPageController.h"
#include "UX/settings/UXExclusionsModel.h"
#include "UX/toolkit/UXViewController.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QObject>
#include <QSizeF>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class UXExclusionsPreferencesPageContentControllerDelegate
{
public:
    virtual ~UXExclusionsPreferencesPageContentControllerDelegate();
    // The user acted on a tab (the page extends the right).
    virtual void controllerHasUserInteraction() = 0;
};

class UXExclusionsPreferencesPageContentController : public QObject, public UXViewController
{
public:
    // identifier: the nib name (the tab's key in the page's content view).
    UXExclusionsPreferencesPageContentController(QString identifier, const UXPreferencesServices &services);
    ~UXExclusionsPreferencesPageContentController() override;

    const std::shared_ptr<UXConfigPro> &config() const { return m_Services.config; }
    const UXPreferencesServices &services() const { return m_Services; }
    UXExclusionsPreferencesPageContentControllerDelegate *delegate() const { return m_Delegate; }
    void setDelegate(UXExclusionsPreferencesPageContentControllerDelegate *delegate) { m_Delegate = delegate; }

    // The tab's help page.
    virtual QString helpPage() const = 0;
    // Loads the list(s) from the settings; the page calls it when it is
    // reset and when the tab is shown.
    virtual void reset() = 0;
    // Does nothing for an unchanged flag; a locked tab takes no input.
    virtual void setLocked(bool locked) = 0;
    // Ends the tab's subscriptions (the page's terminate()).
    virtual void terminate() = 0;

    // The tab view's size.
    static constexpr QSizeF kSize{628, 300};

protected:
    void tellUserInteraction();

private:
    UXPreferencesServices m_Services;
    UXExclusionsPreferencesPageContentControllerDelegate *m_Delegate = nullptr;
};

// Tabs made by the page beyond its own three, by tag.
class UXExclusionsPreferencesTabs
{
public:
    using Make =
        std::function<std::unique_ptr<UXExclusionsPreferencesPageContentController>(const UXPreferencesServices &)>;
    struct Tab
    {
        int tag;
        const char *title; // a key of the string tables
        Make make;
    };

    static UXExclusionsPreferencesTabs &shared();
    // False (and nothing changes) for a tag below 3 or one already taken.
    bool registerTab(int tag, const char *title, Make make);
    // In tag order.
    QList<Tab> tabs() const { return m_Tabs.values(); }

private:
    QMap<int, Tab> m_Tabs;
};

#define UX_EXCLUSIONS_PREFERENCES_TAB(tag, title, Class) \
    [[maybe_unused]] static const bool uxExclusionsTabRegistered_##Class = \
        UXExclusionsPreferencesTabs::shared().registerTab( \
            tag, title, \
            [](const UXPreferencesServices &services) \
                -> std::unique_ptr<UXExclusionsPreferencesPageContentController> { \
                return std::make_unique<Class>(services); \
            });

// A tab of one list: an exclusion model over a table with its add and
// remove buttons. Subclasses load and write the list and answer the model.
class UXExclusionsListTabController : public UXExclusionsPreferencesPageContentController,
                                      public UXExclusionsModelDelegate
{
public:
    UXExclusionsListTabController(QString identifier, const UXPreferencesServices &services,
                                  const QString &contentType, const QStringList &columns);
    ~UXExclusionsListTabController() override;

    void reset() override;
    void setLocked(bool locked) override;
    void terminate() override;
    bool isLocked() const { return m_IsLocked; }
    UXExclusionsModel &exclusionsModel() { return m_Model; }
    const UXPreferencesListControls &list() const { return m_List; }
    // 0 adds, any other tag removes.
    void addOrRemovePressed(int tag);

protected:
    UXView *loadView() override;
    // The list as stored now.
    virtual QVariantList storedContent() = 0;
    // Writes the model's content when the tab's rule says so (and it
    // differs from the stored list).
    virtual void writeContent() = 0;
    void applyLock();

    bool m_HasUserInteraction = false;

private:
    UXExclusionsModel m_Model;
    bool m_IsLocked = true;
    UXPreferencesListControls m_List;
    KRSubscriptions m_ModelSubscriptions;
};

// Applications chosen by the user, as a list of executable paths stored in
// a configuration: each shows as its application folder when it is in one,
// else as the path; the stored paths are kept as they were read.
//
//   m_Applications.load(config->cameraExclussions());   // the rows to show
//   QStringList paths = m_Applications.pathsToStore(model.content(), config->cameraExclussions());
//   if (paths != config->cameraExclussions()) config->setCameraExclussions(paths);
class UXExcludedApplicationList
{
public:
    // The rows (path strings) for the stored paths. A path that names no
    // application, or a folder without one, is not shown (and kept).
    QVariantList load(const QStringList &stored);
    // The stored paths as they are now with the rows' changes made: paths
    // of rows removed here go, every other path stays in place (also those
    // never shown, or added elsewhere meanwhile), the executables of new
    // rows are appended.
    QStringList pathsToStore(const QVariantList &rows, const QStringList &stored);
    // The row for a chosen or dropped URL: the file's path as it is when it
    // is an application (not a plain folder); nothing otherwise.
    static std::optional<QString> rowForURL(const QUrl &url);

private:
    // The row of a stored path, empty when it is not shown; kept per path
    // until the next load().
    QString rowForPath(const QString &path);

    QHash<QString, QString> m_RowForPath;
    QSet<QString> m_Known; // rows shown since load()
};
