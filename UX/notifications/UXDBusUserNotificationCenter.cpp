/*
 * Keeps a record for each notification it takes on, sends it to the desktop's service and ends it
 * when the user, the service, a timer or the program says so. The answer about capabilities
 * settles the state once, as Serving or Fallback. Being in m_Records is what makes a record alive,
 * and late answers and timers check it; m_ByID leads from the service's id back to the uuid while
 * the notification shows. A record leaves through end(), which can run the notification's block,
 * through handOver(), which passes it to the fallback centre, or with all others in _discardAll().
 */
#include "UX/notifications/UXDBusUserNotificationCenter.h"

#include "KR/core/KRBundle.h"
#include "base/KRLog.h"
#include "KR/core/KRTimer.h"
#include "base/KRWhileAlive.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "platform/KRDesktopNotifications.h"

const QString UXDBusUserNotificationCenter::CloseActionKey = QStringLiteral("close");
const QString UXDBusUserNotificationCenter::ActionButtonActionKey = QStringLiteral("action");
const QString UXDBusUserNotificationCenter::AdditionalActionKeyPrefix = QStringLiteral("extra:");
const QString UXDBusUserNotificationCenter::IconName = QStringLiteral("velka");
const QString UXDBusUserNotificationCenter::DesktopEntryName = QStringLiteral("velka");
const QString UXDBusUserNotificationCenter::DesktopEntryHint = QStringLiteral("desktop-entry");

std::shared_ptr<UXDBusUserNotificationCenter> UXDBusUserNotificationCenter::create(
    std::shared_ptr<KRDesktopNotifications> service, FallbackFactory fallback)
{
    // start() needs shared_from_this(), which works only once a shared_ptr owns the object, so it
    // cannot run in the constructor.
    auto center = std::make_shared<UXDBusUserNotificationCenter>(Private(), std::move(service), std::move(fallback));
    center->start();
    return center;
}

UXDBusUserNotificationCenter::UXDBusUserNotificationCenter(Private, std::shared_ptr<KRDesktopNotifications> service,
                                                           FallbackFactory fallback)
    : m_Service(std::move(service)), m_FallbackFactory(std::move(fallback))
{
}

// Stops the timers but closes nothing on the desktop and calls no block; _discardAll() is what
// closes notifications.
UXDBusUserNotificationCenter::~UXDBusUserNotificationCenter()
{
    m_Subscriptions.clear();
    if (m_AskTimer)
        m_AskTimer->invalidate();
    for (const RecordPtr &record : std::as_const(m_Records))
        stopTimers(*record);
}

void UXDBusUserNotificationCenter::start()
{
    // With no service, no record enters m_Records, so the places that use m_Service for a record
    // are not reached.
    if (!m_Service) {
        m_State = Fallback;
        return;
    }
    const auto weak = std::weak_ptr<UXDBusUserNotificationCenter>(
        std::static_pointer_cast<UXDBusUserNotificationCenter>(shared_from_this()));
    m_Subscriptions += m_Service->actionInvoked().subscribe(KR::whileAlive(weak, [](
            const auto &self, const KRDesktopNotificationAction &action) {
        self->actionInvoked(action);
    }));
    m_Subscriptions += m_Service->notificationClosed().subscribe(KR::whileAlive(weak, [](
            const auto &self, const KRDesktopNotificationClosure &closure) {
        self->notificationClosed(closure);
    }));
    m_AskTimer = KRTimer::scheduledTimerWithTimeInterval(kAnswerTimeout, false, KR::whileAlive(weak, [](
            const auto &self, KRTimer &) {
        self->askedTooLong();
    }));
    m_Service->getCapabilities(KR::whileAlive(weak, [](const auto &self,
                                                       const std::optional<QStringList> &capabilities) {
        self->answered(capabilities);
    }));
}

