/*
 * Fills the popover's notifications page with cards and reports how many are unseen. Cards that
 * mirror a state (components, updater, version file, threats, server connection) have fixed
 * identifiers and go through _updateNotificationWithIdentifiers(), which compares what is shown
 * with what a rule wants now. Cards for single events (camera or microphone requests,
 * administrator messages, neutralized threats) get a unique identifier and are simply added. The
 * stack view made in loadView() holds all the cards, so until it exists the update methods return
 * without effect. Callbacks hold the page weakly and look at the present state when they run.
 */
#include "UX/notifications/UXPopoverNotificationsPageControllerV2.h"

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
#include "UX/notifications/UXPopoverNotificationsStackView.h"
#include "UX/notifications/UXRemoteImageLoader.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverMainPage.h"
#include "UX/popover/UXPopoverPageContentView.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/tiles/UXScrollView.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/UXWorkspace.h"

#include "schema/application.pb.h"
#include "schema/hqagent_appinfo.pb.h"
#include "schema/message.pb.h"
#include "schema/question.pb.h"

#include <QUuid>

// These strings are the cards' identities in the stack view, by which they are found, replaced and
// removed. The camera, microphone, administrator message and "neutralized" ones serve as prefixes
// that uniqueIdentifier() extends; the others are used whole, so at most one card of each such
// kind is wanted at a time.
const QString kSentraGuardDisabledNotification = QStringLiteral("kSentraGuardDisabledNotification");
const QString kSentraGateDisabledNotification = QStringLiteral("kSentraGateDisabledNotification");
const QString kFirewallDisabledNotification = QStringLiteral("kFirewallDisabledNotification");
const QString kVirusDatabasesAreOutOfDateNotification = QStringLiteral("kVirusDatabasesAreOutOfDateNotification");
const QString kNewVersionNotification = QStringLiteral("kNewVersionNotification");
const QString kThreatDetectedNotification = QStringLiteral("kThreatDetectedNotification");
const QString kThreatNeutralizedNotification = QStringLiteral("kThreatNeutralizedNotification");
const QString kNoHQConnectionNotification = QStringLiteral("kNoHQConnectionNotification");
const QString kHQConnectionBlockedNotification = QStringLiteral("kHQConnectionBlockedNotification");
const QString kCameraAccessNotification = QStringLiteral("kCameraAccessNotification");
const QString kMicrophoneAccessNotification = QStringLiteral("kMicrophoneAccessNotification");
const QString kHQAdminMessageNotification = QStringLiteral("kHQAdminMessageNotification");

