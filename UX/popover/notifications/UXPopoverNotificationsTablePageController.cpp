/*
 * Shows the popover's notices as table rows, newest first, and publishes how many are unseen.
 * State changes of components, the updater and the version file lead to an update method that asks
 * UXPopoverNotices for the current notice and swaps it in through showNotices, while questions and
 * administrator messages insert rows of their own. m_Notifications holds the rows and
 * m_FlushedItems the seen positions, so both must change together. Changes then go through
 * scheduleReload, which merges them into one table reload and one count on a later turn. Core
 * subscriptions start in create, the others once the view has loaded.
 */
#include "UX/popover/notifications/UXPopoverNotificationsTablePageController.h"

#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "KR/configd/KRVersionFile.h"
#include "KR/io/KRConnectionLoss.h"
#include "base/KRLog.h"
#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"
#include "KR/scan/KRFileThreat.h"
#include "KR/scan/KRFileThreatRegistrySight.h"
#include "UX/buttons/UXButton.h"
#include "UX/popover/notifications/UXComponentStarts.h"
#include "UX/application/UXCore.h"
#include "UX/application/UXUpdater.h"
#include "UX/popover/notifications/UXRemoteImageLoader.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverMainPage.h"
#include "UX/popover/UXPopoverPageContentView.h"
#include "UX/tiles/UXScrollView.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/UXColoredView.h"

#include "schema/application.pb.h"
#include "schema/message.pb.h"
#include "schema/question.pb.h"

namespace {

// Heights of the two empty rows that numberOfRows adds around the notices, the first row and the
// last.
constexpr double kTopInset = 2;
constexpr double kBottomInset = 5;

} // namespace

std::shared_ptr<UXPopoverNotificationsTablePageController> UXPopoverNotificationsTablePageController::create(
    UXPopoverMainPage &mainPage, UXPopoverControllerPro &popoverController, Services services)
{
    auto page = std::make_shared<UXPopoverNotificationsTablePageController>(mainPage, popoverController,
                                                                            std::move(services));
    // Subscribing waits until the shared pointer exists, because the callbacks receive the page
    // through a smart pointer and a constructor has no shared owner to offer yet.
    page->subscribeToCore();
    return page;
}

UXPopoverNotificationsTablePageController::UXPopoverNotificationsTablePageController(
    UXPopoverMainPage &mainPage, UXPopoverControllerPro &popoverController, Services services)
    : UXPopoverNotificationsPageController(QStringLiteral("PopoverNotificationsView"), QString(), mainPage,
                                           popoverController),
      m_Services(std::move(services)), m_Core(popoverController.core()), m_Starts(UXComponentStarts::create())
{
}

UXPopoverNotificationsTablePageController::~UXPopoverNotificationsTablePageController()
{
    // The sources are silenced first, so no callback can reach the notices while they are being
    // deleted.
    terminate();
    m_Signal.unsubscribeAll();
    // The list holds QPointers, which turn null when a row has already been destroyed elsewhere;
    // deleting null does nothing.
    for (const QPointer<UXPopoverNotificationView> &notice : std::as_const(m_Notifications))
        delete notice.data();
}