void UXDBusUserNotificationCenter::askedTooLong()
{
    m_AskTimer.reset();
    if (m_State != Asking)
        return;
    // The state stays Asking, so a late answer can still turn the service on; until then this flag
    // makes deliver() go straight to the fallback.
    m_AskedTooLong = true;
    KR_LOG_ERROR(QStringLiteral("Notifications: the desktop's service did not tell its capabilities within %1 s; "
                                "own windows show them meanwhile")
                     .arg(kAnswerTimeout));
    // Moved out first, because handOver() removes each record from m_Waiting and would change the
    // list under the loop.
    const QList<RecordPtr> waiting = std::exchange(m_Waiting, {});
    for (const RecordPtr &record : waiting)
        handOver(record);
}

void UXDBusUserNotificationCenter::answered(const std::optional<QStringList> &capabilities)
{
    if (m_AskTimer) {
        m_AskTimer->invalidate();
        m_AskTimer.reset();
    }
    if (m_State != Asking)
        return;
    // No value means that no service answered, a list without actions that it has no buttons. Both
    // choose the fallback for good and differ only in the log.
    if (capabilities && capabilities->contains(KRDesktopNotifications::ActionsCapability)) {
        m_State = Serving;
        m_Capabilities = *capabilities;
        KR_LOG_DEBUG(QStringLiteral("Notifications: the desktop's service shows them (%1)")
                         .arg(m_Capabilities.join(QStringLiteral(", "))));
    } else {
        m_State = Fallback;
        m_Subscriptions.clear();
        KR_LOG_INFO(capabilities ? QStringLiteral("Notifications: the desktop's service offers no buttons; "
                                                  "own windows are used")
                                 : QStringLiteral("Notifications: no desktop notification service; own windows are used"));
    }
    const QList<RecordPtr> waiting = std::exchange(m_Waiting, {});
    for (const RecordPtr &record : waiting) {
        // m_Waiting is already empty, so a discard made from within this loop shows only in
        // m_Records.
        if (!m_Records.contains(record->notification->uuid()))
            continue; // discarded meanwhile
        if (m_State == Serving)
            show(record);
        else
            handOver(record);
    }
}

void UXDBusUserNotificationCenter::deliver(const UXUserNotificationPtr &notification)
{
    if (!notification || m_Records.contains(notification->uuid()))
        return;
    if (m_State == Fallback || (m_State == Asking && m_AskedTooLong)) {
        fallback()->deliver(notification);
        return;
    }
    auto record = std::make_shared<Record>();
    record->notification = notification;
    // Registered before show(), since shown() takes a record missing from m_Records for one that
    // has ended and closes it.
    m_Records.insert(notification->uuid(), record);
    if (m_State == Asking)
        m_Waiting.append(record);
    else
        show(record);
}

void UXDBusUserNotificationCenter::discard(const UXUserNotificationPtr &notification)
{
    if (!notification)
        return;
    if (const RecordPtr record = m_Records.value(notification->uuid())) {
        end(record, UXUserNotificationActivationTypeNone, true);
        return;
    }
    // Uses m_Fallback and not fallback(), which would make a centre just to discard from it.
    if (m_Fallback)
        m_Fallback->discard(notification);
}

void UXDBusUserNotificationCenter::_discardAll()
{
    // The maps are emptied before anything is closed, so the service's reports of it find no
    // record and call no block. A record whose id has not come yet is closed by shown() when it
    // does.
    const auto records = std::exchange(m_Records, {});
    m_ByID.clear();
    m_Waiting.clear();
    for (const RecordPtr &record : records) {
        stopTimers(*record);
        if (record->id)
            m_Service->closeNotification(*record->id);
    }
}

