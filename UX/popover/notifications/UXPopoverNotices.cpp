/*
 * Decides from the state in Sources which notices the popover should show, and builds their texts,
 * icons and buttons. The rules read the state and return a list, empty when there is nothing to
 * tell; the catalogue functions build the single notices, and requests() turns them into requests
 * for the card stack. No state is kept here between calls: what a notice says of its own start is
 * looked up in UXComponentStarts by the notice's identifier. The component, update and install
 * buttons are pressed later than the rules ran, so their actions check the state again.
 */
#include "UX/popover/notifications/UXPopoverNotices.h"

#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "KR/configd/KRVersionFile.h"
#include "base/KRLog.h"
#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"
#include "KR/vk/NSError+KRComponent.h"
#include "UX/application/UXCore.h"
#include "UX/application/UXUpdater.h"
#include "UX/popover/notifications/UXComponentStarts.h"
#include "UX/popover/notifications/UXRemoteImageLoader.h"
#include "UX/popover/UXPopoverProtectionComponentsController.h"
#include "UX/text/UXErrorText.h"
#include "UX/text/UXIsolatedText.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/UXWorkspace.h"

#include "schema/application.pb.h"
#include "schema/hqagent_appinfo.pb.h"
#include "schema/message.pb.h"
#include "schema/question.pb.h"

#include <QUuid>

// Most of these are used as identifiers just as they stand. Those for a neutralized threat, camera
// access, microphone access and the administrator's message are prefixes for uniqueIdentifier(),
// so code that looks for these notices has to compare the beginning.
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

QString uniqueIdentifier(const QString &prefix)
{
    // A fresh UUID each time, so that two camera requests in a row become two notices with
    // different identifiers.
    return prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Without an action title the notice gets no button: request() goes by the title, not by whether
// there is an action.
UXPopoverNotice notice(const QString &identifier, const QString &title, const QString &body, const QString &imageName,
                       const QString &actionTitle = QString(), std::function<void()> action = nullptr)
{
    UXPopoverNotice made;
    made.identifier = identifier;
    made.title = title;
    made.body = body;
    made.imageName = imageName;
    made.actionTitle = actionTitle;
    made.action = std::move(action);
    return made;
}

UXPopoverNotice disabledComponent(const QString &name, const QString &identifier, const KRComponent *component,
                                  const std::shared_ptr<UXComponentStarts> &starts, std::function<void()> enable)
{
    // The body has three sources in rising order: the component's own state, then the reason why
    // the last start failed, then the wait for an answer. The later ones replace the earlier, and
    // without starts only the first applies.
    QString body = UX::disabledComponentMessage(name, component);
    const bool waiting = starts && starts->isWaiting(identifier);
    if (waiting)
        body = UX::componentStartWaitingMessage();
    else if (const QString why = starts ? starts->failure(identifier) : QString(); !why.isEmpty())
        body = UX::componentNotStartedMessage(name, why);
    UXPopoverNotice made = notice(identifier, UX::localizedString("%@ Disabled", name), body,
                                  QStringLiteral("notifications_error"), UX::localizedString("Enable"), std::move(enable));
    // While the answer is awaited the button stays on the card but takes no press.
    made.actionEnabled = !waiting;
    return made;
}

template <class Component>
bool isOff(const Component &component)
{
    // Off means that either half is missing: a component that is started but not enabled counts as
    // off, and so does one that is enabled but not started.
    return !(component.isStarted() && component.isEnabled());
}

bool isStarting(const KRComponent &component)
{
    return component.state() == KRComponentStateStarting;
}

} // namespace

