/*
 * Turns state changes of the protection components, updater, version file, threat registry and
 * management agent into cards on a popover stack, and reports the unseen ones as a badge count.
 * create() connects the updater and file checker first. The subscriptions that depend on the stack
 * or the configuration service follow in viewDidLoad(), so the update methods must tolerate a
 * missing stack. State changes pass through one diff, _updateNotificationWithIdentifiers, which
 * asks a rule from UXPopoverNotices what is wanted now. Media questions and administrator messages
 * bypass the diff and are added directly. Changes in the stack come back through fireBadge(), and
 * terminate() ends the page's subscriptions and registrations.
 */
#include "UX/popover/notifications/UXPopoverNotificationsPageControllerV2.h"

#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "KR/configd/KRVersionFile.h"
#include "KR/io/KRConnectionLoss.h"
#include "base/KRLog.h"
#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"
#include "KR/scan/KRFileThreat.h"
#include "KR/scan/KRFileThreatRegistrySight.h"
#include "UX/application/UXCore.h"
#include "UX/application/UXUpdater.h"
#include "UX/popover/notifications/UXComponentStarts.h"
#include "UX/popover/notifications/UXPopoverNotificationsStackView.h"
#include "UX/popover/notifications/UXRemoteImageLoader.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverMainPage.h"
#include "UX/popover/UXPopoverPageContentView.h"
#include "UX/tiles/UXScrollView.h"

#include "schema/application.pb.h"
#include "schema/message.pb.h"
#include "schema/question.pb.h"

namespace {

// Keeps the order of the list and any repeated identifiers, so callers can remove by exactly what
// was found.
QStringList identifiersOf(const QList<UXPopoverNotification::Ptr> &notifications)
{
    QStringList identifiers;
    for (const auto &notification : notifications)
        identifiers.append(notification->request().identifier());
    return identifiers;
}

// The delivered notices' texts by identifier.
QHash<QString, QString> bodiesOf(const QList<UXPopoverNotification::Ptr> &notifications)
{
    QHash<QString, QString> bodies;
    // If two delivered notices share an identifier, the later one in the list decides the text
    // that the diff compares against.
    for (const auto &notification : notifications)
        bodies.insert(notification->request().identifier(), notification->request().content().body());
    return bodies;
}

} // namespace

// --- Making -----------------------------------------------------------------------------

UXPopoverNotificationsPageControllerV2::Services UXPopoverNotificationsPageControllerV2::sharedServices()
{
    // The function-local static is made on the first call and then shared, so pages made one after
    // another use the same image loader. mediaQuestions is not touched and keeps its default of
    // true.
    static const std::shared_ptr<UXRemoteImageLoader> loader = UXRemoteImageLoader::networkLoader();
    Services services;
    services.configD = KRConfigD::sharedInstance();
    services.versionFile = KRVersionFile::defaultFile();
    services.imageLoader = loader;
    return services;
}

// The services function runs when a page is made, not when the maker is, so a page gets the
// services current at that moment. With an empty function the page gets default Services: null
// pointers, which the code below checks before use, and media questions switched on.
UXPopoverScreens::PageMaker UXPopoverNotificationsPageControllerV2::maker(std::function<Services()> services)
{
    return [services = std::move(services)](UXPopoverMainPage &mainPage, UXPopoverControllerPro &popover) {
        return create(mainPage, popover, services ? services() : Services());
    };
}

std::shared_ptr<UXPopoverNotificationsPageControllerV2> UXPopoverNotificationsPageControllerV2::create(
    UXPopoverMainPage &mainPage, UXPopoverControllerPro &popoverController, Services services)
{
    auto page = std::make_shared<UXPopoverNotificationsPageControllerV2>(mainPage, popoverController,
                                                                         std::move(services));
    // Subscribing waits until make_shared has returned, so the callbacks are tied to a page that
    // already has a shared owner. A page built directly through the constructor lacks the updater
    // and file-check subscriptions.
    page->subscribeToCore();
    return page;
}

UXPopoverNotificationsPageControllerV2::UXPopoverNotificationsPageControllerV2(UXPopoverMainPage &mainPage,
                                                                               UXPopoverControllerPro &popoverController,
                                                                               Services services)
    : UXPopoverNotificationsPageController(QStringLiteral("PopoverNotificationsViewV2"), QString(), mainPage,
                                           popoverController),
      m_Services(std::move(services)), m_Core(popoverController.core()), m_Starts(UXComponentStarts::create())
{
}