void UXDBusUserNotificationCenter::show(const RecordPtr &record)
{
    const bool markup = m_Capabilities.contains(KRDesktopNotifications::BodyMarkupCapability);
    const auto weak = std::weak_ptr<UXDBusUserNotificationCenter>(
        std::static_pointer_cast<UXDBusUserNotificationCenter>(shared_from_this()));
    // A service that takes the call and never answers must not keep the
    // record from the user: past the answer's time it goes to the own windows.
    const auto weakRecord = std::weak_ptr<Record>(record);
    // The record owns the timer, so the block holds the record weakly; a strong pointer would let
    // the two keep each other alive. The outer wrapper supplies the record and the inner one the
    // centre, which gives the order self, late.
    record->answerTimer = KRTimer::scheduledTimerWithTimeInterval(kAnswerTimeout, false, KR::whileAlive(weakRecord,
        KR::whileAlive(weak, [](const auto &self, const auto &late, KRTimer &) {
        // Compares the record itself, not just the uuid: a notification discarded and delivered
        // again has a new record under the same uuid.
        if (self->m_Records.value(late->notification->uuid()) != late)
            return;
        late->answerTimer.reset();
        KR_LOG_ERROR(QStringLiteral("Notifications: the desktop's service did not answer within %1 s; "
                                    "shown in an own window")
                         .arg(kAnswerTimeout));
        self->handOver(late);
    })));
    // This block holds the record strongly, so that shown() can still tell an ended record by its
    // uuid and close the id that comes late.
    m_Service->notify(_translate(*record->notification, markup),
                      KR::whileAlive(weak, [record](const auto &self, std::optional<quint32> id, const QString &error) {
                          self->shown(record, id, error);
                      }));
}

void UXDBusUserNotificationCenter::shown(const RecordPtr &record, std::optional<quint32> id, const QString &error)
{
    // Example: the service is silent for 2 s, the timer hands the record over, and id 7 comes a
    // second later. The record is no longer in m_Records, so 7 is closed and the notification does
    // not stay up twice.
    const bool alive = m_Records.value(record->notification->uuid()) == record;
    if (!id) {
        if (!alive)
            return;
        KR_LOG_ERROR(QStringLiteral("Notifications: the desktop's service did not show one (%1)").arg(error));
        handOver(record);
        return;
    }
    if (!alive) {
        m_Service->closeNotification(*id); // ended or handed over before the service answered
        return;
    }
    if (record->answerTimer) {
        record->answerTimer->invalidate();
        record->answerTimer.reset();
    }
    record->id = id;
    m_ByID.insert(*id, record->notification->uuid());
    // Its life starts now that it shows, and the notification goes with it
    // (the desktop's own time-out is the same 10 s).
    if (!record->notification->additionalActions()) {
        record->timer = KRTimer::scheduledTimerWithTimeInterval(kTimeout, false, KR::whileAlive(record,
            KR::whileAlive(this, [](const auto &self, const auto &timedOut, KRTimer &) {
            self->end(timedOut, UXUserNotificationActivationTypeNone, true);
        })));
    }
}

void UXDBusUserNotificationCenter::stopTimers(Record &record)
{
    for (std::shared_ptr<KRTimer> *timer : {&record.timer, &record.answerTimer}) {
        if (*timer) {
            (*timer)->invalidate();
            timer->reset();
        }
    }
}

void UXDBusUserNotificationCenter::end(const RecordPtr &record, std::optional<UXUserNotificationActivationType> type,
                                       bool withdraw)
{
    stopTimers(*record);
    m_Records.remove(record->notification->uuid());
    m_Waiting.removeOne(record);
    if (record->id) {
        // The id is forgotten before the close is asked for, so the service's report of it finds
        // no record and the block does not run twice.
        m_ByID.remove(*record->id);
        if (withdraw)
            m_Service->closeNotification(*record->id);
    }
    // Comes last because the block may call deliver() or discard() in turn; by now the record is
    // out of the maps.
    if (type)
        record->notification->_activate(*type);
}

void UXDBusUserNotificationCenter::actionInvoked(const KRDesktopNotificationAction &action)
{
    // An unknown id leads to an empty uuid and so to no record; the id comparison makes sure that
    // a record found is the one shown under it.
    const RecordPtr record = m_Records.value(m_ByID.value(action.id));
    if (!record || record->id != action.id)
        return;
    const UXUserNotificationActivationType type = _translate(action.actionKey);
    // Set before end() runs the block, which can then read it: "extra:later" gives "later".
    if (type == UXUserNotificationActivationTypeAdditionalActionClicked)
        record->notification->setAdditionalActionId(action.actionKey.mid(AdditionalActionKeyPrefix.size()));
    end(record, type, false); // the service closes it, or keeps it in its history
}