namespace UXPopoverNotices {

// --- Rules ---------------------------------------------------------------------------------

QList<UXPopoverNotice> sentraGuardNotices(const Sources &sources)
{
    const auto &client = sources.configD;
    // Only the stopped state raises the notice. Unlike the gate and the firewall below, this
    // component is judged by its state alone, without isOff(), so any other state gives no notice.
    if (client && client->macSentra() && client->macSentra()->state() == KRComponentStateStopped)
        return {sentraGuardDisabled(sources)};
    return {};
}

QList<UXPopoverNotice> gateNotices(const Sources &sources)
{
    const auto &client = sources.configD;
    // The firewall has to be known too, although the notice speaks only of the gate, because its
    // starting state is looked at below.
    if (!client || !client->gated() || !client->macFirewall())
        return {};
    const auto &gate = *client->gated();
    // Nothing is said while either of the two is starting, since a component on its way up may
    // still count as off and the notice would flash up for a moment.
    if (isStarting(*client->macFirewall()) || isStarting(gate) || !isOff(gate))
        return {};
    return {sentraGateDisabled(sources)};
}

QList<UXPopoverNotice> firewallNotices(const Sources &sources)
{
    const auto &client = sources.configD;
    if (!client || !client->macFirewall())
        return {};
    const auto &firewall = *client->macFirewall();
    // A firewall that is just starting is not reported, even if it is not yet started or enabled.
    if (isStarting(firewall) || !isOff(firewall))
        return {};
    return {firewallDisabled(sources)};
}

QList<UXPopoverNotice> firewallAndGateNotices(const Sources &sources)
{
    const auto &client = sources.configD;
    if (!client || !client->gated() || !client->macFirewall())
        return {};
    const auto &gate = *client->gated();
    const auto &firewall = *client->macFirewall();
    // One of them starting holds back both notices: with the gate off and the firewall starting
    // the list is empty, and the gate is reported only once the firewall has left that state.
    if (isStarting(firewall) || isStarting(gate))
        return {};
    QList<UXPopoverNotice> notices;
    // The gate comes before the firewall in the list when both are off.
    if (isOff(gate))
        notices.append(sentraGateDisabled(sources));
    if (isOff(firewall))
        notices.append(firewallDisabled(sources));
    return notices;
}

QList<UXPopoverNotice> virusDatabasesNotices(const Sources &sources)
{
    // The core is held weakly in Sources; the lock keeps it alive while its updater is asked. No
    // core or no updater gives no notice.
    const auto core = sources.core.lock();
    const auto updater = core ? core->updater() : nullptr;
    if (updater && updater->state() == UXUpdaterStateOutOfDate)
        return {virusDatabasesAreOutOfDate(sources)};
    return {};
}

QList<UXPopoverNotice> newVersionNotices(const Sources &sources)
{
    if (sources.versionFile && sources.versionFile->isNewVersionAvailable())
        return {newVersionAvailable(sources)};
    return {};
}

QList<UXPopoverNotice> serverConnectionNotices(const Sources &sources)
{
    const auto &client = sources.configD;
    if (!client || !client->hqAgent())
        return {};
    const KRErrorOpt error = client->hqAgent()->connectionError();
    if (!error)
        return {};
    const int code = KR::vkHQErrorCode(*error);
    // Blocked is said only for a code that the HQError enum knows and that is not the network
    // error. The network error itself and any code outside the enum are told as a missing
    // connection.
    if (code != vk::HQ_NETWORK_ERROR && vk::HQError_IsValid(code))
        return {serverConnectionBlocked()};
    return {noServerConnection()};
}

bool isThreatRegistryChange(unsigned eventType)
{
    return eventType == KRFileThreatRegistryEventDidAdd || eventType == KRFileThreatRegistryEventDidModify ||
           eventType == KRFileThreatRegistryEventDidRemove;
}

ThreatNotice threatNoticeWanted(bool allSettled, bool detectionUp)
{
    // Unsettled threats win whatever is on show. With all settled, Neutralized follows only when
    // the detection notice is up, so (true, true) gives Neutralized and (true, false) gives None:
    // a success is not told to someone who never saw the threat.
    if (!allSettled)
        return ThreatNotice::Detected;
    return detectionUp ? ThreatNotice::Neutralized : ThreatNotice::None;
}

std::optional<UXPopoverNotice> mediaAccessNotice(const vk::Question *question)
{
    // The media type is required to be present, because an unset protobuf enum field would read as
    // its default value and could pass for a real request.
    if (!question || !question->has_mediadevice() || !question->mediadevice().has_mediatype())
        return std::nullopt;
    const vk::MediaDeviceInfo &device = question->mediadevice();
    // A name that is present but empty is treated like a missing one, so that the sentence always
    // has a subject.
    const QString name = device.has_name() && !device.name().empty() ? QString::fromStdString(device.name())
                                                                      : UX::localizedString("Unknown application");
    switch (device.mediatype()) {
    case vk::MediaDeviceInfo::VIDEO:
        return cameraAccess(name);
    case vk::MediaDeviceInfo::AUDIO:
        return microphoneAccess(name);
    // Any other media type gets no notice.
    default:
        return std::nullopt;
    }
}

// --- Catalogue -----------------------------------------------------------------------------

UXPopoverNotice sentraGuardDisabled(const Sources &sources)
{
    // The raw component pointer serves only to word the body during this call. The button's action
    // gets the client instead and holds it weakly, so a notice left on show does not keep the
    // client alive.
    return disabledComponent(UX::localizedString("Sentra Guard"), kSentraGuardDisabledNotification,
                             sources.configD ? sources.configD->macSentra().get() : nullptr,
                             sources.starts,
                             UX::componentStartAction(sources.configD, sources.starts, kSentraGuardDisabledNotification,
                                                      sources.logUUID, "SentraGuard", &KRConfigD::canStartSentraGuard,
                                                      &KRConfigD::startMacSentra));
}

UXPopoverNotice sentraGateDisabled(const Sources &sources)
{
    // The identifier given to the notice and the one given to the start action must be the same,
    // since disabledComponent() looks up the wait and the failure under the key that the action
    // stored them with.
    return disabledComponent(UX::localizedString("Sentra Gate"), kSentraGateDisabledNotification,
                             sources.configD ? sources.configD->gated().get() : nullptr,
                             sources.starts,
                             UX::componentStartAction(sources.configD, sources.starts, kSentraGateDisabledNotification,
                                                      sources.logUUID, "SentraGate", &KRConfigD::canStartSentraGate,
                                                      &KRConfigD::startGateD));
}

UXPopoverNotice firewallDisabled(const Sources &sources)
{
    // canStartFirewall and startMacFirewall go together as a pair: the first is asked at the
    // moment of the press and decides whether the second is called.
    return disabledComponent(UX::localizedString("Firewall"), kFirewallDisabledNotification,
                             sources.configD ? sources.configD->macFirewall().get() : nullptr,
                             sources.starts,
                             UX::componentStartAction(sources.configD, sources.starts, kFirewallDisabledNotification,
                                                      sources.logUUID, "Firewall", &KRConfigD::canStartFirewall,
                                                      &KRConfigD::startMacFirewall));
}

UXPopoverNotice virusDatabasesAreOutOfDate(const Sources &sources)
{
    return notice(kVirusDatabasesAreOutOfDateNotification, UX::localizedString("Update Virus Database"),
                  UX::localizedString("Virus databases are out of date. Computer security might be at risk. To "
                                      "protect your Mac, update virus dtabases."),
                  QStringLiteral("notifications_warning"), UX::localizedString("Update"), KR::whileAlive(sources.core, [](const auto &core) {
                      // The press may come long after the notice was made, so the updater is asked
                      // again. An update that cannot start now, or a process that is missing or
                      // not finished, makes the press do nothing.
                      const auto updater = core->updater();
                      if (!updater || !updater->canStart())
                          return;
                      const auto process = updater->process();
                      if (process && process->isFinished())
                          updater->start();
                  }));
}

UXPopoverNotice newVersionAvailable(const Sources &sources)
{
    return notice(kNewVersionNotification, UX::localizedString("New Version"),
                  UX::localizedString("Check out a new version of Velka."), QStringLiteral("notifications_check"),
                  UX::localizedString("Install"), KR::whileAlive(sources.versionFile, [](const auto &file) {
                      // Checked again at the press: the version file may have changed since the
                      // notice was built, and dmgURL() may hold nothing to open.
                      if (!file->isNewVersionAvailable() || !file->dmgURL())
                          return;
                      // Copied out, so that the deferred block needs neither the file nor the
                      // reference to it.
                      const QUrl url = *file->dmgURL();
                      // Opened on a later turn of the loop, so that the handling of the press
                      // returns first.
                      performAfterDelay(0, KRRunLoopCommonModes(),
                                        [url] { UXWorkspace::sharedWorkspace().openURL(url); });
                  }));
}

UXPopoverNotice threatDetected(std::function<void()> neutralize)
{
    // The identifier is fixed, so each detection notice carries the same one however many threats
    // there are. What the button does is left to the caller.
    return notice(kThreatDetectedNotification, UX::localizedString("Threat Detected"),
                  UX::localizedString(
                      "Velka has detected new threats. To protect your Mac, neutralize all the threats."),
                  QStringLiteral("notifications_error"), UX::localizedString("Neutralize"), std::move(neutralize));
}

UXPopoverNotice threatNeutralized()
{
    // No action is passed, so the card has no button. The identifier is unique, so a later success
    // does not share it with an earlier one.
    return notice(uniqueIdentifier(kThreatNeutralizedNotification), UX::localizedString("Threat Neutralized"),
                  UX::localizedString("Velka has detected and successfully neutralized threats."),
                  QStringLiteral("notifications_check"));
}

UXPopoverNotice noServerConnection()
{
    return notice(kNoHQConnectionNotification, UX::localizedString("No Server Connection"),
                  UX::localizedString("Check the connection to the central protection server."),
                  QStringLiteral("notifications_error"));
}

UXPopoverNotice serverConnectionBlocked()
{
    return notice(kHQConnectionBlockedNotification, UX::localizedString("Server Connection Blocked"),
                  UX::localizedString("Contact administrator of the central protection server."),
                  QStringLiteral("notifications_error"));
}

UXPopoverNotice cameraAccess(const QString &applicationName)
{
    return notice(uniqueIdentifier(kCameraAccessNotification), UX::localizedString("Camera Access Request"),
                  UX::localizedString("%@ requested access to your camera.", UX::isolatedName(applicationName)),
                  QStringLiteral("notifications_warning"));
}

UXPopoverNotice microphoneAccess(const QString &applicationName)
{
    return notice(uniqueIdentifier(kMicrophoneAccessNotification), UX::localizedString("Microphone Access Request"),
                  UX::localizedString("%@ requested access to your microphone.", UX::isolatedName(applicationName)),
                  QStringLiteral("notifications_warning"));
}

UXPopoverNotice adminMessage(const vk::Message &message, QUrl *logotypeURLToLoad)
{
    // Starts as a complete notice with default words and icon; the fields present in the message
    // then replace them one by one, so a message with only a title still has a body.
    UXPopoverNotice made =
        notice(uniqueIdentifier(kHQAdminMessageNotification), UX::localizedString("Server Message"),
               UX::localizedString("The administrator of the central protection server sent a new message."),
               QStringLiteral("notifications_check"));
    if (message.has_logotype_text())
        made.title = QString::fromStdString(message.logotype_text());
    // Image data sent in the message goes before an address: when both are present the address is
    // not looked at and nothing is handed out for loading.
    if (message.has_logotype_bmp_file()) {
        // Cleared so that request() does not fall back to the default icon when the data gives a
        // null image.
        made.imageName.clear();
        made.image = UXRemoteImageLoader::imageFromData(QByteArray::fromStdString(message.logotype_bmp_file()),
                                                        UXRemoteImageLoader::kDefaultMaximumSide);
    } else if (message.has_logotype_url()) {
        // Loaded later, and only from the web; until then and otherwise no icon.
        made.imageName.clear();
        const QUrl url(QString::fromStdString(message.logotype_url()), QUrl::StrictMode);
        // Written only for a loadable address; otherwise the caller's variable keeps its value, so
        // it should be empty before the call. A null pointer means that the caller wants no
        // address.
        if (logotypeURLToLoad && UXRemoteImageLoader::isLoadableURL(url))
            *logotypeURLToLoad = url;
    }
    if (message.has_message())
        made.body = QString::fromStdString(message.message());
    if (message.has_link_url()) {
        const QString address = QString::fromStdString(message.link_url());
        // Without a text of its own the link shows its address.
        const QString linkText = message.has_link_text() ? QString::fromStdString(message.link_text()) : address;
        // The link text has to stay last, because the range below is counted back from the end.
        const QString text = made.body + QStringLiteral("\n") + linkText;
        const QUrl url(address, QUrl::StrictMode);
        if (UXRemoteImageLoader::isLoadableURL(url)) {
            UXAttributedString body(text, {{NSFontAttributeName, UX::systemFontOfSize(12)},
                                           {NSForegroundColorAttributeName, UX::velkaPopoverInformationLabelColor()}});
            // With the body "Hi" and the link text "Docs" the whole is 7 characters long, so the
            // link starts at 7 - 4 = 3, just after the line break, and covers 4.
            body.addAttribute(NSLinkAttributeName, url, UXRange{text.size() - linkText.size(), linkText.size()});
            made.attributedBody = body;
        } else {
            // An address that is not loadable still shows its text, but as plain words that cannot
            // be clicked.
            made.body = text;
        }
    }
    return made;
}

// --- The card stack ------------------------------------------------------------------------

UXPopoverNotificationRequest request(const UXPopoverNotice &notice)
{
    UXPopoverNotificationContent content;
    content.setTitle(notice.title);
    content.setBody(notice.body);
    content.setAttributedBody(notice.attributedBody);
    // A ready image wins over a name. With neither, no image is set, which is how an
    // administrator's message looks while its logotype has not been loaded.
    if (!notice.image.isNull())
        content.setImage(notice.image);
    else if (!notice.imageName.isEmpty())
        content.setImage(UX::imageNamed(notice.imageName));
    // The title alone decides on the button, so an action given without a title is dropped here.
    if (notice.actionTitle.isEmpty())
        return UXPopoverNotificationRequest::requestWithIdentifier(notice.identifier, content);
    UXPopoverNotificationAction action = UXPopoverNotificationAction::actionWithTitle(notice.actionTitle, notice.action);
    // Carries over the disabled state that disabledComponent() sets while a start is awaited.
    action.setEnabled(notice.actionEnabled);
    return UXPopoverNotificationRequest::requestWithIdentifier(notice.identifier, content, action);
}

QList<UXPopoverNotificationRequest> requests(const QList<UXPopoverNotice> &notices)
{
    QList<UXPopoverNotificationRequest> made;
    // The order of the notices is kept, so the order in which a rule appends them reaches the card
    // stack.
    for (const UXPopoverNotice &notice : notices)
        made.append(request(notice));
    return made;
}

} // namespace UXPopoverNotices