UXPopoverNotificationsPageControllerV2::~UXPopoverNotificationsPageControllerV2()
{
    // Inside a destructor the virtual call resolves to this class's own terminate(). A page
    // already terminated can be destroyed as well, since a second run finds empty lists and null
    // pointers.
    terminate();
}

// Question and message blocks are not held in m_Subscriptions, so clearing the lists does not
// reach them. They are stopped through the shared flag instead: each block keeps its own reference
// and answers false at its next call. A threat update still waiting for its turn finds no registry
// view and returns.
void UXPopoverNotificationsPageControllerV2::terminate()
{
    m_Subscriptions.clear();
    m_SightSubscriptions.clear();
    m_ThreatRegitrySight.reset();
    if (m_Registration)
        *m_Registration = false;
    m_Registration.reset();
}

UXPopoverNotificationsStackView *UXPopoverNotificationsPageControllerV2::notificationsStackView() const
{
    return m_NotificationsStackView;
}

UXScrollView *UXPopoverNotificationsPageControllerV2::scrollView() const
{
    return m_ScrollView;
}

QString UXPopoverNotificationsPageControllerV2::logUUID() const
{
    return KRLogUUID("UXPopoverNotificationsPageControllerV2", this);
}

// Runs before the view exists, so callbacks may arrive while there is no stack; the update methods
// return early in that case. The core is held weakly, and if it is already gone the page simply
// gets no updates from it.
void UXPopoverNotificationsPageControllerV2::subscribeToCore()
{
    const auto core = m_Core.lock();
    if (!core)
        return;
    if (const auto updater = core->updater())
        m_Subscriptions += updater->subscribe(KR::whileAlive(this, &UXPopoverNotificationsPageControllerV2::_updateVirusDatabasesState));
    m_Subscriptions += core->subscribeToFileCheck(KR::whileAlive(this, [](const auto &self) {
        const auto core = self->m_Core.lock();
        if (!core)
            return;
        // A new file check may bring another registry, so the old view and its subscriptions go
        // before the new ones are made. This keeps events of a former registry from driving the
        // cards. If the core has no registry, the page stays without a view and threat updates do
        // nothing until a later check supplies one.
        self->m_SightSubscriptions.clear();
        self->m_ThreatRegitrySight.reset();
        const KRFileThreatRegistry::Ptr registry = core->threatRegistry();
        if (!registry)
            return;
        self->m_ThreatRegitrySight = KRFileThreatRegistrySight::create(registry);
        self->m_SightSubscriptions += self->m_ThreatRegitrySight->subscribe(KR::whileAlive(self,
            [](const auto &page, KRFileThreatRegistrySlot &, const KRFileThreatRegistryEventPtr &event) {
                if (event)
                    page->_updateThreatRegistryState(*event);
            }));
    }));
}

// The stack and scroll view pointers are set here, and viewDidLoad() dereferences the stack
// without a check, so both must be assigned before it runs. The members are QPointers: they do not
// own the views and become null when the views are destroyed.
UXView *UXPopoverNotificationsPageControllerV2::loadView()
{
    const QSizeF size = UXPopoverMainPage::pagesSize();
    auto *view = new UXPopoverPageContentView(QRectF(QPointF(), size));
    auto *scroll = new UXScrollView(QRectF(QPointF(), size));
    scroll->setAutoresizingMask(UXViewWidthSizable | UXViewHeightSizable);
    auto *stack = new UXPopoverNotificationsStackView(QRectF(QPointF(), size));
    scroll->setDocumentView(stack);
    view->addSubview(scroll);
    m_ScrollView = scroll;
    m_NotificationsStackView = stack;
    return view;
}

