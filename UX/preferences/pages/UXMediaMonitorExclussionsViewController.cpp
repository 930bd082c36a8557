/*
 * Shows two lists side by side, the applications excluded for the camera and for the microphone.
 * The settings store program paths while the tables show rows, a bundle's folder or a lone
 * program, so rowsForPaths() and pathsForRows() translate between them. reset() fills the tables
 * from the settings and then listens to them; an edit reaches modelChanged(), which writes the
 * paths back. Changes of the configuration arrive at configurationChanged(), which reloads only
 * when the rows differ. The lock stops additions, removals and writes alike.
 */
#include "UX/preferences/pages/UXMediaMonitorExclussionsViewController.h"

#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "base/KRWhileAlive.h"
#include "UX/buttons/UXButton.h"
#include "UX/shared/UXFRApplicationPath.h"
#include "UX/shared/UXAppSelectDelegate.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/UXTableView.h"

#include "schema/application.pb.h"

#include <QPointer>
#include <QSet>

namespace {

// The row an application shows as: its folder, else its program.
std::optional<QString> rowForApplication(const std::shared_ptr<UXFRApplicationPath> &application)
{
    // No result means the path has no row in the tables. pathsForRows() relies on this to tell an
    // entry that is merely not shown from one the user removed.
    if (!application || application->isGlobalApplication())
        return std::nullopt;
    const QString row = application->isBundle() ? application->bundlePath() : application->executablePath();
    if (row.isEmpty())
        return std::nullopt;
    return row;
}

QStringList strings(const QVariantList &content)
{
    QStringList list;
    for (const QVariant &value : content)
        list << value.toString();
    return list;
}

} // namespace

UX_EXCLUSIONS_PREFERENCES_TAB(3, UX_LOCALIZED_KEY("Camera and microphone"), UXMediaMonitorExclussionsViewController)

UXMediaMonitorExclussionsViewController::UXMediaMonitorExclussionsViewController(const UXPreferencesServices &services)
    : UXExclusionsPreferencesPageContentController(QStringLiteral("MediaMonitorExclussionsView"), services),
      m_CameraModel(kQXExclussionsFileSystemPath), m_MicrophoneModel(kQXExclussionsFileSystemPath)
{
    for (UXExclusionsModel *model : {&m_CameraModel, &m_MicrophoneModel}) {
        model->setDelegate(this);
        model->setSelectDelegate(UXAppSelectDelegate::selectDelegate());
    }
}

UXMediaMonitorExclussionsViewController::~UXMediaMonitorExclussionsViewController()
{
    // Subscriptions are dropped first and the delegates next, so the models cannot call into a
    // page that is being destroyed.
    terminate();
    m_CameraModel.setDelegate(nullptr);
    m_MicrophoneModel.setDelegate(nullptr);
}

QStringList UXMediaMonitorExclussionsViewController::rowsForPaths(const QStringList &paths)
{
    QStringList rows;
    for (const QString &path : paths) {
        const auto row = rowForApplication(UXFRApplicationPath::create(path));
        // Several programs of one bundle share a single row, placed where the first of them stood.
        if (row && !rows.contains(*row))
            rows << *row;
    }
    return rows;
}

QStringList UXMediaMonitorExclussionsViewController::pathsForRows(const QStringList &rows, const QStringList &stored)
{
    // Works from the stored paths so that details a row cannot express survive. With a and b
    // stored from bundle X and c from bundle Y, the rows X and Z give a, b and then Z's program: X
    // keeps both its paths, and c goes because its row is gone.
    QStringList paths;
    QSet<QString> covered;
    for (const QString &path : stored) {
        const auto row = rowForApplication(UXFRApplicationPath::create(path));
        if (!row) {
            paths << path; // not shown here: left as it is
            continue;
        }
        // A stored path whose row is no longer listed is not copied, which is how a removal
        // reaches the settings.
        if (rows.contains(*row)) {
            paths << path;
            covered.insert(*row);
        }
    }
    // Rows left over are new ones, and each is stored as its application's program. A row that
    // yields no program is skipped, and a path already in the list is not added twice.
    for (const QString &row : rows) {
        if (covered.contains(row))
            continue;
        const auto application = UXFRApplicationPath::create(row);
        if (application && !application->isGlobalApplication() && !application->executablePath().isEmpty() &&
            !paths.contains(application->executablePath()))
            paths << application->executablePath();
    }
    return paths;
}

