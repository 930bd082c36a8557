/*
 * Keeps the popover's list of notices, newest first, and reports how many of them have not yet
 * been seen. Callbacks from the core, the configuration client and the version file lead to update
 * methods that drop the old notice for a condition and build a new one if it still holds. Server
 * messages and media requests are inserted directly. Changes to the list meet in a deferred
 * reload, which refreshes the table and fires the count. Rows that come into view are marked by
 * index, so list and index set must change together. Callbacks hold the page weakly and do nothing
 * once it is gone.
 */
#include "UX/notifications/UXPopoverNotificationsTablePageController.h"

#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "KR/configd/KRVersionFile.h"
#include "KR/core/KRLog.h"
#include "KR/core/KRPerform.h"
#include "KR/scan/KRFileThreat.h"
#include "KR/scan/KRFileThreatRegistrySight.h"
#include "KR/vk/NSError+KRComponent.h"
#include "UX/application/UXCore.h"
#include "UX/application/UXUpdater.h"
#include "UX/notifications/UXRemoteImageLoader.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverMainPage.h"
#include "UX/popover/UXPopoverPageContentView.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/tiles/UXScrollView.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/UXColoredView.h"
#include "UX/toolkit/UXWorkspace.h"

#include "schema/application.pb.h"
#include "schema/hqagent_appinfo.pb.h"
#include "schema/message.pb.h"
#include "schema/question.pb.h"

#include <QUuid>