void UXDBusUserNotificationCenter::notificationClosed(const KRDesktopNotificationClosure &closure)
{
    const RecordPtr record = m_Records.value(m_ByID.value(closure.id));
    if (!record || record->id != closure.id)
        return;
    // With the id gone, end() skips its part for the service, so the entry in m_ByID has to be
    // removed here.
    record->id.reset(); // already gone from the desktop
    m_ByID.remove(closure.id);
    end(record, UXUserNotificationActivationTypeNone, false);
}

const std::shared_ptr<UXUserNotificationCenter> &UXDBusUserNotificationCenter::fallback()
{
    // Made on first need and kept. The callers use the result untested, so the factory must return
    // a centre.
    if (!m_Fallback && m_FallbackFactory)
        m_Fallback = m_FallbackFactory();
    Q_ASSERT_X(m_Fallback, "UXDBusUserNotificationCenter::fallback", "no fallback centre");
    return m_Fallback;
}

// Runs no block, unlike end(): the notification lives on in the fallback, where a later discard()
// reaches it. The record must not have a service id yet, since m_ByID is left as it is.
void UXDBusUserNotificationCenter::handOver(const RecordPtr &record)
{
    stopTimers(*record);
    m_Records.remove(record->notification->uuid());
    m_Waiting.removeOne(record);
    fallback()->deliver(record->notification);
}

KRDesktopNotificationImage UXDBusUserNotificationCenter::desktopImage(const QString &imageName)
{
    // As drawn: the desktop lays its notifications out itself.
    const QImage image = UX::imageNamed(imageName).convertToFormat(QImage::Format_RGBA8888);
    KRDesktopNotificationImage translated;
    if (image.isNull())
        return translated;
    translated.width = image.width();
    translated.height = image.height();
    // Four bytes a pixel, without any padding a scan line may have: 48 by 48 pixels give rows of
    // 192 bytes and 9216 in all.
    const qsizetype rowBytes = qsizetype(image.width()) * 4;
    translated.rgba.reserve(rowBytes * image.height());
    for (int y = 0; y < image.height(); ++y)
        translated.rgba.append(reinterpret_cast<const char *>(image.constScanLine(y)), rowBytes);
    return translated;
}

KRDesktopNotification UXDBusUserNotificationCenter::_translate(const UXUserNotification &notification, bool bodyMarkup)
{
    KRDesktopNotification translated;
    translated.appName = KRBundle::mainBundle().objectForInfoDictionaryKey(KRBundleDisplayNameKey).toString();
    translated.appIcon = IconName;
    if (notification.imageName())
        translated.image = desktopImage(*notification.imageName());
    translated.hints.insert(DesktopEntryHint, DesktopEntryName);
    translated.expireTimeout = int(kTimeout * 1000);
    translated.summary = notification.title();
    // Escaping keeps a text such as R&D from being read as markup; a service without markup would
    // show the escape itself, so it gets the plain text.
    translated.body = bodyMarkup ? notification.informativeText().toHtmlEscaped() : notification.informativeText();
    translated.actions.append({KRDesktopNotifications::DefaultActionKey, UX::localizedString(QStringLiteral("Show"))});
    if (notification.closeButtonTitle())
        translated.actions.append({CloseActionKey, *notification.closeButtonTitle()});
    if (notification.actionButtonTitle())
        translated.actions.append({ActionButtonActionKey, *notification.actionButtonTitle()});
    if (notification.additionalActions()) {
        // The prefix keeps identifiers apart from the fixed keys: an additional action named close
        // goes out as extra:close and is not taken for the close button when it comes back.
        for (const auto &[identifier, title] : *notification.additionalActions())
            translated.actions.append({AdditionalActionKeyPrefix + identifier, title});
        translated.expireTimeout = 0; // stays until the user acts
    }
    return translated;
}

UXUserNotificationActivationType UXDBusUserNotificationCenter::_translate(const QString &actionKey)
{
    if (actionKey == KRDesktopNotifications::DefaultActionKey)
        return UXUserNotificationActivationTypeContentsClicked;
    if (actionKey == ActionButtonActionKey)
        return UXUserNotificationActivationTypeActionButtonClicked;
    if (actionKey.startsWith(AdditionalActionKeyPrefix))
        return UXUserNotificationActivationTypeAdditionalActionClicked;
    return UXUserNotificationActivationTypeNone;
}