QStringList UXMediaMonitorExclussionsViewController::stored(bool camera) const
{
    // Without a settings model both lists are empty.
    if (!config())
        return {};
    return camera ? config()->cameraExclussions() : config()->microphoneExclussions();
}

UXView *UXMediaMonitorExclussionsViewController::loadView()
{
    auto *view = new UXView(QRectF(QPointF(0, 0), kSize));
    const double margin = 12;
    const double gap = 20;
    // Two equal columns share what the margins and the gap leave. A view 500 wide would give (500
    // - 24 - 20) / 2 = 228, with the second column from 260 to 488, one margin short of the edge.
    const double width = (kSize.width() - 2 * margin - gap) / 2;
    const double titleHeight = 20;
    const double listHeight = kSize.height() - 2 * margin - titleHeight - 4;
    struct Column
    {
        const char *title;
        UXExclusionsModel *model;
        UXPreferencesListControls *list;
        bool camera;
        double x;
    };
    for (const Column &column : {Column{UX_LOCALIZED_KEY("Camera"), &m_CameraModel, &m_CameraList, true, margin},
                                 Column{UX_LOCALIZED_KEY("Microphone"), &m_MicrophoneModel, &m_MicrophoneList, false,
                                        margin + width + gap}}) {
        auto *title = new UXLabel(QRectF(column.x, margin + listHeight + 4, width, titleHeight));
        title->setHcenterAlignment(false);
        title->setAlignment(UXTextAlignmentNatural);
        title->setFont(UX::boldSystemFontOfSize(13));
        title->setTitle(UX::localizedString(QString::fromLatin1(column.title)));
        view->addSubview(title);
        *column.list = UX::makePreferencesList(*view, QRectF(column.x, margin, width, listHeight), *column.model);
        // The actions outlive this loop and its Column entries, so they capture a copy of the flag
        // and not the column.
        const bool camera = column.camera;
        column.list->addButton->setAction([this, camera](UXControl &) { addOrRemovePressed(camera, 0); });
        column.list->removeButton->setAction([this, camera](UXControl &) { addOrRemovePressed(camera, 1); });
    }
    view->invertLayoutIfDirectionIsRightToLeft();
    // A lock set before the controls existed was only remembered in m_IsLocked, so it is applied
    // to them now.
    applyLock();
    return view;
}

void UXMediaMonitorExclussionsViewController::viewDidLoad()
{
    UXExclusionsPreferencesPageContentController::viewDidLoad();
    const auto client = config() ? config()->configD() : nullptr;
    if (client && client->macMediaMonitor()) {
        m_Slot += client->macMediaMonitor()->subscribeToConfigUpdate(KR::whileAlive(this, [](const auto &self,
                                                                                             KRComponent *) {
            self->configurationChanged();
        }));
    }
    // A refused write is undone in the settings model, which says so here.
    if (config()) {
        // The model reports changes for every application by number, so those of other components
        // are filtered out.
        m_Slot += config()->waitFoConfigChanged(KR::whileAlive(this, [](const auto &self, int application) {
            if (application == vk::APP_MAC_MEDIA_MONITOR)
                self->configurationChanged();
        }));
    }
}

void UXMediaMonitorExclussionsViewController::reset()
{
    // The subscriptions go before the content is replaced and are made anew after it. Otherwise
    // filling the first table would look like an edit, and modelChanged() could write to the
    // settings in the middle of a reload.
    m_ModelSlots.clear();
    view(); // loaded
    const QStringList camera = rowsForPaths(stored(true));
    const QStringList microphone = rowsForPaths(stored(false));
    m_CameraModel.setContent(QVariantList(camera.cbegin(), camera.cend()));
    m_MicrophoneModel.setContent(QVariantList(microphone.cbegin(), microphone.cend()));
    m_ModelSlots += m_CameraModel.subscribe(KR::whileAlive(this, [](const auto &self) {
        self->modelChanged(true);
    }));
    m_ModelSlots += m_MicrophoneModel.subscribe(KR::whileAlive(this, [](const auto &self) {
        self->modelChanged(false);
    }));
    applyLock();
}