namespace {

// Heights of the empty first and last table rows, which pad the list above and below the notices.
constexpr double kTopInset = 2;
constexpr double kBottomInset = 5;

// Gives a notice an identifier that matches none of the fixed ones, so a later state update does
// not replace it. Several such notices can stand side by side, for example two server messages.
QString freshIdentifier()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

std::shared_ptr<UXPopoverNotificationsTablePageController> UXPopoverNotificationsTablePageController::create(
    UXPopoverMainPage &mainPage, UXPopoverControllerPro &popoverController, Services services)
{
    auto page = std::make_shared<UXPopoverNotificationsTablePageController>(mainPage, popoverController,
                                                                            std::move(services));
    // Done after construction because the callbacks capture a weak pointer to the page, and that
    // can be locked only once a shared_ptr owns the object.
    page->subscribeToCore();
    return page;
}

UXPopoverNotificationsTablePageController::UXPopoverNotificationsTablePageController(
    UXPopoverMainPage &mainPage, UXPopoverControllerPro &popoverController, Services services)
    : UXPopoverNotificationsPageController(QStringLiteral("PopoverNotificationsView"), QString(), mainPage,
                                           popoverController),
      m_Services(std::move(services)), m_Core(popoverController.core())
{
}

UXPopoverNotificationsTablePageController::~UXPopoverNotificationsTablePageController()
{
    // Subscriptions go first, so that no update can build a notice while the list is being torn
    // down. The list holds QPointers: a notice already destroyed elsewhere reads as null, and
    // deleting null does nothing.
    terminate();
    m_Signal.unsubscribeAll();
    for (const QPointer<UXPopoverNotificationView> &notice : std::as_const(m_Notifications))
        delete notice.data();
}

// Cuts the page off from its sources but keeps the notices and the count subscribers. It can run
// more than once, since each step is harmless when repeated, and the destructor runs it again.
void UXPopoverNotificationsTablePageController::terminate()
{
    m_Subscriptions.clear();
    m_SightSubscriptions.clear();
    m_ThreatRegitrySight.reset();
    // The question and message handlers share this flag and outlive the pointer reset below.
    // Setting it to false is what makes them refuse further calls; dropping the pointer alone
    // would leave them active.
    if (m_Registration)
        *m_Registration = false;
    m_Registration.reset();
}

UXPopoverNotificationTableView *UXPopoverNotificationsTablePageController::tableView() const
{
    return m_TableView;
}

UXScrollView *UXPopoverNotificationsTablePageController::scrollView() const
{
    return m_ScrollView;
}

// Newest first, in the order of the table rows. An entry is null if its view was destroyed without
// going through removeNotification.
QList<UXPopoverNotificationView *> UXPopoverNotificationsTablePageController::notifications() const
{
    QList<UXPopoverNotificationView *> list;
    for (const auto &notice : m_Notifications)
        list.append(notice.data());
    return list;
}

// Counts the unseen notices: with 5 in the list and 2 marked as seen the result is 3. The
// subtraction is unsigned in its result, so every marked index must belong to a notice still in
// the list.
quint64 UXPopoverNotificationsTablePageController::notificationsCount() const
{
    return quint64(m_Notifications.size() - m_FlushedItems.count());
}

// Besides later changes, a new subscriber gets the current count once, on a later turn of the run
// loop, so the caller already holds the slot when its block first runs.
UXPopoverNotificationsPageController::CountSignal::SlotPtr UXPopoverNotificationsTablePageController::subscribe(
    std::function<void(quint64 count)> block)
{
    auto slot = m_Signal.subscribe(std::move(block));
    // The count as it is when the later turn comes.
    const std::weak_ptr<KRSignalSlot<quint64>> weakSlot = slot;
    const auto weak = weakPage<UXPopoverNotificationsTablePageController>();
    performAfterDelay(0, KRRunLoopCommonModes(), [weakSlot, weak] {
        const auto slot = weakSlot.lock();
        const auto self = weak.lock();
        // The caller may have dropped the slot or unsubscribed between the request and this turn,
        // and the page may be gone; in those cases the first count is not delivered.
        if (slot && self && slot->isSubscribed())
            slot->fire(self->notificationsCount());
    });
    return slot;
}

// --- Subscriptions ------------------------------------------------------------------------

void UXPopoverNotificationsTablePageController::subscribeToCore()
{
    const auto core = m_Core.lock();
    if (!core)
        return;
    const auto weak = weakPage<UXPopoverNotificationsTablePageController>();
    if (const auto updater = core->updater()) {
        m_Subscriptions += updater->subscribe([weak] {
            if (const auto self = weak.lock())
                self->updateVirusDatabases();
        });
    }
    // Rebuilds the link to the threat registry whenever the core reports on the file check. The
    // old subscriptions and sight are dropped before the new ones are made, so events are not
    // handled twice. Without a registry the page is left with no sight, and updateThreats then
    // returns early.
    m_Subscriptions += core->subscribeToFileCheck([weak] {
        const auto self = weak.lock();
        const auto core = self ? self->m_Core.lock() : nullptr;
        if (!core)
            return;
        self->m_SightSubscriptions.clear();
        self->m_ThreatRegitrySight.reset();
        if (const auto registry = core->threatRegistry()) {
            self->m_ThreatRegitrySight = KRFileThreatRegistrySight::create(registry);
            self->m_SightSubscriptions += self->m_ThreatRegitrySight->subscribe(
                [weak](KRFileThreatRegistrySlot &, const KRFileThreatRegistryEventPtr &event) {
                    if (const auto page = weak.lock(); page && event)
                        page->updateThreats(*event);
                });
        }
    });
}

// Builds a coloured background with a scroll view on top, both resizing with the page. The table
// asks this page for its rows, so the page must stay alive as long as the table may query it.
UXView *UXPopoverNotificationsTablePageController::loadView()
{
    const QSizeF size = UXPopoverMainPage::pagesSize();
    auto *view = new UXPopoverPageContentView(QRectF(QPointF(), size));
    auto *background = new UXColoredView(QRectF(QPointF(), size));
    background->setBackgroundColor(UX::velkaPopoverControlColor());
    background->setAutoresizingMask(UXViewWidthSizable | UXViewHeightSizable);
    view->addSubview(background);
    auto *scroll = new UXScrollView(QRectF(QPointF(), size));
    scroll->setAutoresizingMask(UXViewWidthSizable | UXViewHeightSizable);
    auto *table = new UXPopoverNotificationTableView(QRectF(QPointF(), size));
    table->setDataSource(this);
    scroll->setDocumentView(table);
    view->addSubview(scroll);
    m_ScrollView = scroll;
    m_TableView = table;
    return view;
}

void UXPopoverNotificationsTablePageController::viewDidLoad()
{
    UXPopoverNotificationsPageController::viewDidLoad();
    const auto weak = weakPage<UXPopoverNotificationsTablePageController>();
    // Scrolling is what turns unseen notices into seen ones. Rows are arranged first because
    // markVisibleRows relies on their positions, then hover is reset on each row, since the rows
    // have moved under a pointer that may have stood still.
    m_Subscriptions += m_ScrollView->boundsDidChange.subscribe([weak] {
        const auto self = weak.lock();
        if (!self || !self->m_TableView)
            return;
        self->m_TableView->arrangeRows();
        self->markVisibleRows();
        for (int row = 0; row < self->m_TableView->numberOfRows(); ++row)
            self->m_TableView->rowViewAtRow(row)->resetHover();
    });
    m_TableView->reloadData();
    // Notices loaded while the page is off screen still count as unseen; the ones in view are
    // marked when the table appears.
    m_TableView->didAppear = [weak] {
        if (const auto self = weak.lock())
            self->markVisibleRows();
    };
    if (const auto client = m_Services.configD) {
        // Wraps a member update method as a component callback. The component argument is ignored,
        // because the update methods read the current state from the client themselves.
        auto call = [weak](void (UXPopoverNotificationsTablePageController::*member)()) {
            return [weak, member](KRComponent *) {
                if (const auto self = weak.lock())
                    (self.get()->*member)();
            };
        };
        if (const auto &proxy = client->macSentra())
            m_Subscriptions += proxy->subscribeToStateUpdate(call(&UXPopoverNotificationsTablePageController::updateSentraGuard));
        if (const auto &proxy = client->gated())
            m_Subscriptions += proxy->subscribeToStateUpdate(call(&UXPopoverNotificationsTablePageController::updateSentraGate));
        if (const auto &proxy = client->macFirewall()) {
            // A firewall change re-evaluates the gate notice as well as the firewall's own. Both
            // state and configuration are watched, since updateFirewall tests isStarted as well as
            // isEnabled.
            auto both = [weak](KRComponent *) {
                if (const auto self = weak.lock()) {
                    self->updateFirewall();
                    self->updateSentraGate();
                }
            };
            m_Subscriptions += proxy->subscribeToStateUpdate(both);
            m_Subscriptions += proxy->subscribeToConfigUpdate(both);
        }
        if (const auto &proxy = client->hqAgent())
            m_Subscriptions += proxy->subscribeToStateUpdate(call(&UXPopoverNotificationsTablePageController::updateServer));
        // Questions and messages are registered for once the client reports ready, not while the
        // view is loading.
        m_Subscriptions += client->waitForReady([weak] {
            if (const auto self = weak.lock())
                self->registerQuestionsAndMessages();
        });
    }
    if (m_Services.versionFile) {
        m_Subscriptions += m_Services.versionFile->subscribe([weak] {
            if (const auto self = weak.lock())
                self->updateNewVersion();
        });
    }
}

// Can be called again: the earlier registration is switched off through its flag before a new one
// is made, so handlers from both rounds do not add the same notice twice. Each handler keeps its
// own copy of the flag and returns false once the flag is cleared or the page is gone, and true as
// long as it wants to go on.
void UXPopoverNotificationsTablePageController::registerQuestionsAndMessages()
{
    const auto client = m_Services.configD;
    if (!client)
        return;
    if (m_Registration)
        *m_Registration = false;
    auto registration = std::make_shared<bool>(true);
    m_Registration = registration;
    const auto weak = weakPage<UXPopoverNotificationsTablePageController>();
    // Made once here, so the handlers can log without holding a pointer to the page.
    const QString log = KRLogUUID("UXPopoverNotificationsTablePageController", this);
    // Media questions are optional and depend on a setting in the services; firewall questions and
    // server messages are registered for in either case.
    if (m_Services.mediaQuestions) {
        client->subscribeToQuestion(
            [weak, registration, log](const vk::Question *question, const KRErrorOpt &error) -> bool {
                const auto self = weak.lock();
                if (!self || !*registration)
                    return false;
                if (error)
                    KR_LOG_ERROR(QStringLiteral("%1: %2").arg(log, error->description()));
                // An error is logged and passed on as null, which the processing method ignores.
                // The handler still returns true, so one failed delivery does not end the
                // registration.
                self->_processMediaMonitorQuestion(error ? nullptr : question);
                return true;
            },
            vk::APP_MAC_MEDIA_MONITOR);
    }
    client->subscribeToQuestion(
        [weak, registration](const vk::Question *question, const KRErrorOpt &) -> bool {
            const auto self = weak.lock();
            if (!self || !*registration)
                return false;
            self->_processFirewallQuestion(question);
            return true;
        },
        vk::APP_MAC_FIREWALL);
    client->subscribeToHQMessage([weak, registration, log](const vk::Message *message, const KRErrorOpt &error) -> bool {
        const auto self = weak.lock();
        if (!self || !*registration)
            return false;
        if (error)
            KR_LOG_ERROR(QStringLiteral("%1: %2").arg(log, error->description()));
        self->_processHQServerMessage(error ? nullptr : message);
        return true;
    });
}

// --- Notices ----------------------------------------------------------------------------

void UXPopoverNotificationsTablePageController::_removeNotificationWithIdentifier(const QString &identifier,
                                                                                  const Builder &addNewNotification)
{
    bool changed = false;
    for (qsizetype position = 0; position < m_Notifications.size(); ++position) {
        if (m_Notifications.at(position) && m_Notifications.at(position)->identifier() == identifier) {
            removeNotification(m_Notifications.at(position));
            changed = true;
            // Stopping at the first match is enough for fixed identifiers, because each insertion
            // through this path clears the previous notice first.
            break;
        }
    }
    if (UXPopoverNotificationView *notice = addNewNotification ? addNewNotification() : nullptr) {
        insertNotification(notice);
        changed = true;
    }
    if (changed)
        scheduleReload();
}

// Variant for conditions that share one slot under several identifiers, such as the two server
// connection notices. It removes all matches, so that switching from one kind to the other leaves
// no stale notice behind.
void UXPopoverNotificationsTablePageController::_removeNotificationsWithIdentifiers(const QStringList &identifiers,
                                                                                   const Builder &addNewNotification)
{
    bool changed = false;
    // Walks backwards because a removal shifts the later entries down; going forwards would skip
    // the entry after each removed one.
    for (qsizetype position = m_Notifications.size() - 1; position >= 0; --position) {
        if (m_Notifications.at(position) && identifiers.contains(m_Notifications.at(position)->identifier())) {
            removeNotification(m_Notifications.at(position));
            changed = true;
        }
    }
    if (UXPopoverNotificationView *notice = addNewNotification ? addNewNotification() : nullptr) {
        insertNotification(notice);
        changed = true;
    }
    if (changed)
        scheduleReload();
}

// Puts the notice at the top and links its close button to the list. The view must not be in the
// list already.
void UXPopoverNotificationsTablePageController::insertNotification(UXPopoverNotificationView *notice)
{
    const std::weak_ptr<UXPopoverNotificationsTablePageController> weak = weakPage<UXPopoverNotificationsTablePageController>();
    notice->setCloseAction([weak](UXPopoverNotificationView &closed) {
        if (const auto self = weak.lock()) {
            self->removeNotification(&closed);
            self->scheduleReload();
        }
    });
    m_Notifications.prepend(notice);
    // Seen marks are positions, not notices, so they move with the entries: marks at 0 and 2
    // become 1 and 3, and the new notice at 0 stays unseen. Without this shift the new notice
    // would take over the mark of the one it pushed down.
    m_FlushedItems.shiftIndexesStartingAtIndex(0, 1);
    scheduleReload();
}

// Takes the notice out of the list, the marks and the view tree. A notice that is no longer listed
// is ignored, so a second close does no harm. It does not schedule a reload; callers do that once
// they have finished their changes.
void UXPopoverNotificationsTablePageController::removeNotification(UXPopoverNotificationView *notice)
{
    const qsizetype index = m_Notifications.indexOf(notice);
    if (index < 0)
        return;
    m_Notifications.removeAt(index);
    // Moves the marks of the entries behind the removed one down by one, as the list has just
    // done: when entry 1 goes, marks at 2 and 4 become 1 and 3.
    m_FlushedItems.shiftIndexesStartingAtIndex(index + 1, -1);
    notice->removeFromSuperview();
    notice->deleteLater(); // it may be handling its own close click
}

// Merges several changes in one turn into a single reload. Each call cancels the pending one
// through its flag and queues another, so a replacement that asks for a reload on insertion and
// again at its end refreshes the table once. The count is fired from here too, even if no table
// has been loaded yet.
void UXPopoverNotificationsTablePageController::scheduleReload()
{
    if (m_ReloadPending)
        *m_ReloadPending = false; // the newer one wins
    auto pending = std::make_shared<bool>(true);
    m_ReloadPending = pending;
    const auto weak = weakPage<UXPopoverNotificationsTablePageController>();
    performAfterDelay(0, KRRunLoopCommonModes(), [weak, pending] {
        const auto self = weak.lock();
        if (!self || !*pending)
            return;
        self->m_ReloadPending.reset();
        if (self->m_TableView)
            self->m_TableView->reloadData();
        self->m_Signal.fireAsync(self->notificationsCount());
    });
}

// Marks the notices now in view as seen and publishes the new count at once. Marking a row again
// changes nothing, since the marks form a set.
void UXPopoverNotificationsTablePageController::markVisibleRows()
{
    if (!m_TableView)
        return;
    for (const int row : m_TableView->rowsInRect(m_TableView->documentVisibleRect())) {
        // Row 0 and the last row are padding, so row 1 stands for entry 0. With 3 notices there
        // are 5 rows; if rows 0 to 2 are visible, entries 0 and 1 are marked and the count drops
        // to 1.
        if (row >= 1 && row <= m_Notifications.size())
            m_FlushedItems.addIndex(row - 1);
    }
    m_Signal.fire(notificationsCount());
}

int UXPopoverNotificationsTablePageController::numberOfRows() const
{
    // The two extra rows are the top and bottom padding, present even when there are no notices.
    return int(m_Notifications.size()) + 2;
}

double UXPopoverNotificationsTablePageController::heightOfRow(int row) const
{
    if (row == 0)
        return kTopInset;
    if (row == numberOfRows() - 1)
        return kBottomInset;
    const auto &notice = m_Notifications.at(row - 1);
    // A view that has been destroyed elsewhere leaves a null entry, which takes up no height until
    // it is removed.
    return notice ? notice->fittingSize().height() : 0;
}

// Padding rows have no view and are reported as inactive. The bounds test must agree with
// numberOfRows, or the list would be read out of range.
UXView *UXPopoverNotificationsTablePageController::viewForRow(int row, bool &active)
{
    active = row >= 1 && row <= m_Notifications.size();
    return active ? m_Notifications.at(row - 1).data() : nullptr;
}

// Builds a notice without adding it to the list; the caller passes it to insertNotification,
// directly or by returning it from a builder. Before the table exists the standard page width is
// used, so notices can be made ahead of the view. An empty image name leaves the icon unset.
UXPopoverNotificationView *UXPopoverNotificationsTablePageController::makeNotice(const QString &identifier,
                                                                                const QString &title,
                                                                                const QString &message,
                                                                                const QString &image)
{
    const double width = m_TableView ? m_TableView->bounds().width() : UXPopoverMainPage::pagesSize().width();
    auto *notice = new UXPopoverNotificationView(identifier, width);
    notice->setTitle(title);
    notice->setMessage(message);
    if (!image.isEmpty())
        notice->setIcon(UX::uiImageNamed(image));
    return notice;
}

// Common form of the notices for a disabled component: the name fills the placeholder in both
// texts, and the button runs the given start action.
UXPopoverNotificationView *UXPopoverNotificationsTablePageController::componentNotice(const QString &identifier,
                                                                                     const QString &name,
                                                                                     std::function<void()> action)
{
    auto *notice = makeNotice(identifier, UX::localizedString("%@ Disabled", name),
                              UX::localizedString("Computer security might be at risk. To protect your Mac, enable %@.", name),
                              QStringLiteral("notifications_error"));
    notice->setActionTitle(UX::localizedString("Enable"), std::move(action));
    return notice;
}

void UXPopoverNotificationsTablePageController::updateSentraGuard()
{
    const auto client = m_Services.configD;
    const QString log = KRLogUUID("UXPopoverNotificationsTablePageController", this);
    _removeNotificationWithIdentifier(kSentraGuardDisabledNotification, [&]() -> UXPopoverNotificationView * {
        // Without a client or component no notice is built, but the old one has already been
        // removed. Here a started component is enough; the gate and the firewall must also be
        // enabled.
        if (!client || !client->macSentra() || client->macSentra()->isStarted())
            return nullptr;
        return componentNotice(kSentraGuardDisabledNotification, UX::localizedString("Sentra Guard"),
                               UX::componentStartAction(client, log, "SentraGuard", &KRConfigD::canStartSentraGuard,
                                                        &KRConfigD::startMacSentra));
    });
}

void UXPopoverNotificationsTablePageController::updateSentraGate()
{
    const auto client = m_Services.configD;
    const QString log = KRLogUUID("UXPopoverNotificationsTablePageController", this);
    _removeNotificationWithIdentifier(kSentraGateDisabledNotification, [&]() -> UXPopoverNotificationView * {
        if (!client || !client->gated() || (client->gated()->isStarted() && client->gated()->isEnabled()))
            return nullptr;
        return componentNotice(kSentraGateDisabledNotification, UX::localizedString("Sentra Gate"),
                               UX::componentStartAction(client, log, "SentraGate", &KRConfigD::canStartSentraGate,
                                                        &KRConfigD::startGateD));
    });
}

void UXPopoverNotificationsTablePageController::updateFirewall()
{
    const auto client = m_Services.configD;
    const QString log = KRLogUUID("UXPopoverNotificationsTablePageController", this);
    _removeNotificationWithIdentifier(kFirewallDisabledNotification, [&]() -> UXPopoverNotificationView * {
        if (!client || !client->macFirewall() ||
            (client->macFirewall()->isStarted() && client->macFirewall()->isEnabled()))
            return nullptr;
        return componentNotice(kFirewallDisabledNotification, UX::localizedString("Firewall"),
                               UX::componentStartAction(client, log, "Firewall", &KRConfigD::canStartFirewall,
                                                        &KRConfigD::startMacFirewall));
    });
}

// Shows the notice while the updater's state is out of date; any other state, or a missing
// updater, clears it.
void UXPopoverNotificationsTablePageController::updateVirusDatabases()
{
    const auto core = m_Core.lock();
    const auto updater = core ? core->updater() : nullptr;
    const std::weak_ptr<UXUpdater> weakUpdater = updater;
    _removeNotificationWithIdentifier(kVirusDatabasesAreOutOfDateNotification, [&]() -> UXPopoverNotificationView * {
        if (!updater || updater->state() != UXUpdaterStateOutOfDate)
            return nullptr;
        auto *notice = makeNotice(kVirusDatabasesAreOutOfDateNotification, UX::localizedString("Update Virus Database"),
                                  UX::localizedString("Virus databases are out of date. Computer security might be at "
                                                      "risk. To protect your Mac, update virus dtabases."),
                                  QStringLiteral("notifications_warning"));
        // The button may be pressed long after the notice was made, so the state is checked again
        // at that point. An update starts only if the updater allows it and its process exists and
        // has finished, which keeps a second click from starting another run.
        notice->setActionTitle(UX::localizedString("Update"), [weakUpdater] {
            const auto updater = weakUpdater.lock();
            if (updater && updater->canStart() && updater->process() && updater->process()->isFinished())
                updater->start();
        });
        return notice;
    });
}

void UXPopoverNotificationsTablePageController::updateNewVersion()
{
    const std::weak_ptr<KRVersionFile> weakFile = m_Services.versionFile;
    _removeNotificationWithIdentifier(kNewVersionNotification, [&]() -> UXPopoverNotificationView * {
        if (!m_Services.versionFile || !m_Services.versionFile->isNewVersionAvailable())
            return nullptr;
        auto *notice = makeNotice(kNewVersionNotification, UX::localizedString("New Version"),
                                  UX::localizedString("Check out a new version of Velka."),
                                  QStringLiteral("notifications_check"));
        notice->setActionTitle(UX::localizedString("Install"), [weakFile] {
            // The file is held weakly and asked again on the click, as the offer may have lapsed
            // since the notice was shown.
            const auto file = weakFile.lock();
            if (!file || !file->isNewVersionAvailable())
                return;
            // The news address is preferred, with the disk image as fallback. If neither is set,
            // the click does nothing. Opening waits for a later turn, so the click handler returns
            // first.
            const std::optional<QUrl> url = file->newsURL() ? file->newsURL() : file->dmgURL();
            if (url)
                performAfterDelay(0, KRRunLoopCommonModes(), [url] { UXWorkspace::sharedWorkspace().openURL(*url); });
        });
        return notice;
    });
}

// Reacts to records being added or removed and ignores other event types. While some threat is
// unsettled, one "Threat Detected" notice is kept and renewed. Once the unsettled count is 0, that
// notice gives way to a "Threat Neutralized" one.
void UXPopoverNotificationsTablePageController::updateThreats(const KRFileThreatRegistryEvent &event)
{
    if (!m_ThreatRegitrySight || !m_ThreatRegitrySight->isOpen())
        return;
    if (event.type() != KRFileThreatRegistryEventDidAdd && event.type() != KRFileThreatRegistryEventDidRemove)
        return;
    // The view holds every record of the registry, which counts the
    // unsettled ones.
    const bool allSettled = m_ThreatRegitrySight->registry()->countNotInFinalState() == 0;
    const auto weak = weakPage<UXPopoverNotificationsTablePageController>();
    _removeNotificationWithIdentifier(kThreatDetectedNotification, [&]() -> UXPopoverNotificationView * {
        if (allSettled)
            return makeNotice(freshIdentifier(), UX::localizedString("Threat Neutralized"),
                              UX::localizedString("Velka has detected and successfully neutralized threats."),
                              QStringLiteral("notifications_check"));
        auto *notice = makeNotice(kThreatDetectedNotification, UX::localizedString("Threat Detected"),
                                  UX::localizedString("Velka has detected new threats. To protect your Mac, neutralize "
                                                      "all the threats."),
                                  QStringLiteral("notifications_error"));
        notice->setActionTitle(UX::localizedString("Neutralize"), [weak] {
            if (const auto self = weak.lock())
                self->mainPage().showThreats();
        });
        return notice;
    });
}

// Shows at most one of two connection notices, and neither when the agent is missing or reports no
// error.
void UXPopoverNotificationsTablePageController::updateServer()
{
    const auto client = m_Services.configD;
    _removeNotificationsWithIdentifiers({kNoHQConnectionNotification, kHQConnectionBlockedNotification},
                                        [&]() -> UXPopoverNotificationView * {
                                            if (!client || !client->hqAgent())
                                                return nullptr;
                                            const KRErrorOpt error = client->hqAgent()->connectionError();
                                            if (!error)
                                                return nullptr;
                                            const int code = KR::vkHQErrorCode(*error);
                                            // A known code other than the network error means the
                                            // server could be blocking the connection, so the
                                            // administrator is named as the contact. The network
                                            // error itself, and numbers outside the HQError
                                            // enumeration, fall through to the plain "No Server
                                            // Connection" notice.
                                            if (code != vk::HQ_NETWORK_ERROR && vk::HQError_IsValid(code))
                                                return makeNotice(kHQConnectionBlockedNotification,
                                                                  UX::localizedString("Server Connection Blocked"),
                                                                  UX::localizedString("Contact administrator of the central protection server."),
                                                                  QStringLiteral("notifications_error"));
                                            return makeNotice(kNoHQConnectionNotification,
                                                              UX::localizedString("No Server Connection"),
                                                              UX::localizedString("Check the connection to the central protection server."),
                                                              QStringLiteral("notifications_error"));
                                        });
}

// Adds a notice for each request to use the microphone or camera. A null question, as passed on
// after an error, and one without device or media type are dropped. Any media type other than
// AUDIO is worded as a camera request, and a missing or empty name becomes "Unknown application".
void UXPopoverNotificationsTablePageController::_processMediaMonitorQuestion(const vk::Question *question)
{
    if (!question || !question->has_mediadevice() || !question->mediadevice().has_mediatype())
        return;
    const vk::MediaDeviceInfo &device = question->mediadevice();
    const QString name = device.has_name() && !device.name().empty() ? QString::fromStdString(device.name())
                                                                      : UX::localizedString("Unknown application");
    const bool audio = device.mediatype() == vk::MediaDeviceInfo::AUDIO;
    insertNotification(makeNotice(
        freshIdentifier(),
        audio ? UX::localizedString("Microphone Access Request") : UX::localizedString("Camera Access Request"),
        audio ? UX::localizedString("%@ requested access to your microphone.", name)
              : UX::localizedString("%@ requested access to your camera.", name),
        QStringLiteral("notifications_warning")));
}

// Turns a server message into a notice, with defaults for the parts it lacks. The default text
// given to makeNotice is replaced further down on every path.
void UXPopoverNotificationsTablePageController::_processHQServerMessage(const vk::Message *message)
{
    if (!message)
        return;
    auto *notice = makeNotice(freshIdentifier(), UX::localizedString("Server Message"),
                              UX::localizedString("The administrator of the central protection server sent a new message."),
                              QString());
    if (message->has_logotype_text())
        notice->setTitle(QString::fromStdString(message->logotype_text()));
    // An image sent inside the message takes precedence over an image address, so nothing is
    // downloaded when both are present.
    if (message->has_logotype_bmp_file()) {
        notice->setIcon(UXRemoteImageLoader::imageFromData(QByteArray::fromStdString(message->logotype_bmp_file()),
                                                           UXRemoteImageLoader::kDefaultMaximumSide));
    } else if (message->has_logotype_url() && m_Services.imageLoader) {
        const QUrl url(QString::fromStdString(message->logotype_url()), QUrl::StrictMode);
        if (UXRemoteImageLoader::isLoadableURL(url)) {
            // The download can end after the notice was closed and deleted; the guard is null then
            // and the image is dropped. An image that could not be loaded leaves the icon as it
            // was.
            QPointer<UXPopoverNotificationView> guard(notice);
            m_Services.imageLoader->loadImage(url, [guard](const QImage &image) {
                if (guard && !image.isNull())
                    guard->setIcon(image);
            });
        }
    }
    QString text = message->has_message() ? QString::fromStdString(message->message())
                                          : UX::localizedString("The administrator of the central protection server sent a new message.");
    if (message->has_link_url()) {
        const QString address = QString::fromStdString(message->link_url());
        // Without a link text the address itself is shown. The link goes on its own line at the
        // very end of the text, which the range calculation below depends on.
        const QString linkText = message->has_link_text() ? QString::fromStdString(message->link_text()) : address;
        text += QStringLiteral("\n") + linkText;
        const QUrl url(address, QUrl::StrictMode);
        // An address that fails this check still appears in the text, but cannot be clicked.
        if (UXRemoteImageLoader::isLoadableURL(url)) {
            UXAttributedString body(text, {{NSFontAttributeName, UX::systemFontOfSize(12)},
                                           {NSForegroundColorAttributeName, UX::velkaPopoverInformationLabelColor()}});
            // The range is counted back from the end, so a link text that also occurs in the
            // message is not mistaken for the link. For message "Hi" and link text "Open" the text
            // has 7 characters, and the range starts at 3 with length 4.
            body.addAttribute(NSLinkAttributeName, url, UXRange{text.size() - linkText.size(), linkText.size()});
            notice->setAttributedMessage(body);
        } else {
            notice->setMessage(text);
        }
    } else {
        notice->setMessage(text);
    }
    insertNotification(notice);
}