void UXPopoverNotificationsPageControllerV2::viewDidLoad()
{
    UXPopoverNotificationsPageController::viewDidLoad();
    // Changes announced by the stack lead to a fresh count, which is why the update methods do not
    // fire the badge themselves.
    m_Subscriptions += m_NotificationsStackView->subscribe(KR::whileAlive(this, &UXPopoverNotificationsPageControllerV2::fireBadge));
    m_Subscriptions += m_Starts->subscribe(
        KR::whileAlive(this, &UXPopoverNotificationsPageControllerV2::componentStartChanged));
    if (const auto client = configD()) {
        // Adapts a parameterless update method to the component callback, which passes a
        // KRComponent the rules do not need. The helper's own capture of this is used just during
        // this method; the callback it returns holds the member pointer and receives the page as
        // self.
        auto call = [this](void (UXPopoverNotificationsPageControllerV2::*member)()) {
            return KR::whileAlive(this, [member](const auto &self, KRComponent *) { (self.get()->*member)(); });
        };
        if (const auto &proxy = client->macSentra())
            m_Subscriptions += proxy->subscribeToStateUpdate(call(&UXPopoverNotificationsPageControllerV2::_updateSentraState));
        if (const auto &proxy = client->gated())
            m_Subscriptions += proxy->subscribeToStateUpdate(call(&UXPopoverNotificationsPageControllerV2::_updateGateDState));
        if (const auto &proxy = client->macFirewall()) {
            // The firewall drives both cards, since the rule for the web monitor also depends on
            // whether the firewall is on or starting. Configuration changes count too: switching
            // the firewall off can alter what is wanted without a state change.
            m_Subscriptions += proxy->subscribeToStateUpdate(
                call(&UXPopoverNotificationsPageControllerV2::_updateFirewallAndGateDStates));
            m_Subscriptions += proxy->subscribeToConfigUpdate(
                call(&UXPopoverNotificationsPageControllerV2::_updateFirewallAndGateDStates));
        }
        if (const auto &proxy = client->hqAgent())
            m_Subscriptions += proxy->subscribeToStateUpdate(call(&UXPopoverNotificationsPageControllerV2::_updateHQConnectionState));
        // Question and message blocks belong to one channel: register at every ready.
        m_Subscriptions += client->waitForReady(
            KR::whileAlive(this, &UXPopoverNotificationsPageControllerV2::registerQuestionsAndMessages));
    }
    if (m_Services.versionFile)
        m_Subscriptions += m_Services.versionFile->subscribe(KR::whileAlive(this, &UXPopoverNotificationsPageControllerV2::_updateNewVersionState));
}

// May run many times in the life of a page, once for each ready signal. Earlier blocks are
// switched off before new ones are registered, so a question or message is not handled twice.
void UXPopoverNotificationsPageControllerV2::registerQuestionsAndMessages()
{
    const auto client = configD();
    if (!client)
        return;
    if (m_Registration)
        *m_Registration = false;
    // A new flag is allocated rather than the old one reset. After a second ready signal the first
    // blocks still see their own flag as false while the new blocks see true; a single reused flag
    // would bring the old blocks back to life.
    auto registration = std::make_shared<bool>(true);
    m_Registration = registration;
    // A lost connection is registered again once it is back.
    auto logError = [](const auto &self, const KRErrorOpt &error) {
        if (error)
            KR_LOG(KRIsConnectionLoss(error) ? KRLogLevelInfo : KRLogLevelError,
                   QStringLiteral("%1: %2").arg(self->logUUID(), error->description()));
    };
    // The choice is read at each registration, so with mediaQuestions false no media block is
    // registered and no camera or microphone cards come from questions.
    if (m_Services.mediaQuestions) {
        client->subscribeToQuestion(
            KR::whileAlive(this, [registration, logError](const auto &self, const vk::Question *question, const KRErrorOpt &error) -> bool {
                if (!*registration)
                    return false;
                logError(self, error);
                // An error is logged and then passed on as a null question, so whatever
                // accompanies an error is not shown. The block still returns true, because an
                // error alone does not end this registration.
                self->_processMediaMonitorQuestion(error ? nullptr : question);
                return true;
            }),
            vk::APP_MAC_MEDIA_MONITOR);
    }
    client->subscribeToQuestion(
        KR::whileAlive(this, [registration, logError](const auto &self, const vk::Question *question, const KRErrorOpt &error) -> bool {
            if (!*registration)
                return false;
            logError(self, error);
            self->_processFirewallQuestion(error ? nullptr : question);
            return true;
        }),
        vk::APP_MAC_FIREWALL);
    client->subscribeToHQMessage(KR::whileAlive(this, [registration, logError](const auto &self, const vk::Message *message, const KRErrorOpt &error) -> bool {
        if (!*registration)
            return false;
        logError(self, error);
        // On an error the message becomes null, which _processHQServerMessage() ignores.
        self->_processHQServerMessage(error ? nullptr : message);
        return true;
    }));
}

