// UXPopoverNotices: the notices of the notifications pages, written once:
// when each family wants a notice (the rules) and what each notice says,
// shows and does (the catalogue). The card stack the program shows
// (UXPopoverNotificationsPageControllerV2) and the table
// (UXPopoverNotificationsTablePageController) differ only in how they show
// and keep a notice.
//
//   const UXPopoverNotices::Sources sources{configD, core, versionFile, logUUID};
//   for (const UXPopoverNotice &notice : UXPopoverNotices::firewallNotices(sources))
//       stack->addNotificationRequest(UXPopoverNotices::request(notice));
//
// Rules: each family function returns the notices its family wants now,
// none when what it reads is missing.
//
// | family                  | wanted when                                              |
// |-------------------------|----------------------------------------------------------|
// | sentraGuardNotices      | the file monitor is stopped (starting shows nothing)     |
// | gateNotices             | web monitor not started and on; none while it or the     |
// |                         | firewall starts                                          |
// | firewallNotices         | firewall not started and on; none while it starts        |
// | firewallAndGateNotices  | the two above, none while either starts                  |
// | virusDatabasesNotices   | the updater says out of date                             |
// | newVersionNotices       | the version file has a newer version                     |
// | serverConnectionNotices | the agent has a connection error: "blocked" for a       |
// |                         | server's refusal, else "no connection"                   |
//
// Threats: only "did add", "did modify" and "did remove" count (the "will"
// events come before the change); "Threat Detected" while any threat is
// unsettled, and when every threat is settled after it was up, one "Threat
// Neutralized" in place of any earlier one. Camera and microphone questions
// and administrator messages each make a notice of their own. Main thread.
#pragma once

#include "base/KRError.h"
#include "KR/scan/KRFileThreatRegistry.h"
#include "UX/popover/notifications/UXPopoverNotification.h"
#include "UX/text/UXAttributedString.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class KRComponent;
class KRConfigD;
class KRVersionFile;
class UXComponentStarts;
class UXCore;

namespace vk {
class Message;
class Question;
} // namespace vk

extern const QString kSentraGuardDisabledNotification;
extern const QString kSentraGateDisabledNotification;
extern const QString kFirewallDisabledNotification;
extern const QString kVirusDatabasesAreOutOfDateNotification;
extern const QString kNewVersionNotification;
extern const QString kThreatDetectedNotification;
extern const QString kThreatNeutralizedNotification; // + UUID
extern const QString kNoHQConnectionNotification;
extern const QString kHQConnectionBlockedNotification;
extern const QString kCameraAccessNotification;      // + UUID
extern const QString kMicrophoneAccessNotification;  // + UUID
extern const QString kHQAdminMessageNotification;    // + UUID

struct UXPopoverNotice
{
    QString identifier;
    QString title;
    QString body;
    std::optional<UXAttributedString> attributedBody; // wins over body (a body with a link)
    QString imageName;                                // our icon; empty: none
    QImage image;                                     // a logotype of its own; wins over imageName
    QString actionTitle;                              // empty: no button
    std::function<void()> action;
    bool actionEnabled = true;                        // false: the button takes no press
};

namespace UXPopoverNotices {

// What the rules read and the actions reach.
struct Sources
{
    std::shared_ptr<KRConfigD> configD;
    std::weak_ptr<UXCore> core; // its updater
    std::shared_ptr<KRVersionFile> versionFile;
    QString logUUID; // names the page in a failed start's log line
    // The page's starts from the "Enable" buttons: a stopped component's
    // notice says that its start waits, or why it did not go (none: only
    // the log says so).
    std::shared_ptr<UXComponentStarts> starts = {};
};

// --- Rules ---
QList<UXPopoverNotice> sentraGuardNotices(const Sources &sources);
QList<UXPopoverNotice> gateNotices(const Sources &sources);
QList<UXPopoverNotice> firewallNotices(const Sources &sources);
// The web monitor's notice first.
QList<UXPopoverNotice> firewallAndGateNotices(const Sources &sources);
QList<UXPopoverNotice> virusDatabasesNotices(const Sources &sources);
QList<UXPopoverNotice> newVersionNotices(const Sources &sources);
QList<UXPopoverNotice> serverConnectionNotices(const Sources &sources);
bool isThreatRegistryChange(unsigned eventType);
enum class ThreatNotice { None, Detected, Neutralized };
// allSettled: no threat is unsettled now; detectionUp: "Threat Detected" is shown or on its way.
ThreatNotice threatNoticeWanted(bool allSettled, bool detectionUp);
// A camera or microphone question's notice; none for other devices.
std::optional<UXPopoverNotice> mediaAccessNotice(const vk::Question *question);

// --- Catalogue: a new notice at every call ---
UXPopoverNotice sentraGuardDisabled(const Sources &sources);
UXPopoverNotice sentraGateDisabled(const Sources &sources);
UXPopoverNotice firewallDisabled(const Sources &sources);
UXPopoverNotice virusDatabasesAreOutOfDate(const Sources &sources);
UXPopoverNotice newVersionAvailable(const Sources &sources);
UXPopoverNotice threatDetected(std::function<void()> neutralize);
UXPopoverNotice threatNeutralized();
UXPopoverNotice noServerConnection();
UXPopoverNotice serverConnectionBlocked();
UXPopoverNotice cameraAccess(const QString &applicationName);
UXPopoverNotice microphoneAccess(const QString &applicationName);
// A logotype given by a loadable address comes later (logotypeURLToLoad);
// meanwhile, and with a logotype that is no image, no icon.
UXPopoverNotice adminMessage(const vk::Message &message, QUrl *logotypeURLToLoad = nullptr);

// The card stack's request for a notice.
UXPopoverNotificationRequest request(const UXPopoverNotice &notice);
QList<UXPopoverNotificationRequest> requests(const QList<UXPopoverNotice> &notices);

} // namespace UXPopoverNotices

namespace UX {

// The "Enable" action of a stopped component's notice (identifier): starts
// it through the client while the client lives and allows it, through the
// page's starts when there are any (one start at a time, said on the
// notice); a failure is logged under logUUID with the component's name.
std::function<void()> componentStartAction(std::weak_ptr<KRConfigD> client, std::weak_ptr<UXComponentStarts> starts,
                                           QString identifier, QString logUUID, const char *name,
                                           bool (KRConfigD::*canStart)() const,
                                           void (KRConfigD::*start)(KRCompletion));
// The text of a stopped component's notice: why it stopped when it exited
// with an error (as its protection row says), else the plea to enable it.
QString disabledComponentMessage(const QString &name, const KRComponent *component);
// The text of a stopped component's notice whose start from its button
// waits for the configuration service, or did not go (and why).
QString componentStartWaitingMessage();
QString componentNotStartedMessage(const QString &name, const QString &why);

} // namespace UX