void UXMediaMonitorExclussionsViewController::configurationChanged()
{
    // Our own write comes back showing as the tables do: nothing to reload.
    if (rowsForPaths(stored(true)) == strings(m_CameraModel.content()) &&
        rowsForPaths(stored(false)) == strings(m_MicrophoneModel.content()))
        return;
    reset();
}

void UXMediaMonitorExclussionsViewController::modelChanged(bool camera)
{
    // While locked nothing is written; only the buttons are brought up to date.
    if (m_IsLocked) {
        applyLock();
        return;
    }
    const QStringList current = stored(camera);
    const QStringList paths = pathsForRows(strings((camera ? m_CameraModel : m_MicrophoneModel).content()), current);
    // A notification that leads to the same paths writes nothing, which also keeps a write and its
    // echo from chasing each other.
    if (paths != current && config()) {
        if (camera)
            config()->setCameraExclussions(paths);
        else
            config()->setMicrophoneExclussions(paths);
    }
    // Whether a row can be removed may have changed with the model, so the remove button is set
    // again.
    applyLock();
}

void UXMediaMonitorExclussionsViewController::setLocked(bool locked)
{
    // An unchanged state needs no work here, because loadView() and reset() call applyLock()
    // themselves.
    if (locked == m_IsLocked)
        return;
    m_IsLocked = locked;
    applyLock();
}

void UXMediaMonitorExclussionsViewController::applyLock()
{
    for (auto [list, model] : {std::pair{&m_CameraList, &m_CameraModel}, std::pair{&m_MicrophoneList, &m_MicrophoneModel}}) {
        // Before loadView() has run there are no controls to set.
        if (!list->table)
            continue;
        list->table->setEnabled(!m_IsLocked);
        list->addButton->setEnabled(!m_IsLocked);
        // Removing needs both the right to change the settings and a model that has something to
        // remove.
        list->removeButton->setEnabled(!m_IsLocked && model->canRemove());
    }
}

void UXMediaMonitorExclussionsViewController::terminate()
{
    // Drops the subscriptions to the tables and to the configuration. The destructor calls this
    // again, which is harmless on sets already cleared.
    m_ModelSlots.clear();
    m_Slot.clear();
}

void UXMediaMonitorExclussionsViewController::cameraExclussionsAddOrRemovePressed(int tag)
{
    addOrRemovePressed(true, tag);
}

void UXMediaMonitorExclussionsViewController::microphoneExclussionsAddOrRemovePressed(int tag)
{
    addOrRemovePressed(false, tag);
}

void UXMediaMonitorExclussionsViewController::addOrRemovePressed(bool camera, int tag)
{
    // The lock is tested here as well as on the buttons, because the two public actions lead here
    // without passing through a button.
    if (m_IsLocked)
        return;
    tellUserInteraction();
    UXExclusionsModel &model = camera ? m_CameraModel : m_MicrophoneModel;
    // Tag 0 adds and any other tag removes. Neither writes to the settings here: that happens in
    // modelChanged() when the model reports its change.
    if (tag == 0)
        model.add();
    else
        model.remove();
}

QVariant UXMediaMonitorExclussionsViewController::model(UXExclusionsModel &, const QVariant &object, const QString &)
{
    // A row's object is the path itself, so it is shown unchanged.
    return object.toString();
}

std::optional<QVariant> UXMediaMonitorExclussionsViewController::model(UXExclusionsModel &, const QVariant &,
                                                                       const QVariant &, const QString &)
{
    return std::nullopt;
}

std::optional<QString> UXMediaMonitorExclussionsViewController::model(UXExclusionsModel &, const QVariant &object)
{
    return object.toString();
}

std::optional<QVariant> UXMediaMonitorExclussionsViewController::model(UXExclusionsModel &, const QUrl &url)
{
    // The lock is tested again for the file itself, as it may have been set after adding began.
    // Addresses that are not local files have no program to exclude.
    if (m_IsLocked || !url.isLocalFile())
        return std::nullopt;
    tellUserInteraction();
    // The program chosen (links resolved), or nothing.
    const auto row = rowForApplication(UXFRApplicationPath::createForChosenProgram(url.toLocalFile()));
    if (!row)
        return std::nullopt;
    // The model receives the row, a folder for a bundle; pathsForRows() finds the program behind
    // it when the change is stored.
    return *row;
}