// --- Badge --------------------------------------------------------------------------------

quint64 UXPopoverNotificationsPageControllerV2::notificationsCount() const
{
    if (!m_NotificationsStackView)
        return 0;
    qsizetype delivered = 0;
    qsizetype seen = 0;
    m_NotificationsStackView->getDeliveredNotificationsWithCompletionHandler(
        [&](const QList<UXPopoverNotification::Ptr> &notifications) { delivered = notifications.size(); });
    m_NotificationsStackView->getFlushedNotificationsWithCompletionHandler(
        [&](const QList<UXPopoverNotification::Ptr> &notifications) { seen = notifications.size(); });
    return quint64(delivered - seen);
}

void UXPopoverNotificationsPageControllerV2::fireBadge()
{
    m_Signal.fire(notificationsCount());
}

// A subscriber gets a first value without waiting for a change. With a stack present the block
// runs before this method returns, so the caller cannot yet rely on holding the slot inside it.
// Without a stack the first value is put off to a later turn, giving the view a chance to be made;
// if it still is not, the value is 0.
UXPopoverNotificationsPageController::CountSignal::SlotPtr UXPopoverNotificationsPageControllerV2::subscribe(
    std::function<void(quint64 count)> block)
{
    auto slot = m_Signal.subscribe(std::move(block));
    if (m_NotificationsStackView) {
        slot->fire(notificationsCount());
        return slot;
    }
    // The count as it is when the later turn comes.
    performAfterDelay(0, KRRunLoopCommonModes(), KR::whileAlive(slot, KR::whileAlive(this, [](
            const auto &self, const auto &slot) {
        // The subscriber may have left between the request and this turn, while the slot object
        // itself is still alive.
        if (slot->isSubscribed())
            slot->fire(self->notificationsCount());
    })));
    return slot;
}

// --- The diff -----------------------------------------------------------------------------

void UXPopoverNotificationsPageControllerV2::_updateNotificationWithIdentifiers(
    const QStringList &identifiers, const std::function<QList<UXPopoverNotificationRequest>()> &rule)
{
    UXPopoverNotificationsStackView *stack = m_NotificationsStackView;
    if (!stack)
        return;
    // The texts are read before anything is removed, since they decide which cards may stay.
    QHash<QString, QString> delivered;
    stack->getDeliveredNotificationsWithCompletionHandler(
        [&](const QList<UXPopoverNotification::Ptr> &notifications) { delivered = bodiesOf(notifications); });
    // Queued requests are dropped without comparison. One that is still wanted is not among the
    // delivered texts, so it lands in toAdd and is queued again with current content.
    stack->removePendingNotificationRequestsWithIdentifiers(identifiers);
    QStringList toRemove = identifiers;
    QStringList unwanted = identifiers;
    QList<UXPopoverNotificationRequest> toAdd;
    for (const UXPopoverNotificationRequest &request : rule ? rule() : QList<UXPopoverNotificationRequest>()) {
        unwanted.removeAll(request.identifier());
        // A notice stays as delivered unless what it says has changed.
        const auto found = delivered.constFind(request.identifier());
        // Just the body is compared. A change of title, image or button alone therefore does not
        // replace a card here; a changed start state is handled by componentStartChanged().
        if (found != delivered.constEnd() && *found == request.content().body())
            toRemove.removeAll(request.identifier());
        else
            toAdd.append(request);
    }
    // A card whose text changed is still in toRemove, so the old one leaves before its replacement
    // with the same identifier is added. In the reverse order the removal could hit the new
    // request.
    stack->removeDeliveredNotificationsWithIdentifiers(toRemove);
    for (const UXPopoverNotificationRequest &request : toAdd)
        stack->addNotificationRequest(request);
    // A card no longer wanted takes what it said of its start along.
    for (const QString &identifier : unwanted)
        m_Starts->forget(identifier);
}

// --- Families -----------------------------------------------------------------------------

void UXPopoverNotificationsPageControllerV2::_updateSentraState()
{
    _updateNotificationWithIdentifiers({kSentraGuardDisabledNotification}, [this] {
        return UXPopoverNotices::requests(UXPopoverNotices::sentraGuardNotices(sources()));
    });
}