// Drops the subscriptions and the threat view and switches off the question and message handlers.
// A second call finds everything already empty and changes nothing.
void UXPopoverNotificationsTablePageController::terminate()
{
    m_Subscriptions.clear();
    m_SightSubscriptions.clear();
    m_ThreatRegitrySight.reset();
    // The handlers from registerQuestionsAndMessages are not kept in m_Subscriptions. They hold
    // this shared flag instead and answer false once it is cleared.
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

QList<UXPopoverNotificationView *> UXPopoverNotificationsTablePageController::notifications() const
{
    QList<UXPopoverNotificationView *> list;
    for (const auto &notice : m_Notifications)
        list.append(notice.data());
    return list;
}

quint64 UXPopoverNotificationsTablePageController::notificationsCount() const
{
    // The subtraction is right only while each seen position names an existing notice: five
    // notices with two seen give 3. A stale position would lower the count.
    return quint64(m_Notifications.size() - m_FlushedItems.count());
}

UXPopoverNotificationsPageController::CountSignal::SlotPtr UXPopoverNotificationsTablePageController::subscribe(
    std::function<void(quint64 count)> block)
{
    auto slot = m_Signal.subscribe(std::move(block));
    // The count as it is when the later turn comes.
    performAfterDelay(0, KRRunLoopCommonModes(), KR::whileAlive(slot, KR::whileAlive(this, [](
            const auto &self, const auto &slot) {
        // The subscriber may have left between subscribing and this turn, and is then not called.
        if (slot->isSubscribed())
            slot->fire(self->notificationsCount());
    })));
    return slot;
}

// --- Subscriptions ------------------------------------------------------------------------

void UXPopoverNotificationsTablePageController::subscribeToCore()
{
    const auto core = m_Core.lock();
    if (!core)
        return;
    if (const auto updater = core->updater())
        m_Subscriptions += updater->subscribe(KR::whileAlive(this, &UXPopoverNotificationsTablePageController::updateVirusDatabases));
    m_Subscriptions += core->subscribeToFileCheck(KR::whileAlive(this, [](const auto &self) {
        const auto core = self->m_Core.lock();
        if (!core)
            return;
        // Each file check event starts from a clean slate: the old view and its subscription go
        // before the new registry is opened, so events of an earlier registry no longer arrive.
        // Without a registry the view stays null, which updateThreats checks.
        self->m_SightSubscriptions.clear();
        self->m_ThreatRegitrySight.reset();
        if (const auto registry = core->threatRegistry()) {
            self->m_ThreatRegitrySight = KRFileThreatRegistrySight::create(registry);
            self->m_SightSubscriptions += self->m_ThreatRegitrySight->subscribe(KR::whileAlive(self,
                [](const auto &page, KRFileThreatRegistrySlot &, const KRFileThreatRegistryEventPtr &event) {
                    if (event)
                        page->updateThreats(*event);
                }));
        }
    }));
}

// Builds the background, the scroll view and the table, with this page as the table's data source.
// The two member pointers must be set here, because viewDidLoad uses them without a check.
UXView *UXPopoverNotificationsTablePageController::loadView()
{
    const QSizeF size = UXPopoverMainPage::pagesSize();
    auto *view = new UXPopoverPageContentView(QRectF(QPointF(), size));
    auto *background = new UXColoredView(QRectF(QPointF(), size));
    background->setBackgroundColor(UX::velkaPopoverControlColor());
    background->setAutoresizingMask(UXViewWidthSizable | UXViewHeightSizable);
    // The background is added before the scroll view, so it lies behind the rows.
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
    m_Subscriptions += m_ScrollView->boundsDidChange.subscribe(KR::whileAlive(this, [](const auto &self) {
        if (!self->m_TableView)
            return;
        // Rows are arranged before they are marked, so that the marking works on the positions
        // after the scroll.
        self->m_TableView->arrangeRows();
        self->markVisibleRows();
        // Scrolling moves rows under a still pointer, so a hover from before the scroll may belong
        // to the wrong row.
        for (int row = 0; row < self->m_TableView->numberOfRows(); ++row)
            self->m_TableView->rowViewAtRow(row)->resetHover();
    }));
    m_TableView->reloadData();
    m_TableView->didAppear = KR::whileAlive(this, &UXPopoverNotificationsTablePageController::markVisibleRows);
    m_Subscriptions += m_Starts->subscribe(
        KR::whileAlive(this, &UXPopoverNotificationsTablePageController::componentStartChanged));
    if (const auto client = m_Services.configD) {
        // Adapts an update method without parameters to the callback form that takes a component.
        // The component is ignored because each update method reads the current state through
        // sources().
        auto call = [this](void (UXPopoverNotificationsTablePageController::*member)()) {
            return KR::whileAlive(this, [member](const auto &self, KRComponent *) { (self.get()->*member)(); });
        };
        if (const auto &proxy = client->macSentra())
            m_Subscriptions += proxy->subscribeToStateUpdate(call(&UXPopoverNotificationsTablePageController::updateSentraGuard));
        if (const auto &proxy = client->gated())
            m_Subscriptions += proxy->subscribeToStateUpdate(call(&UXPopoverNotificationsTablePageController::updateSentraGate));
        if (const auto &proxy = client->macFirewall()) {
            // The firewall's state and configuration also bear on the gate notice, so both notices
            // are worked out again on either event.
            auto both = KR::whileAlive(this, [](const auto &self, KRComponent *) {
                self->updateFirewall();
                self->updateSentraGate();
            });
            m_Subscriptions += proxy->subscribeToStateUpdate(both);
            m_Subscriptions += proxy->subscribeToConfigUpdate(both);
        }
        if (const auto &proxy = client->hqAgent())
            m_Subscriptions += proxy->subscribeToStateUpdate(call(&UXPopoverNotificationsTablePageController::updateServer));
        // Questions and messages are registered only once the client reports that it is ready,
        // while the component subscriptions above are made at once.
        m_Subscriptions += client->waitForReady(
            KR::whileAlive(this, &UXPopoverNotificationsTablePageController::registerQuestionsAndMessages));
    }
    if (m_Services.versionFile)
        m_Subscriptions += m_Services.versionFile->subscribe(KR::whileAlive(this, &UXPopoverNotificationsTablePageController::updateNewVersion));
}

void UXPopoverNotificationsTablePageController::registerQuestionsAndMessages()
{
    const auto client = m_Services.configD;
    if (!client)
        return;
    // If this runs again, the handlers of the previous round are switched off first, so that one
    // question does not produce two notices.
    if (m_Registration)
        *m_Registration = false;
    auto registration = std::make_shared<bool>(true);
    // The handlers capture this round's own flag and not the member, which a later round replaces.
    // An old handler therefore still sees its own flag as false.
    m_Registration = registration;
    const QString log = KRLogUUID("UXPopoverNotificationsTablePageController", this);
    if (m_Services.mediaQuestions) {
        client->subscribeToQuestion(
            KR::whileAlive(this, [registration, log](const auto &self, const vk::Question *question, const KRErrorOpt &error) -> bool {
                if (!*registration)
                    return false;
                // A lost connection is logged as information and other failures as errors. In both
                // cases the processing below receives null, and the handler still answers true.
                if (error)
                    KR_LOG(KRIsConnectionLoss(error) ? KRLogLevelInfo : KRLogLevelError,
                           QStringLiteral("%1: %2").arg(log, error->description()));
                self->_processMediaMonitorQuestion(error ? nullptr : question);
                return true;
            }),
            vk::APP_MAC_MEDIA_MONITOR);
    }
    client->subscribeToQuestion(
        KR::whileAlive(this, [registration](const auto &self, const vk::Question *question, const KRErrorOpt &) -> bool {
            if (!*registration)
                return false;
            self->_processFirewallQuestion(question);
            return true;
        }),
        vk::APP_MAC_FIREWALL);
    client->subscribeToHQMessage(KR::whileAlive(this, [registration, log](const auto &self, const vk::Message *message, const KRErrorOpt &error) -> bool {
        if (!*registration)
            return false;
        if (error)
            KR_LOG(KRIsConnectionLoss(error) ? KRLogLevelInfo : KRLogLevelError,
                   QStringLiteral("%1: %2").arg(log, error->description()));
        // On an error the message is passed as null, which _processHQServerMessage ignores.
        self->_processHQServerMessage(error ? nullptr : message);
        return true;
    }));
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

void UXPopoverNotificationsTablePageController::_removeNotificationsWithIdentifiers(const QStringList &identifiers,
                                                                                   const Builder &addNewNotification)
{
    bool changed = false;
    // Walking from the end keeps the positions still to be visited valid while rows are taken out,
    // and removes every match, not just the first.
    for (qsizetype position = m_Notifications.size() - 1; position >= 0; --position) {
        if (m_Notifications.at(position) && identifiers.contains(m_Notifications.at(position)->identifier())) {
            removeNotification(m_Notifications.at(position));
            changed = true;
        }
    }
    // The new row is built only after the old ones are gone. An absent builder or a null result
    // means that nothing takes their place.
    if (UXPopoverNotificationView *notice = addNewNotification ? addNewNotification() : nullptr) {
        insertNotification(notice);
        changed = true;
    }
    if (changed)
        scheduleReload();
}

// Puts a notice on top and wires its close button to removal and reload. From here on the page
// owns the row: removeNotification or the destructor deletes it.
void UXPopoverNotificationsTablePageController::insertNotification(UXPopoverNotificationView *notice)
{
    notice->setCloseAction(KR::whileAlive(this, [](const auto &self, UXPopoverNotificationView &closed) {
        self->removeNotification(&closed);
        self->scheduleReload();
    }));
    m_Notifications.prepend(notice);
    // The marks follow their rows: with {0, 2} seen, the prepend makes them {1, 3}, and the new
    // notice at 0 starts unseen.
    m_FlushedItems.shiftIndexesStartingAtIndex(0, 1);
    scheduleReload();
}

// Takes a row out of the list, the marks and the view tree, but leaves the table reload to the
// caller; each caller here schedules one after it.
void UXPopoverNotificationsTablePageController::removeNotification(UXPopoverNotificationView *notice)
{
    const qsizetype index = m_Notifications.indexOf(notice);
    // A notice that is no longer listed, such as one closed a second time before it is deleted, is
    // ignored.
    if (index < 0)
        return;
    m_Notifications.removeAt(index);
    // With marks {0, 3} and notice 1 removed, the shift starts at 2 and 3 becomes 2, so the mark
    // stays with its notice.
    m_FlushedItems.shiftIndexesStartingAtIndex(index + 1, -1);
    notice->removeFromSuperview();
    notice->deleteLater(); // it may be handling its own close click
}

// Merges several changes of one turn into a single reload. Replacing a notice schedules twice,
// once in insertNotification and once in its caller; the first request finds its flag cleared and
// returns, and the second does the work.
void UXPopoverNotificationsTablePageController::scheduleReload()
{
    if (m_ReloadPending)
        *m_ReloadPending = false; // the newer one wins
    auto pending = std::make_shared<bool>(true);
    m_ReloadPending = pending;
    performAfterDelay(0, KRRunLoopCommonModes(), KR::whileAlive(this, [pending](const auto &self) {
        // Each request checks the flag it captured, since the member may already belong to a newer
        // request.
        if (!*pending)
            return;
        self->m_ReloadPending.reset();
        if (self->m_TableView)
            self->m_TableView->reloadData();
        // The count is taken after the reload, so subscribers get the value that includes all the
        // merged changes.
        self->m_Signal.fireAsync(self->notificationsCount());
    }));
}

void UXPopoverNotificationsTablePageController::markVisibleRows()
{
    if (!m_TableView)
        return;
    for (const int row : m_TableView->rowsInRect(m_TableView->documentVisibleRect())) {
        // Table rows are one ahead of the notices because row 0 is the top inset. With three
        // notices there are rows 0 to 4, of which 1 to 3 stand for positions 0 to 2; the insets
        // carry no mark.
        if (row >= 1 && row <= m_Notifications.size())
            m_FlushedItems.addIndex(row - 1);
    }
    // The count is sent on each call, even when no new row was marked, so subscribers must accept
    // the same value twice.
    m_Signal.fire(notificationsCount());
}

int UXPopoverNotificationsTablePageController::numberOfRows() const
{
    return int(m_Notifications.size()) + 2;
}

double UXPopoverNotificationsTablePageController::heightOfRow(int row) const
{
    if (row == 0)
        return kTopInset;
    if (row == numberOfRows() - 1)
        return kBottomInset;
    const auto &notice = m_Notifications.at(row - 1);
    // The pointer is null when the row view was destroyed elsewhere; such a row takes no height.
    return notice ? notice->fittingSize().height() : 0;
}

UXView *UXPopoverNotificationsTablePageController::viewForRow(int row, bool &active)
{
    // The inset rows are reported as inactive and have no view.
    active = row >= 1 && row <= m_Notifications.size();
    return active ? m_Notifications.at(row - 1).data() : nullptr;
}

// Turns the description of a notice into a row view. The row is not listed yet, so the caller must
// pass it to insertNotification, which gives it its place and close action.
UXPopoverNotificationView *UXPopoverNotificationsTablePageController::makeRow(const UXPopoverNotice &notice)
{
    // Before the view is loaded there is no table to measure, so the fixed page width stands in.
    const double width = m_TableView ? m_TableView->bounds().width() : UXPopoverMainPage::pagesSize().width();
    auto *row = new UXPopoverNotificationView(notice.identifier, width);
    row->setTitle(notice.title);
    // An attributed body takes precedence, and the plain one is used only without it.
    if (notice.attributedBody)
        row->setAttributedMessage(*notice.attributedBody);
    else
        row->setMessage(notice.body);
    // A ready image wins over a named one; with neither, the row is given no icon.
    if (!notice.image.isNull())
        row->setIcon(notice.image);
    else if (!notice.imageName.isEmpty())
        row->setIcon(UX::uiImageNamed(notice.imageName));
    if (!notice.actionTitle.isEmpty()) {
        row->setActionTitle(notice.actionTitle, notice.action);
        // The button is touched only after the title and action have been set; a notice without an
        // action title never reaches this line.
        row->actionButton()->setEnabled(notice.actionEnabled);
    }
    return row;
}

UXPopoverNotices::Sources UXPopoverNotificationsTablePageController::sources() const
{
    return {m_Services.configD, m_Core, m_Services.versionFile,
            KRLogUUID("UXPopoverNotificationsTablePageController", this), m_Starts};
}

// Replaces whatever is shown for a family of identifiers with the first notice given, or with
// nothing when the list is empty. The replacement is a new row at the top and so starts unseen,
// even if the one before had been seen.
void UXPopoverNotificationsTablePageController::showNotices(const QStringList &identifiers,
                                                            const QList<UXPopoverNotice> &notices)
{
    // A family wants one notice at the most.
    _removeNotificationsWithIdentifiers(identifiers, [&]() -> UXPopoverNotificationView * {
        return notices.isEmpty() ? nullptr : makeRow(notices.first());
    });
    // Start records are dropped for each identifier that is not on show now. If the first of two
    // server identifiers is shown, only the second is forgotten; with no notice, both are.
    for (const QString &identifier : identifiers) {
        if (notices.isEmpty() || notices.first().identifier != identifier)
            m_Starts->forget(identifier);
    }
}

// Reworks only the notice whose component start changed. Other identifiers are ignored, as no
// start is followed for them here.
void UXPopoverNotificationsTablePageController::componentStartChanged(const QString &identifier)
{
    if (identifier == kSentraGuardDisabledNotification)
        updateSentraGuard();
    else if (identifier == kSentraGateDisabledNotification)
        updateSentraGate();
    else if (identifier == kFirewallDisabledNotification)
        updateFirewall();
}

void UXPopoverNotificationsTablePageController::updateSentraGuard()
{
    showNotices({kSentraGuardDisabledNotification}, UXPopoverNotices::sentraGuardNotices(sources()));
}

void UXPopoverNotificationsTablePageController::updateSentraGate()
{
    showNotices({kSentraGateDisabledNotification}, UXPopoverNotices::gateNotices(sources()));
}

void UXPopoverNotificationsTablePageController::updateFirewall()
{
    showNotices({kFirewallDisabledNotification}, UXPopoverNotices::firewallNotices(sources()));
}

void UXPopoverNotificationsTablePageController::updateVirusDatabases()
{
    showNotices({kVirusDatabasesAreOutOfDateNotification}, UXPopoverNotices::virusDatabasesNotices(sources()));
}

void UXPopoverNotificationsTablePageController::updateNewVersion()
{
    showNotices({kNewVersionNotification}, UXPopoverNotices::newVersionNotices(sources()));
}

void UXPopoverNotificationsTablePageController::updateThreats(const KRFileThreatRegistryEvent &event)
{
    // Events count only while the registry view is open and only if their type is a change that
    // matters to the notices.
    if (!m_ThreatRegitrySight || !m_ThreatRegitrySight->isOpen() ||
        !UXPopoverNotices::isThreatRegistryChange(event.type()))
        return;
    // The view holds every record of the registry, which counts the
    // unsettled ones.
    const bool allSettled = m_ThreatRegitrySight->registry()->countNotInFinalState() == 0;
    // The identifiers are copied first, because the steps below change m_Notifications, and null
    // rows are left out.
    QStringList shown;
    for (const auto &notice : m_Notifications) {
        if (notice)
            shown.append(notice->identifier());
    }
    const bool detectionUp = shown.contains(kThreatDetectedNotification);
    switch (UXPopoverNotices::threatNoticeWanted(allSettled, detectionUp)) {
    case UXPopoverNotices::ThreatNotice::Detected:
        // A detection notice already on show stays where it is, so further threats neither add a
        // second one nor reset its seen mark.
        if (!detectionUp) {
            insertNotification(makeRow(UXPopoverNotices::threatDetected(
                KR::whileAlive(this, [](const auto &self) { self->mainPage().showThreats(); }))));
        }
        break;
    case UXPopoverNotices::ThreatNotice::Neutralized: {
        // One "Threat Neutralized" notice at the most: it replaces the one before.
        QStringList gone{kThreatDetectedNotification};
        for (const QString &identifier : shown) {
            // The match is by prefix, so identifiers that continue after the constant are found
            // too. With one detected and one neutralized notice on show, both are removed and a
            // single new one is inserted.
            if (identifier.startsWith(kThreatNeutralizedNotification))
                gone.append(identifier);
        }
        showNotices(gone, {UXPopoverNotices::threatNeutralized()});
        break;
    }
    case UXPopoverNotices::ThreatNotice::None:
        break;
    }
}

void UXPopoverNotificationsTablePageController::updateServer()
{
    // Both identifiers form one family, so a change from one connection problem to the other
    // removes the old notice in the same step that shows the new one.
    showNotices({kNoHQConnectionNotification, kHQConnectionBlockedNotification},
                UXPopoverNotices::serverConnectionNotices(sources()));
}

void UXPopoverNotificationsTablePageController::_processMediaMonitorQuestion(const vk::Question *question)
{
    // After an error the question is null, and the decision whether there is anything to show
    // rests with mediaAccessNotice. Each notice is added as a new row and replaces no earlier one.
    if (const std::optional<UXPopoverNotice> notice = UXPopoverNotices::mediaAccessNotice(question))
        insertNotification(makeRow(*notice));
}

void UXPopoverNotificationsTablePageController::_processHQServerMessage(const vk::Message *message)
{
    if (!message)
        return;
    QUrl logotype;
    // The address of the logotype comes back through the second argument and stays empty when the
    // message brings none.
    UXPopoverNotice notice = UXPopoverNotices::adminMessage(*message, &logotype);
    notice.imageName.clear(); // the table shows no icon of ours for a message without a logotype
    UXPopoverNotificationView *row = makeRow(notice);
    if (!logotype.isEmpty() && m_Services.imageLoader) {
        // The callback is tied to the row and not to the page, because the user may close the
        // notice before the picture arrives. A null image leaves the row without an icon.
        m_Services.imageLoader->loadImage(logotype, KR::whileAlive(row, [](UXPopoverNotificationView *self, const QImage &image) {
            if (!image.isNull())
                self->setIcon(image);
        }));
    }
    // The row is inserted whether or not a picture has arrived, so a slow or failed load does not
    // hold back the message.
    insertNotification(row);
}
