/*
 * Gives exclusion tabs their common behaviour: a registry for extra tabs, the load, lock and write
 * cycle of a tab that edits one list, and the translation between stored executable paths and
 * application rows. In a list tab, reset() fills the model and then subscribes to it; later
 * changes run the subclass's writeContent() unless the tab is locked. The add and remove buttons
 * set m_HasUserInteraction before the model changes, and the change handler clears it after use.
 * UXExcludedApplicationList needs load() before pathsToStore(), because the rows already shown
 * decide which stored paths may be dropped.
 */
#include "UX/preferences/pages/UXExclusionsPreferencesPageContentController.h"

#include "base/KRWhileAlive.h"
#include "UX/buttons/UXButton.h"
#include "UX/shared/UXFRApplicationPath.h"
#include "UX/toolkit/UXTableView.h"

#include <QPointer>
#include <QSet>
#include <QUrl>

namespace {

// The application a path stands for, or null when it stands for none.
std::shared_ptr<UXFRApplicationPath> applicationForPath(const QString &path)
{
    std::shared_ptr<UXFRApplicationPath> application = UXFRApplicationPath::create(path);
    if (!application || application->isGlobalApplication() || application->executablePath().isEmpty())
        return nullptr;
    return application;
}

} // namespace

UXExclusionsPreferencesPageContentControllerDelegate::~UXExclusionsPreferencesPageContentControllerDelegate() = default;

UXExclusionsPreferencesPageContentController::UXExclusionsPreferencesPageContentController(
    QString identifier, const UXPreferencesServices &services)
    : UXViewController(std::move(identifier)), m_Services(services)
{
}

UXExclusionsPreferencesPageContentController::~UXExclusionsPreferencesPageContentController() = default;

void UXExclusionsPreferencesPageContentController::tellUserInteraction()
{
    if (m_Delegate)
        m_Delegate->controllerHasUserInteraction();
}

// ---- Registered tabs

UXExclusionsPreferencesTabs &UXExclusionsPreferencesTabs::shared()
{
    // Made on first use, so registrations that run during static initialisation find it ready
    // whatever the order of the source files.
    static UXExclusionsPreferencesTabs tabs;
    return tabs;
}

bool UXExclusionsPreferencesTabs::registerTab(int tag, const char *title, Make make)
{
    if (tag < 3 || m_Tabs.contains(tag) || !make)
        return false;
    // The title is kept as a bare pointer and has to outlive the registry, as a string literal
    // does.
    m_Tabs.insert(tag, Tab{tag, title, std::move(make)});
    return true;
}

// ---- List tabs

UXExclusionsListTabController::UXExclusionsListTabController(QString identifier, const UXPreferencesServices &services,
                                                             const QString &contentType, const QStringList &columns)
    : UXExclusionsPreferencesPageContentController(std::move(identifier), services), m_Model(contentType, columns)
{
    m_Model.setDelegate(this);
}

UXExclusionsListTabController::~UXExclusionsListTabController()
{
    // The model outlives this body as a member, so it is detached first and cannot call into a tab
    // that is being destroyed.
    m_ModelSubscriptions.clear();
    m_Model.setDelegate(nullptr);
}

UXView *UXExclusionsListTabController::loadView()
{
    auto *view = new UXView(QRectF(QPointF(0, 0), kSize));
    m_List = UX::makePreferencesList(*view, QRectF(QPointF(12, 12), kSize - QSizeF(24, 24)), m_Model);
    // The buttons go through the tab: they are user interaction.
    m_List.addButton->setAction([this](UXControl &) { addOrRemovePressed(0); });
    m_List.removeButton->setAction([this](UXControl &) { addOrRemovePressed(1); });
    view->invertLayoutIfDirectionIsRightToLeft();
    applyLock();
    return view;
}