void UXPopoverNotificationsPageControllerV2::_updateGateDState()
{
    _updateNotificationWithIdentifiers({kSentraGateDisabledNotification}, [this] {
        return UXPopoverNotices::requests(UXPopoverNotices::gateNotices(sources()));
    });
}

void UXPopoverNotificationsPageControllerV2::_updateFirewallAndGateDStates()
{
    // Both identifiers go through one diff, so the two cards are decided together. While either
    // component starts, the rule yields nothing and both cards go.
    _updateNotificationWithIdentifiers({kSentraGateDisabledNotification, kFirewallDisabledNotification}, [this] {
        return UXPopoverNotices::requests(UXPopoverNotices::firewallAndGateNotices(sources()));
    });
}

void UXPopoverNotificationsPageControllerV2::_updateFirewallState()
{
    _updateNotificationWithIdentifiers({kFirewallDisabledNotification}, [this] {
        return UXPopoverNotices::requests(UXPopoverNotices::firewallNotices(sources()));
    });
}

// Reached from the updater subscription made in create(), possibly before the view is loaded; the
// diff then returns without doing anything.
void UXPopoverNotificationsPageControllerV2::_updateVirusDatabasesState()
{
    _updateNotificationWithIdentifiers({kVirusDatabasesAreOutOfDateNotification}, [this] {
        return UXPopoverNotices::requests(UXPopoverNotices::virusDatabasesNotices(sources()));
    });
}

void UXPopoverNotificationsPageControllerV2::_updateNewVersionState()
{
    _updateNotificationWithIdentifiers({kNewVersionNotification}, [this] {
        return UXPopoverNotices::requests(UXPopoverNotices::newVersionNotices(sources()));
    });
}

void UXPopoverNotificationsPageControllerV2::_updateThreatRegistryState(const KRFileThreatRegistryEvent &event)
{
    UXPopoverNotificationsStackView *stack = m_NotificationsStackView;
    if (!stack || !m_ThreatRegitrySight || !m_ThreatRegitrySight->isOpen())
        return;
    if (!UXPopoverNotices::isThreatRegistryChange(event.type()))
        return;
    // However many events a turn brings (a scan finds threats by the
    // thousand), the cards follow the registry once, on the next turn.
    if (m_ThreatStateUpdateScheduled)
        return;
    // The flag is set before scheduling, so of 1000 additions in one turn the first schedules an
    // update and the other 999 return above. It is cleared before the update runs, so an event
    // raised during the update can schedule another.
    m_ThreatStateUpdateScheduled = true;
    performAfterDelay(0, KRRunLoopCommonModes(), KR::whileAlive(this, [](const auto &self) {
        self->m_ThreatStateUpdateScheduled = false;
        self->_updateThreatRegistryStateNow();
    }));
}

void UXPopoverNotificationsPageControllerV2::_updateThreatRegistryStateNow()
{
    UXPopoverNotificationsStackView *stack = m_NotificationsStackView;
    // The conditions are checked again because a turn has passed: the view may be gone, the page
    // terminated, or the registry view replaced by a new file check.
    if (!stack || !m_ThreatRegitrySight || !m_ThreatRegitrySight->isOpen())
        return;
    // The view holds every record of the registry, which counts the
    // unsettled ones.
    const bool allSettled = m_ThreatRegitrySight->registry()->countNotInFinalState() == 0;
    // Was "Threat Detected" up (shown or on its way)?
    bool wasDetected = false;
    stack->getDeliveredNotificationsWithCompletionHandler([&](const QList<UXPopoverNotification::Ptr> &notifications) {
        wasDetected = identifiersOf(notifications).contains(kThreatDetectedNotification);
    });
    stack->getPendingNotificationRequestsWithCompletionHandler([&](const QList<UXPopoverNotificationRequest> &requests) {
        for (const auto &request : requests)
            wasDetected = wasDetected || request.identifier() == kThreatDetectedNotification;
    });
    const UXPopoverNotices::ThreatNotice wanted = UXPopoverNotices::threatNoticeWanted(allSettled, wasDetected);
    // Unless Detected is wanted, the rule returns an empty list, which takes the card down. That
    // covers the Neutralized case too, so the next update no longer finds the old card and does
    // not announce the same success again.
    _updateNotificationWithIdentifiers({kThreatDetectedNotification}, [&] {
        QList<UXPopoverNotificationRequest> requests;
        if (wanted == UXPopoverNotices::ThreatNotice::Detected)
            requests.append(threatDetectedNotificationRequest());
        return requests;
    });
    if (wanted != UXPopoverNotices::ThreatNotice::Neutralized)
        return;
    // One "Threat Neutralized" card at most: it replaces the one before.
    QStringList neutralized;
    stack->getDeliveredNotificationsWithCompletionHandler([&](const QList<UXPopoverNotification::Ptr> &notifications) {
        for (const QString &identifier : identifiersOf(notifications)) {
            if (identifier.startsWith(kThreatNeutralizedNotification))
                neutralized.append(identifier);
        }
    });
    stack->getPendingNotificationRequestsWithCompletionHandler([&](const QList<UXPopoverNotificationRequest> &requests) {
        for (const auto &request : requests) {
            if (request.identifier().startsWith(kThreatNeutralizedNotification))
                neutralized.append(request.identifier());
        }
    });
    // The identifiers come from both delivered and queued cards, and the combined list is given to
    // both removals. This happens before the new request is added, so the new card cannot be swept
    // away with the old ones.
    stack->removePendingNotificationRequestsWithIdentifiers(neutralized);
    stack->removeDeliveredNotificationsWithIdentifiers(neutralized);
    stack->addNotificationRequest(threatNeutralizedNotificationRerquest());
}