namespace {

// The prefix stays at the front, so cards of one kind can still be found with startsWith()
// although no two share an identifier.
QString uniqueIdentifier(const QString &prefix)
{
    return prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QStringList identifiersOf(const QList<UXPopoverNotification::Ptr> &notifications)
{
    QStringList identifiers;
    for (const auto &notification : notifications)
        identifiers.append(notification->request().identifier());
    return identifiers;
}

} // namespace

// --- Making -----------------------------------------------------------------------------

UXPopoverNotificationsPageControllerV2::Services UXPopoverNotificationsPageControllerV2::sharedServices()
{
    // One loader serves all pages made from these services, as the static lives until the program
    // ends.
    static const std::shared_ptr<UXRemoteImageLoader> loader = UXRemoteImageLoader::networkLoader();
    Services services;
    services.configD = KRConfigD::sharedInstance();
    services.versionFile = KRVersionFile::defaultFile();
    services.imageLoader = loader;
    return services;
}

UXPopoverScreens::PageMaker UXPopoverNotificationsPageControllerV2::maker(std::function<Services()> services)
{
    // The services are asked for when a page is made, not when the maker is. An empty function
    // gives a page without daemon, version file or image loader, and the code below checks for
    // each of them.
    return [services = std::move(services)](UXPopoverMainPage &mainPage, UXPopoverControllerPro &popover) {
        return create(mainPage, popover, services ? services() : Services());
    };
}

std::shared_ptr<UXPopoverNotificationsPageControllerV2> UXPopoverNotificationsPageControllerV2::create(
    UXPopoverMainPage &mainPage, UXPopoverControllerPro &popoverController, Services services)
{
    auto page = std::make_shared<UXPopoverNotificationsPageControllerV2>(mainPage, popoverController,
                                                                         std::move(services));
    // Has to follow make_shared: the subscriptions need a weak pointer to the page, and none can
    // be had inside the constructor.
    page->subscribeToCore();
    return page;
}

UXPopoverNotificationsPageControllerV2::UXPopoverNotificationsPageControllerV2(UXPopoverMainPage &mainPage,
                                                                               UXPopoverControllerPro &popoverController,
                                                                               Services services)
    : UXPopoverNotificationsPageController(QStringLiteral("PopoverNotificationsViewV2"), QString(), mainPage,
                                           popoverController),
      m_Services(std::move(services)), m_Core(popoverController.core())
{
}

UXPopoverNotificationsPageControllerV2::~UXPopoverNotificationsPageControllerV2()
{
    // Harmless after an explicit terminate(): the lists are empty and the registration is gone by
    // then.
    terminate();
}

void UXPopoverNotificationsPageControllerV2::terminate()
{
    m_Subscriptions.clear();
    m_SightSubscriptions.clear();
    m_ThreatRegitrySight.reset();
    // The handlers share this bool and may outlive the page's own pointer to it. Setting it to
    // false makes them answer "no more" at their next call; dropping the pointer alone would leave
    // them active.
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

void UXPopoverNotificationsPageControllerV2::subscribeToCore()
{
    // The core is held weakly and locked at each use, so the page does not keep it alive. If it is
    // already gone, nothing is followed here.
    const auto core = m_Core.lock();
    if (!core)
        return;
    const auto weak = weakPage<UXPopoverNotificationsPageControllerV2>();
    if (const auto updater = core->updater()) {
        m_Subscriptions += updater->subscribe([weak] {
            if (const auto self = weak.lock())
                self->_updateVirusDatabasesState();
        });
    }
    // A file check may bring a different registry, so the view of the old one is dropped together
    // with its subscription and a new one is opened on whatever registry the core has now. Without
    // a registry the page is left with no view, and _updateThreatRegistryState() then returns at
    // once.
    m_Subscriptions += core->subscribeToFileCheck([weak] {
        const auto self = weak.lock();
        const auto core = self ? self->m_Core.lock() : nullptr;
        if (!core)
            return;
        self->m_SightSubscriptions.clear();
        self->m_ThreatRegitrySight.reset();
        const KRFileThreatRegistry::Ptr registry = core->threatRegistry();
        if (!registry)
            return;
        self->m_ThreatRegitrySight = KRFileThreatRegistrySight::create(registry);
        self->m_SightSubscriptions += self->m_ThreatRegitrySight->subscribe(
            [weak](KRFileThreatRegistrySlot &, const KRFileThreatRegistryEventPtr &event) {
                // The event may be null and the page may be gone; both are checked before the
                // event is dereferenced.
                if (const auto page = weak.lock(); page && event)
                    page->_updateThreatRegistryState(*event);
            });
    });
}

UXView *UXPopoverNotificationsPageControllerV2::loadView()
{
    const QSizeF size = UXPopoverMainPage::pagesSize();
    auto *view = new UXPopoverPageContentView(QRectF(QPointF(), size));
    auto *scroll = new UXScrollView(QRectF(QPointF(), size));
    scroll->setAutoresizingMask(UXViewWidthSizable | UXViewHeightSizable);
    auto *stack = new UXPopoverNotificationsStackView(QRectF(QPointF(), size));
    scroll->setDocumentView(stack);
    view->addSubview(scroll);
    // Setting the stack view here is what switches the update methods on, since they test this
    // pointer before they show anything.
    m_ScrollView = scroll;
    m_NotificationsStackView = stack;
    return view;
}

void UXPopoverNotificationsPageControllerV2::viewDidLoad()
{
    // The base class goes first; the subscriptions below rely on the stack view that loadView()
    // has made.
    UXPopoverNotificationsPageController::viewDidLoad();
    const auto weak = weakPage<UXPopoverNotificationsPageControllerV2>();
    // Any change the stack reports leads to a fresh count for the badge, so the methods that add
    // or remove cards do not fire it themselves.
    m_Subscriptions += m_NotificationsStackView->subscribe([weak] {
        if (const auto self = weak.lock())
            self->fireBadge();
    });
    if (const auto client = configD()) {
        // Builds a component handler from a member function. The component passed in is ignored,
        // because the update methods read the state from the client again; that lets one handler
        // shape serve all the proxies.
        auto call = [weak](void (UXPopoverNotificationsPageControllerV2::*member)()) {
            return [weak, member](KRComponent *) {
                if (const auto self = weak.lock())
                    (self.get()->*member)();
            };
        };
        if (const auto &proxy = client->macSentra())
            m_Subscriptions += proxy->subscribeToStateUpdate(call(&UXPopoverNotificationsPageControllerV2::_updateSentraState));
        if (const auto &proxy = client->gated())
            m_Subscriptions += proxy->subscribeToStateUpdate(call(&UXPopoverNotificationsPageControllerV2::_updateGateDState));
        // The firewall refreshes both cards because the gate's card also depends on it: while the
        // firewall is starting, neither is shown. Configuration updates are followed too, as
        // isEnabled() counts as well as the running state.
        if (const auto &proxy = client->macFirewall()) {
            m_Subscriptions += proxy->subscribeToStateUpdate(
                call(&UXPopoverNotificationsPageControllerV2::_updateFirewallAndGateDStates));
            m_Subscriptions += proxy->subscribeToConfigUpdate(
                call(&UXPopoverNotificationsPageControllerV2::_updateFirewallAndGateDStates));
        }
        if (const auto &proxy = client->hqAgent())
            m_Subscriptions += proxy->subscribeToStateUpdate(call(&UXPopoverNotificationsPageControllerV2::_updateHQConnectionState));
        // Question and message blocks belong to one channel: register at every ready.
        m_Subscriptions += client->waitForReady([weak] {
            if (const auto self = weak.lock())
                self->registerQuestionsAndMessages();
        });
    }
    if (m_Services.versionFile) {
        m_Subscriptions += m_Services.versionFile->subscribe([weak] {
            if (const auto self = weak.lock())
                self->_updateNewVersionState();
        });
    }
}

void UXPopoverNotificationsPageControllerV2::registerQuestionsAndMessages()
{
    const auto client = configD();
    if (!client)
        return;
    // Ends the handlers of the previous channel before the new ones are made. Each set captures
    // its own bool, so an old handler that is called late sees false, while the new set starts
    // with true.
    if (m_Registration)
        *m_Registration = false;
    auto registration = std::make_shared<bool>(true);
    m_Registration = registration;
    const auto weak = weakPage<UXPopoverNotificationsPageControllerV2>();
    // The page is locked again here because the log line needs its identifier; a null error logs
    // nothing, so the handlers can call this unconditionally.
    auto logError = [weak](const KRErrorOpt &error) {
        if (const auto self = weak.lock(); self && error)
            KR_LOG_ERROR(QStringLiteral("%1: %2").arg(self->logUUID(), error->description()));
    };
    // Camera and microphone questions are asked for only when the services say so; otherwise no
    // such card can appear.
    if (m_Services.mediaQuestions) {
        client->subscribeToQuestion(
            [weak, registration, logError](const vk::Question *question, const KRErrorOpt &error) -> bool {
                const auto self = weak.lock();
                if (!self || !*registration)
                    return false;
                logError(error);
                // An error is passed on as a null question, which the processing method ignores,
                // so whatever came along with an error is not shown.
                self->_processMediaMonitorQuestion(error ? nullptr : question);
                return true;
            },
            vk::APP_MAC_MEDIA_MONITOR);
    }
    // No card comes of a firewall question, yet the registration still logs the errors it
    // receives.
    client->subscribeToQuestion(
        [weak, registration, logError](const vk::Question *question, const KRErrorOpt &error) -> bool {
            const auto self = weak.lock();
            if (!self || !*registration)
                return false;
            logError(error);
            self->_processFirewallQuestion(error ? nullptr : question);
            return true;
        },
        vk::APP_MAC_FIREWALL);
    client->subscribeToHQMessage([weak, registration, logError](const vk::Message *message, const KRErrorOpt &error) -> bool {
        const auto self = weak.lock();
        if (!self || !*registration)
            return false;
        logError(error);
        self->_processHQServerMessage(error ? nullptr : message);
        return true;
    });
}

// --- Badge --------------------------------------------------------------------------------

quint64 UXPopoverNotificationsPageControllerV2::notificationsCount() const
{
    // Before the view is loaded there are no cards, hence nothing to count.
    if (!m_NotificationsStackView)
        return 0;
    qsizetype delivered = 0;
    qsizetype seen = 0;
    // Both handlers write to locals by reference, so this works only because the stack view calls
    // them before its getters return. With five cards delivered and two of them flushed, the badge
    // shows 3.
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

UXPopoverNotificationsPageController::CountSignal::SlotPtr UXPopoverNotificationsPageControllerV2::subscribe(
    std::function<void(quint64 count)> block)
{
    auto slot = m_Signal.subscribe(std::move(block));
    // With a view the new subscriber gets the present count before this method returns; without
    // one it gets it on a later turn, when the view may have been loaded.
    if (m_NotificationsStackView) {
        slot->fire(notificationsCount());
        return slot;
    }
    // The count as it is when the later turn comes.
    const std::weak_ptr<KRSignalSlot<quint64>> weakSlot = slot;
    const auto weak = weakPage<UXPopoverNotificationsPageControllerV2>();
    // Only weak pointers go into the delayed call: a subscriber that gave up its slot, or a page
    // that is gone, is not called. The count is taken inside the call and not captured now.
    performAfterDelay(0, KRRunLoopCommonModes(), [weakSlot, weak] {
        const auto slot = weakSlot.lock();
        const auto self = weak.lock();
        if (slot && self && slot->isSubscribed())
            slot->fire(self->notificationsCount());
    });
    return slot;
}

// --- The diff -----------------------------------------------------------------------------

void UXPopoverNotificationsPageControllerV2::_updateNotificationWithIdentifiers(
    const QStringList &identifiers, const std::function<QList<UXPopoverNotificationRequest>()> &rule)
{
    // The heart of the state cards. The caller names the identifiers it owns and a rule that
    // returns the requests wanted now; an identifier that the rule leaves out loses its card, and
    // those not named are untouched.
    UXPopoverNotificationsStackView *stack = m_NotificationsStackView;
    if (!stack)
        return;
    QStringList delivered;
    // Read before anything is removed, so the list tells which cards are really on show.
    stack->getDeliveredNotificationsWithCompletionHandler(
        [&](const QList<UXPopoverNotification::Ptr> &notifications) { delivered = identifiersOf(notifications); });
    // Requests still waiting are dropped in any case. Those wanted are not among the delivered
    // ones, so they are added again below with fresh content and cannot arrive twice.
    stack->removePendingNotificationRequestsWithIdentifiers(identifiers);
    QStringList toRemove = identifiers;
    QList<UXPopoverNotificationRequest> toAdd;
    // Say the gate and firewall identifiers are given, the gate's card is up and the rule wants
    // only the firewall's. The gate's identifier stays in toRemove and its card goes, while the
    // firewall's request lands in toAdd. Had the gate's card been wanted as well, it would be
    // taken out of toRemove and stay as it is, neither rebuilt nor moved.
    for (const UXPopoverNotificationRequest &request : rule ? rule() : QList<UXPopoverNotificationRequest>()) {
        // A card already up is kept with its old content, so a rule cannot change the text of a
        // delivered card under the same identifier.
        if (delivered.contains(request.identifier()))
            toRemove.removeAll(request.identifier());
        else
            toAdd.append(request);
    }
    stack->removeDeliveredNotificationsWithIdentifiers(toRemove);
    for (const UXPopoverNotificationRequest &request : toAdd)
        stack->addNotificationRequest(request);
}

// --- Families -----------------------------------------------------------------------------

void UXPopoverNotificationsPageControllerV2::_updateSentraState()
{
    _updateNotificationWithIdentifiers({kSentraGuardDisabledNotification}, [this] {
        QList<UXPopoverNotificationRequest> requests;
        const auto client = configD();
        // Only the stopped state brings up the card. In any other state, or without a client, the
        // empty list takes a card that is up down again.
        if (client && client->macSentra() && client->macSentra()->state() == KRComponentStateStopped)
            requests.append(sentraGuardNotificationRequest());
        return requests;
    });
}

void UXPopoverNotificationsPageControllerV2::_updateGateDState()
{
    _updateNotificationWithIdentifiers({kSentraGateDisabledNotification}, [this] {
        QList<UXPopoverNotificationRequest> requests;
        const auto client = configD();
        if (!client || !client->gated() || !client->macFirewall())
            return requests;
        const auto &gate = *client->gated();
        // An empty list does not mean "leave as is": while either component is starting, a gate
        // card that is up is withdrawn, and it returns only if a later update still finds the gate
        // not started or not enabled.
        if (client->macFirewall()->state() == KRComponentStateStarting || gate.state() == KRComponentStateStarting)
            return requests;
        // Running alone is not enough: a gate that is started but not enabled gets the card too.
        if (!(gate.isStarted() && gate.isEnabled()))
            requests.append(sentraGateNotificationRequest());
        return requests;
    });
}

void UXPopoverNotificationsPageControllerV2::_updateFirewallAndGateDStates()
{
    _updateNotificationWithIdentifiers({kSentraGateDisabledNotification, kFirewallDisabledNotification}, [this] {
        QList<UXPopoverNotificationRequest> requests;
        const auto client = configD();
        if (!client || !client->gated() || !client->macFirewall())
            return requests;
        const auto &gate = *client->gated();
        const auto &firewall = *client->macFirewall();
        // Decided for both cards together, so one component that is starting hides the firewall's
        // card and the gate's alike.
        if (firewall.state() == KRComponentStateStarting || gate.state() == KRComponentStateStarting)
            return requests;
        if (!(gate.isStarted() && gate.isEnabled()))
            requests.append(sentraGateNotificationRequest());
        if (!(firewall.isStarted() && firewall.isEnabled()))
            requests.append(macFirewallNotificationRequest());
        return requests;
    });
}

void UXPopoverNotificationsPageControllerV2::_updateFirewallState()
{
    _updateNotificationWithIdentifiers({kFirewallDisabledNotification}, [this] {
        QList<UXPopoverNotificationRequest> requests;
        const auto client = configD();
        if (!client || !client->macFirewall())
            return requests;
        const auto &firewall = *client->macFirewall();
        if (firewall.state() == KRComponentStateStarting)
            return requests;
        if (!(firewall.isStarted() && firewall.isEnabled()))
            requests.append(macFirewallNotificationRequest());
        return requests;
    });
}

void UXPopoverNotificationsPageControllerV2::_updateVirusDatabasesState()
{
    _updateNotificationWithIdentifiers({kVirusDatabasesAreOutOfDateNotification}, [this] {
        QList<UXPopoverNotificationRequest> requests;
        // The core and its updater may be gone by the time this runs; the missing updater counts
        // as "not out of date" and removes the card.
        const auto core = m_Core.lock();
        const auto updater = core ? core->updater() : nullptr;
        if (updater && updater->state() == UXUpdaterStateOutOfDate)
            requests.append(virusDatabasesAreOutOfDateNotificationRequest());
        return requests;
    });
}

void UXPopoverNotificationsPageControllerV2::_updateNewVersionState()
{
    _updateNotificationWithIdentifiers({kNewVersionNotification}, [this] {
        QList<UXPopoverNotificationRequest> requests;
        if (m_Services.versionFile && m_Services.versionFile->isNewVersionAvailable())
            requests.append(availableNewVersionNotificationRequest());
        return requests;
    });
}

void UXPopoverNotificationsPageControllerV2::_updateThreatRegistryState(const KRFileThreatRegistryEvent &event)
{
    UXPopoverNotificationsStackView *stack = m_NotificationsStackView;
    if (!stack || !m_ThreatRegitrySight || !m_ThreatRegitrySight->isOpen())
        return;
    // The "will" events come before the change they announce: nothing to show yet.
    switch (event.type()) {
    case KRFileThreatRegistryEventDidAdd:
    case KRFileThreatRegistryEventDidModify:
    case KRFileThreatRegistryEventDidRemove:
        break;
    default:
        return;
    }
    // However many events a turn brings (a scan finds threats by the
    // thousand), the cards follow the registry once, on the next turn.
    if (m_ThreatStateUpdateScheduled)
        return;
    m_ThreatStateUpdateScheduled = true;
    const auto weak = weakPage<UXPopoverNotificationsPageControllerV2>();
    performAfterDelay(0, KRRunLoopCommonModes(), [weak] {
        if (const auto self = weak.lock()) {
            self->m_ThreatStateUpdateScheduled = false;
            self->_updateThreatRegistryStateNow();
        }
    });
}

void UXPopoverNotificationsPageControllerV2::_updateThreatRegistryStateNow()
{
    UXPopoverNotificationsStackView *stack = m_NotificationsStackView;
    // Checked again because a turn has passed: terminate() or a new file check may have dropped or
    // replaced the view in the meantime.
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
    // A request that has not been shown yet counts as well, so threats found and settled in quick
    // succession still end in a "Threat Neutralized" card.
    stack->getPendingNotificationRequestsWithCompletionHandler([&](const QList<UXPopoverNotificationRequest> &requests) {
        for (const auto &request : requests)
            wasDetected = wasDetected || request.identifier() == kThreatDetectedNotification;
    });
    _updateNotificationWithIdentifiers({kThreatDetectedNotification}, [&] {
        QList<UXPopoverNotificationRequest> requests;
        if (!allSettled)
            requests.append(threatDetectedNotificationRequest());
        return requests;
    });
    // Follow two threats: while one is unsettled, "Threat Detected" is up and this returns. When
    // the count reaches 0 that card goes and one "Threat Neutralized" is added. A further event
    // with the count still at 0 finds wasDetected false and adds nothing.
    if (!allSettled || !wasDetected)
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
    stack->removePendingNotificationRequestsWithIdentifiers(neutralized);
    stack->removeDeliveredNotificationsWithIdentifiers(neutralized);
    stack->addNotificationRequest(threatNeutralizedNotificationRerquest());
}

void UXPopoverNotificationsPageControllerV2::_updateHQConnectionState()
{
    _updateNotificationWithIdentifiers({kNoHQConnectionNotification, kHQConnectionBlockedNotification}, [this] {
        QList<UXPopoverNotificationRequest> requests;
        const auto client = configD();
        if (!client || !client->hqAgent())
            return requests;
        // No error means connected, or at least nothing to complain about: the empty list then
        // withdraws both server cards.
        const KRErrorOpt error = client->hqAgent()->connectionError();
        if (!error)
            return requests;
        const int code = KR::vkHQErrorCode(*error);
        // A code the schema knows, other than the network error, counts as a refusal by the
        // server. The network error and any number the schema does not list get "No Server
        // Connection". As the rule returns one request and owns both identifiers, changing from
        // one case to the other swaps the cards.
        if (code != vk::HQ_NETWORK_ERROR && vk::HQError_IsValid(code))
            requests.append(serverConnectionBlockedNotificationRequest());
        else
            requests.append(noServerConnectionNotificationRequest());
        return requests;
    });
}

// --- Questions and messages ---------------------------------------------------------------

void UXPopoverNotificationsPageControllerV2::_processMediaMonitorQuestion(const vk::Question *question)
{
    // A question without a device, or without a media type actually set, is ignored; reading an
    // unset type would give the field's default and could name the wrong device.
    if (!question || !question->has_mediadevice() || !question->mediadevice().has_mediatype() ||
        !m_NotificationsStackView)
        return;
    const vk::MediaDeviceInfo &device = question->mediadevice();
    const QString name = device.has_name() && !device.name().empty() ? QString::fromStdString(device.name())
                                                                      : UX::localizedString("Unknown application");
    // Each question gets its own identifier, so two requests by the same program make two cards.
    switch (device.mediatype()) {
    case vk::MediaDeviceInfo::VIDEO:
        m_NotificationsStackView->addNotificationRequest(cameraAccessNotificationRequestForApplication(name));
        break;
    case vk::MediaDeviceInfo::AUDIO:
        m_NotificationsStackView->addNotificationRequest(microphoneAccessNotificationRequestForApplication(name));
        break;
    default:
        break;
    }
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
    const UXPopoverNotificationRequest request = hqServerNotificationRequestForAdminMessage(*message, &logotype);
    // The card goes up at once and does not wait for the picture, which may come late or not at
    // all.
    m_NotificationsStackView->addNotificationRequest(request);
    if (logotype.isEmpty() || !m_Services.imageLoader)
        return;
    const auto weak = weakPage<UXPopoverNotificationsPageControllerV2>();
    // The identifier is the only link between the picture and its card, so it is copied into the
    // callback; being unique, it cannot lead to the card of another message.
    const QString identifier = request.identifier();
    m_Services.imageLoader->loadImage(logotype, [weak, identifier](const QImage &image) {
        if (const auto self = weak.lock())
            self->logotypeLoaded(identifier, image);
    });
}

void UXPopoverNotificationsPageControllerV2::logotypeLoaded(const QString &identifier, const QImage &image)
{
    // A picture that could not be loaded leaves the card as it is, without an icon.
    if (image.isNull() || !m_NotificationsStackView)
        return;
    m_NotificationsStackView->setImageOfNotificationsWithIdentifier(identifier, image);
}

// --- The catalogue ------------------------------------------------------------------------

UXPopoverNotificationContent UXPopoverNotificationsPageControllerV2::_contentWithTitle(const QString &title,
                                                                                     const QString &message,
                                                                                     const QImage &image)
{
    UXPopoverNotificationContent content;
    content.setTitle(title);
    content.setBody(message);
    content.setImage(image);
    return content;
}

UXPopoverNotificationRequest UXPopoverNotificationsPageControllerV2::_notificationRequestForDisabledComponent(
    const QString &name, const QString &identifier, std::function<void()> action)
{
    // The name is put into both texts: "Firewall" gives "Firewall Disabled" and a sentence ending
    // in "enable Firewall". It must therefore arrive already localized, as the three callers pass
    // it.
    const UXPopoverNotificationContent content = _contentWithTitle(
        UX::localizedString("%@ Disabled", name),
        UX::localizedString("Computer security might be at risk. To protect your Mac, enable %@.", name),
        UX::imageNamed(QStringLiteral("notifications_error")));
    return UXPopoverNotificationRequest::requestWithIdentifier(
        identifier, content, UXPopoverNotificationAction::actionWithTitle(UX::localizedString("Enable"), std::move(action)));
}

std::function<void()> UX::componentStartAction(std::weak_ptr<KRConfigD> client, QString logUUID, const char *name,
                                               bool (KRConfigD::*canStart)() const,
                                               void (KRConfigD::*start)(KRCompletion))
{
    // One action body serves the three components by taking the check and the start as member
    // pointers, which must belong together. The name is kept as a bare pointer, so it has to
    // outlive the card; the callers pass string literals.
    return [client = std::move(client), logUUID = std::move(logUUID), name, canStart, start] {
        const auto strong = client.lock();
        // Asked at the click and not when the card was made: the card may have been up for a
        // while, and by then the client may be gone or the component no longer startable. The
        // click then does nothing.
        if (!strong || !(strong.get()->*canStart)())
            return;
        (strong.get()->*start)([logUUID, name](const KRErrorOpt &error) {
            if (error)
                KR_LOG_ERROR(QStringLiteral("%1: failed to start %2: %3")
                                 .arg(logUUID, QString::fromLatin1(name), error->description()));
        });
    };
}

UXPopoverNotificationRequest UXPopoverNotificationsPageControllerV2::sentraGuardNotificationRequest()
{
    return _notificationRequestForDisabledComponent(
        UX::localizedString("Sentra Guard"), kSentraGuardDisabledNotification,
        UX::componentStartAction(configD(), logUUID(), "SentraGuard", &KRConfigD::canStartSentraGuard,
                                 &KRConfigD::startMacSentra));
}

UXPopoverNotificationRequest UXPopoverNotificationsPageControllerV2::sentraGateNotificationRequest()
{
    return _notificationRequestForDisabledComponent(
        UX::localizedString("Sentra Gate"), kSentraGateDisabledNotification,
        UX::componentStartAction(configD(), logUUID(), "SentraGate", &KRConfigD::canStartSentraGate,
                                 &KRConfigD::startGateD));
}

UXPopoverNotificationRequest UXPopoverNotificationsPageControllerV2::macFirewallNotificationRequest()
{
    return _notificationRequestForDisabledComponent(
        UX::localizedString("Firewall"), kFirewallDisabledNotification,
        UX::componentStartAction(configD(), logUUID(), "Firewall", &KRConfigD::canStartFirewall,
                                 &KRConfigD::startMacFirewall));
}

UXPopoverNotificationRequest UXPopoverNotificationsPageControllerV2::virusDatabasesAreOutOfDateNotificationRequest()
{
    // The button holds the core weakly, so a card left on the page does not keep the core alive.
    const std::weak_ptr<UXCore> weakCore = m_Core;
    const UXPopoverNotificationContent content = _contentWithTitle(
        UX::localizedString("Update Virus Database"),
        UX::localizedString("Virus databases are out of date. Computer security might be at risk. To protect your Mac, "
                            "update virus dtabases."),
        UX::imageNamed(QStringLiteral("notifications_warning")));
    return UXPopoverNotificationRequest::requestWithIdentifier(
        kVirusDatabasesAreOutOfDateNotification, content,
        UXPopoverNotificationAction::actionWithTitle(UX::localizedString("Update"), [weakCore] {
            const auto core = weakCore.lock();
            const auto updater = core ? core->updater() : nullptr;
            // The state is looked up again at the click. An update is started only if the updater
            // allows it and has a process that has finished, so a click during a running update
            // does not start a second one.
            if (!updater || !updater->canStart())
                return;
            const auto process = updater->process();
            if (process && process->isFinished())
                updater->start();
        }));
}

UXPopoverNotificationRequest UXPopoverNotificationsPageControllerV2::availableNewVersionNotificationRequest()
{
    const std::weak_ptr<KRVersionFile> weakFile = m_Services.versionFile;
    const UXPopoverNotificationContent content =
        _contentWithTitle(UX::localizedString("New Version"), UX::localizedString("Check out a new version of Velka."),
                          UX::imageNamed(QStringLiteral("notifications_check")));
    return UXPopoverNotificationRequest::requestWithIdentifier(
        kNewVersionNotification, content,
        UXPopoverNotificationAction::actionWithTitle(UX::localizedString("Install"), [weakFile] {
            const auto file = weakFile.lock();
            // The file may have changed since the card was made, so the new version and its
            // address are checked again, and the address is taken now and not at the time the card
            // was built.
            if (!file || !file->isNewVersionAvailable() || !file->dmgURL())
                return;
            const QUrl url = *file->dmgURL();
            // The address is copied and opened on the next turn, after the click handler has
            // returned; the version file is no longer needed by then.
            performAfterDelay(0, KRRunLoopCommonModes(), [url] { UXWorkspace::sharedWorkspace().openURL(url); });
        }));
}

UXPopoverNotificationRequest UXPopoverNotificationsPageControllerV2::threatDetectedNotificationRequest()
{
    const auto weak = weakPage<UXPopoverNotificationsPageControllerV2>();
    const UXPopoverNotificationContent content = _contentWithTitle(
        UX::localizedString("Threat Detected"),
        UX::localizedString("Velka has detected new threats. To protect your Mac, neutralize all the threats."),
        UX::imageNamed(QStringLiteral("notifications_error")));
    return UXPopoverNotificationRequest::requestWithIdentifier(
        kThreatDetectedNotification, content,
        UXPopoverNotificationAction::actionWithTitle(UX::localizedString("Neutralize"), [weak] {
            // The card does not neutralize anything itself; it takes the user to the threats page,
            // provided this page still exists.
            if (const auto self = weak.lock())
                self->mainPage().showThreats();
        }));
}

UXPopoverNotificationRequest UXPopoverNotificationsPageControllerV2::threatNeutralizedNotificationRerquest()
{
    // Has no button, and a unique identifier in place of a fixed one:
    // _updateThreatRegistryStateNow() removes the earlier cards by prefix and always adds a new
    // one.
    return UXPopoverNotificationRequest::requestWithIdentifier(
        uniqueIdentifier(kThreatNeutralizedNotification),
        _contentWithTitle(UX::localizedString("Threat Neutralized"),
                          UX::localizedString("Velka has detected and successfully neutralized threats."),
                          UX::imageNamed(QStringLiteral("notifications_check"))));
}

UXPopoverNotificationRequest UXPopoverNotificationsPageControllerV2::noServerConnectionNotificationRequest()
{
    return UXPopoverNotificationRequest::requestWithIdentifier(
        kNoHQConnectionNotification,
        _contentWithTitle(UX::localizedString("No Server Connection"),
                          UX::localizedString("Check the connection to the central protection server."),
                          UX::imageNamed(QStringLiteral("notifications_error"))));
}

UXPopoverNotificationRequest UXPopoverNotificationsPageControllerV2::serverConnectionBlockedNotificationRequest()
{
    return UXPopoverNotificationRequest::requestWithIdentifier(
        kHQConnectionBlockedNotification,
        _contentWithTitle(UX::localizedString("Server Connection Blocked"),
                          UX::localizedString("Contact administrator of the central protection server."),
                          UX::imageNamed(QStringLiteral("notifications_error"))));
}

UXPopoverNotificationRequest UXPopoverNotificationsPageControllerV2::cameraAccessNotificationRequestForApplication(
    const QString &name)
{
    return UXPopoverNotificationRequest::requestWithIdentifier(
        uniqueIdentifier(kCameraAccessNotification),
        _contentWithTitle(UX::localizedString("Camera Access Request"),
                          UX::localizedString("%@ requested access to your camera.", name),
                          UX::imageNamed(QStringLiteral("notifications_warning"))));
}

UXPopoverNotificationRequest UXPopoverNotificationsPageControllerV2::microphoneAccessNotificationRequestForApplication(
    const QString &name)
{
    return UXPopoverNotificationRequest::requestWithIdentifier(
        uniqueIdentifier(kMicrophoneAccessNotification),
        _contentWithTitle(UX::localizedString("Microphone Access Request"),
                          UX::localizedString("%@ requested access to your microphone.", name),
                          UX::imageNamed(QStringLiteral("notifications_warning"))));
}

UXPopoverNotificationRequest UXPopoverNotificationsPageControllerV2::hqServerNotificationRequestForAdminMessage(
    const vk::Message &message, QUrl *logotypeURLToLoad)
{
    // Starts with general texts and the check icon, then replaces each part that the message
    // really carries. A message with no fields set still gives a complete card.
    UXPopoverNotificationContent content = _contentWithTitle(
        UX::localizedString("Server Message"),
        UX::localizedString("The administrator of the central protection server sent a new message."),
        UX::imageNamed(QStringLiteral("notifications_check")));
    if (message.has_logotype_text())
        content.setTitle(QString::fromStdString(message.logotype_text()));
    // A picture sent inside the message wins over an address for one, and nothing is then left to
    // load. Without either, the check icon stays.
    if (message.has_logotype_bmp_file()) {
        content.setImage(UXRemoteImageLoader::imageFromData(QByteArray::fromStdString(message.logotype_bmp_file()),
                                                            UXRemoteImageLoader::kDefaultMaximumSide));
    } else if (message.has_logotype_url()) {
        // Loaded later, and only from the web; until then and otherwise no icon.
        content.setImage(QImage());
        const QUrl url(QString::fromStdString(message.logotype_url()), QUrl::StrictMode);
        // Reports the address through the out parameter, which may be null, and does no loading
        // here; the caller can do that once the card and its identifier exist. An address that is
        // not loadable leaves the parameter untouched, so the caller sees it empty.
        if (logotypeURLToLoad && UXRemoteImageLoader::isLoadableURL(url))
            *logotypeURLToLoad = url;
    }
    // Has to come before the link is handled, because that appends to whatever body the content
    // holds at that point.
    if (message.has_message())
        content.setBody(QString::fromStdString(message.message()));
    if (message.has_link_url()) {
        const QString address = QString::fromStdString(message.link_url());
        // Without a text of its own the link shows its address.
        const QString linkText = message.has_link_text() ? QString::fromStdString(message.link_text()) : address;
        const QString text = content.body() + QStringLiteral("\n") + linkText;
        const QUrl url(address, QUrl::StrictMode);
        // Only an address that passes the same check as the pictures becomes clickable. Otherwise
        // the link's text still appears under the message, but as plain text.
        if (UXRemoteImageLoader::isLoadableURL(url)) {
            UXAttributedString body(text, {{NSFontAttributeName, UX::systemFontOfSize(12)},
                                           {NSForegroundColorAttributeName, UX::velkaPopoverInformationLabelColor()}});
            // The link covers just the last line. With the body "Hi" and the link text "More" the
            // whole is 7 characters long, so the range starts at 7 - 4 = 3, right after the line
            // break, and is 4 long. Counting from the end keeps this right for a body of any
            // length.
            body.addAttribute(NSLinkAttributeName, url, UXRange{text.size() - linkText.size(), linkText.size()});
            content.setAttributedBody(body);
        } else {
            content.setBody(text);
        }
    }
    // Each message gets its own identifier, so a new one is added beside the earlier ones and does
    // not replace them.
    return UXPopoverNotificationRequest::requestWithIdentifier(uniqueIdentifier(kHQAdminMessageNotification), content);
}