void UXExclusionsListTabController::reset()
{
    // Unsubscribed while the content is replaced, so that loading is not taken for an edit and
    // written back.
    m_ModelSubscriptions.clear();
    view(); // loaded
    m_Model.setContent(storedContent());
    m_ModelSubscriptions += m_Model.subscribe(KR::whileAlive(this, [](const auto &self) {
        if (self->m_IsLocked) {
            self->m_HasUserInteraction = false;
            self->applyLock();
            return;
        }
        // The flag is cleared after the write because writeContent() may read it.
        self->writeContent();
        self->applyLock();
        self->m_HasUserInteraction = false;
    }));
    applyLock();
}

void UXExclusionsListTabController::setLocked(bool locked)
{
    if (locked == m_IsLocked)
        return;
    m_IsLocked = locked;
    applyLock();
}

void UXExclusionsListTabController::applyLock()
{
    // Before the view is loaded there are no controls; loadView() applies the remembered lock
    // later.
    if (!m_List.table)
        return;
    m_List.table->setEnabled(!m_IsLocked);
    m_List.addButton->setEnabled(!m_IsLocked);
    m_List.removeButton->setEnabled(!m_IsLocked && m_Model.canRemove());
}

void UXExclusionsListTabController::terminate()
{
    m_ModelSubscriptions.clear();
}

void UXExclusionsListTabController::addOrRemovePressed(int tag)
{
    if (m_IsLocked)
        return;
    tellUserInteraction();
    // Set before the model changes, so the change handler already sees it.
    m_HasUserInteraction = true;
    if (tag == 0)
        m_Model.add();
    else
        m_Model.remove();
}

// ---- Applications

QString UXExcludedApplicationList::rowForPath(const QString &path)
{
    const auto found = m_RowForPath.constFind(path);
    if (found != m_RowForPath.constEnd())
        return *found;
    const std::shared_ptr<UXFRApplicationPath> application = applicationForPath(path);
    QString row;
    if (application)
        row = application->isBundle() ? application->bundlePath() : application->executablePath();
    // Empty results are kept too, so a path without an application is resolved once per load().
    m_RowForPath.insert(path, row);
    return row;
}

QVariantList UXExcludedApplicationList::load(const QStringList &stored)
{
    m_RowForPath.clear();
    m_Known.clear();
    QVariantList rows;
    for (const QString &path : stored) {
        const QString row = rowForPath(path);
        // Two stored paths with the same row show once; removing that row drops both.
        if (row.isEmpty() || m_Known.contains(row))
            continue;
        m_Known.insert(row);
        rows << row;
    }
    return rows;
}

// Example: load() showed A and B for the stored a, x, b, where x has no row. With the rows now B
// and C, a is dropped, x and b stay, and C's executable c is appended: x, b, c.
QStringList UXExcludedApplicationList::pathsToStore(const QVariantList &rows, const QStringList &stored)
{
    QSet<QString> shown;
    for (const QVariant &row : rows)
        if (!row.toString().isEmpty())
            shown.insert(row.toString());

    QStringList paths;
    QSet<QString> storedRows;
    for (const QString &path : stored) {
        const QString row = rowForPath(path);
        storedRows.insert(row);
        // Gone only when its row was shown here and has been removed.
        if (!row.isEmpty() && m_Known.contains(row) && !shown.contains(row))
            continue;
        paths << path;
    }
    for (const QVariant &value : rows) {
        const QString row = value.toString();
        if (row.isEmpty() || storedRows.contains(row))
            continue;
        const std::shared_ptr<UXFRApplicationPath> application = applicationForPath(row);
        // A new row may resolve to an executable that is already listed; it is not stored twice.
        if (application && !paths.contains(application->executablePath()))
            paths << application->executablePath();
    }
    // Rows added since load() count as shown from here on; otherwise removing one later would
    // leave its path stored.
    m_Known.unite(shown);
    return paths;
}

std::optional<QString> UXExcludedApplicationList::rowForURL(const QUrl &url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QString path = url.toLocalFile();
    if (!applicationForPath(path))
        return std::nullopt;
    return path;
}