void UXPopoverNotificationsPageControllerV2::_updateHQConnectionState()
{
    // Both connection cards share one diff, so when the error changes from one kind to the other,
    // the earlier card leaves in the same pass that queues the new one.
    _updateNotificationWithIdentifiers({kNoHQConnectionNotification, kHQConnectionBlockedNotification}, [this] {
        return UXPopoverNotices::requests(UXPopoverNotices::serverConnectionNotices(sources()));
    });
}

// --- Questions and messages ---------------------------------------------------------------

void UXPopoverNotificationsPageControllerV2::_processMediaMonitorQuestion(const vk::Question *question)
{
    if (!m_NotificationsStackView)
        return;
    // A question that yields no notice adds no card. Since this request does not pass through the
    // diff, no later state update in this class takes the card down.
    if (const std::optional<UXPopoverNotice> notice = UXPopoverNotices::mediaAccessNotice(question))
        m_NotificationsStackView->addNotificationRequest(UXPopoverNotices::request(*notice));
}

void UXPopoverNotificationsPageControllerV2::_processFirewallQuestion(const vk::Question *)
{
    // The firewall's question window answers it.
}

void UXPopoverNotificationsPageControllerV2::_processHQServerMessage(const vk::Message *message)
{
    if (!message || !m_NotificationsStackView)
        return;
    QUrl logotype;
    // The catalogue method fills in logotype when the image has to be fetched separately; an empty
    // address means there is nothing to load.
    const UXPopoverNotificationRequest request = hqServerNotificationRequestForAdminMessage(*message, &logotype);
    // The card is added first and its picture follows, so a slow or failed download does not hold
    // back the message.
    m_NotificationsStackView->addNotificationRequest(request);
    if (logotype.isEmpty() || !m_Services.imageLoader)
        return;
    // The identifier is copied into the callback, as the request is gone by the time the image
    // arrives. It is the link by which the image finds its card.
    const QString identifier = request.identifier();
    m_Services.imageLoader->loadImage(logotype, KR::whileAlive(this, [identifier](const auto &self, const QImage &image) {
        self->logotypeLoaded(identifier, image);
    }));
}

// Rebuilds the card from the current sources and replaces it in place, where the diff would remove
// it and add a new, unseen one. Identifiers other than the three startable components leave notice
// empty, and nothing happens.
void UXPopoverNotificationsPageControllerV2::componentStartChanged(const QString &identifier)
{
    if (!m_NotificationsStackView)
        return;
    std::optional<UXPopoverNotice> notice;
    if (identifier == kSentraGuardDisabledNotification)
        notice = UXPopoverNotices::sentraGuardDisabled(sources());
    else if (identifier == kSentraGateDisabledNotification)
        notice = UXPopoverNotices::sentraGateDisabled(sources());
    else if (identifier == kFirewallDisabledNotification)
        notice = UXPopoverNotices::firewallDisabled(sources());
    if (notice)
        m_NotificationsStackView->replaceNotificationRequests(UXPopoverNotices::request(*notice));
}