QString UX::disabledComponentMessage(const QString &name, const KRComponent *component)
{
    // The reason for the exit is told only for a component that is stopped and has an error with a
    // code other than 0. A null component, another state, no error or code 0 all lead to the
    // general sentence below.
    if (component && component->state() == KRComponentStateStopped) {
        if (const KRErrorOpt error = component->error(); error && error->code() != 0)
            return UXPopoverProtectionComponentsController::exitLine(*error);
    }
    return UX::localizedString("Computer security might be at risk. To protect your Mac, enable %@.", name);
}

QString UX::componentStartWaitingMessage()
{
    return UX::localizedString("Waiting for the configuration service…");
}

QString UX::componentNotStartedMessage(const QString &name, const QString &why)
{
    // The numbered placeholders let a translation put the name and the reason in another order.
    return UX::localizedString("%1$@ was not started. %2$@", {name, UX::asSentence(why)});
}

std::function<void()> UX::componentStartAction(std::weak_ptr<KRConfigD> client, std::weak_ptr<UXComponentStarts> starts,
                                               QString identifier, QString logUUID, const char *name,
                                               bool (KRConfigD::*canStart)() const,
                                               void (KRConfigD::*start)(KRCompletion))
{
    // Client and starts are both held weakly, and a press after the client is gone does nothing.
    // The name is kept as a bare pointer, so it must outlive the returned function; the callers
    // above pass string literals.
    return KR::whileAlive(std::move(client), [starts = std::move(starts), identifier = std::move(identifier),
                                              logUUID = std::move(logUUID), name, canStart,
                                              start](const auto &strong) {
        // The usual way: the start is recorded under the identifier, so the notice can show the
        // wait and a failure. start() asks canStart itself, so it is not asked here.
        if (const auto own = starts.lock()) {
            own->start(identifier, strong, canStart, start, logUUID, QString::fromLatin1(name));
            return;
        }
        // Without a starts object the client is called directly: the component still starts, but a
        // failure goes only to the log and the notice does not show it.
        if (!(strong.get()->*canStart)())
            return;
        (strong.get()->*start)([logUUID, name](const KRErrorOpt &error) {
            if (error)
                KR_LOG_ERROR(QStringLiteral("%1: failed to start %2: %3")
                                 .arg(logUUID, QString::fromLatin1(name), error->description()));
        });
    });
}