void UXPopoverNotificationsPageControllerV2::logotypeLoaded(const QString &identifier, const QImage &image)
{
    // A null image, as from a failed load, leaves the card looking as it did.
    if (image.isNull() || !m_NotificationsStackView)
        return;
    m_NotificationsStackView->setImageOfNotificationsWithIdentifier(identifier, image);
}

// --- The catalogue ------------------------------------------------------------------------

UXPopoverNotices::Sources UXPopoverNotificationsPageControllerV2::sources() const
{
    // The values are positional and must follow the order of the fields in
    // UXPopoverNotices::Sources. The set is built anew at each call; the core is passed on as a
    // weak pointer, so a notice's sources do not keep it alive.
    return {m_Services.configD, m_Core, m_Services.versionFile, logUUID(), m_Starts};
}

// Builds the card without asking the rule that _updateSentraState() goes through, so the caller
// decides whether it is wanted. The other component requests below work the same way.
UXPopoverNotificationRequest UXPopoverNotificationsPageControllerV2::sentraGuardNotificationRequest()
{
    return UXPopoverNotices::request(UXPopoverNotices::sentraGuardDisabled(sources()));
}

UXPopoverNotificationRequest UXPopoverNotificationsPageControllerV2::sentraGateNotificationRequest()
{
    return UXPopoverNotices::request(UXPopoverNotices::sentraGateDisabled(sources()));
}

UXPopoverNotificationRequest UXPopoverNotificationsPageControllerV2::macFirewallNotificationRequest()
{
    return UXPopoverNotices::request(UXPopoverNotices::firewallDisabled(sources()));
}

UXPopoverNotificationRequest UXPopoverNotificationsPageControllerV2::virusDatabasesAreOutOfDateNotificationRequest()
{
    return UXPopoverNotices::request(UXPopoverNotices::virusDatabasesAreOutOfDate(sources()));
}

UXPopoverNotificationRequest UXPopoverNotificationsPageControllerV2::availableNewVersionNotificationRequest()
{
    return UXPopoverNotices::request(UXPopoverNotices::newVersionAvailable(sources()));
}

UXPopoverNotificationRequest UXPopoverNotificationsPageControllerV2::threatDetectedNotificationRequest()
{
    // The card can outlast the page, so its action is bound to the page's lifetime instead of
    // holding a bare pointer.
    return UXPopoverNotices::request(UXPopoverNotices::threatDetected(
        KR::whileAlive(this, [](const auto &self) { self->mainPage().showThreats(); })));
}

UXPopoverNotificationRequest UXPopoverNotificationsPageControllerV2::threatNeutralizedNotificationRerquest()
{
    return UXPopoverNotices::request(UXPopoverNotices::threatNeutralized());
}

UXPopoverNotificationRequest UXPopoverNotificationsPageControllerV2::noServerConnectionNotificationRequest()
{
    return UXPopoverNotices::request(UXPopoverNotices::noServerConnection());
}

UXPopoverNotificationRequest UXPopoverNotificationsPageControllerV2::serverConnectionBlockedNotificationRequest()
{
    return UXPopoverNotices::request(UXPopoverNotices::serverConnectionBlocked());
}

UXPopoverNotificationRequest UXPopoverNotificationsPageControllerV2::cameraAccessNotificationRequestForApplication(
    const QString &name)
{
    return UXPopoverNotices::request(UXPopoverNotices::cameraAccess(name));
}

UXPopoverNotificationRequest UXPopoverNotificationsPageControllerV2::microphoneAccessNotificationRequestForApplication(
    const QString &name)
{
    return UXPopoverNotices::request(UXPopoverNotices::microphoneAccess(name));
}

// With the default null logotypeURLToLoad the caller is not told of an image to fetch.
// _processHQServerMessage() passes an address to fill and starts the load itself.
UXPopoverNotificationRequest UXPopoverNotificationsPageControllerV2::hqServerNotificationRequestForAdminMessage(
    const vk::Message &message, QUrl *logotypeURLToLoad)
{
    return UXPopoverNotices::request(UXPopoverNotices::adminMessage(message, logotypeURLToLoad));
}
