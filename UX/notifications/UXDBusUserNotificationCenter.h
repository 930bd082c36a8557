// UXDBusUserNotificationCenter: shows notification records through the
// desktop's notification service (KRDesktopNotifications), or, when no
// service runs, it offers no buttons or it does not answer in time, hands
// them to a fallback centre (the own windows).
//
//   auto center = UXDBusUserNotificationCenter::create(KRDesktopNotifications::createSessionService(),
//                                                      [] { return std::make_shared<UXVelkaUserNotificationCenter>(); });
//
// At creation it asks the service for its capabilities; records delivered
// before the answer wait. A service that answers with "actions" serves from
// then on; otherwise the fallback is made and takes every record, waiting
// or later. No answer within kAnswerTimeout (2 s): the waiting records, and
// those delivered until the answer comes, go to the fallback. A record the
// service refuses to show, or does not answer for within kAnswerTimeout,
// also goes to the fallback (a late answer closes what it showed).
//
// A record becomes a notification with the program's icon and desktop
// entry, the record's picture (imageName(), when it has one, as drawn),
// the record's title as summary, its text as body (escaped when the
// service reads markup), a time-out of 10 s (none with additional actions)
// and actions: a click on the body ("default"), the close button's title
// ("close") when given, the action button ("action") and each additional
// action ("extra:<identifier>"). How it ends:
//   ActionInvoked "default" → 1, "action" → 2, "extra:…" → 3 (with
//   additionalActionId), any other key → 0;
//   NotificationClosed (dismissed, expired, closed) → 0;
//   10 s after the service showed it, for a record without additional
//   actions → closed → 0;
//   discard → closed → 0.
// The first of these ends the record: the record is forgotten, the block
// called; whatever the service reports about it afterwards is ignored. A
// record the program ends (its 10 s, discard) is withdrawn from the desktop
// with it, history included: an entry left there would take clicks that
// nothing answers. After an action the service closes it itself.
// _discardAll() (the application quits) closes every notification and
// calls no block. Main thread only.
#pragma once

#include "UX/notifications/UXUserNotification.h"

#include "base/KRSignal.h"

#include <QHash>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class KRDesktopNotifications;
class KRTimer;
struct KRDesktopNotification;
struct KRDesktopNotificationAction;
struct KRDesktopNotificationImage;
struct KRDesktopNotificationClosure;

class UXDBusUserNotificationCenter : public UXUserNotificationCenter
{
    struct Private
    {
        explicit Private() = default;
    };

public:
    using FallbackFactory = std::function<std::shared_ptr<UXUserNotificationCenter>()>;

    enum State {
        Asking,   // the capabilities are asked
        Serving,  // the service shows the records
        Fallback, // the fallback centre does
    };

    // Action keys.
    static const QString CloseActionKey;           // "close"
    static const QString ActionButtonActionKey;    // "action"
    static const QString AdditionalActionKeyPrefix; // "extra:"
    // The program's icon and desktop entry, as installed.
    static const QString IconName;         // "velka"
    static const QString DesktopEntryName; // "velka"
    static const QString DesktopEntryHint; // "desktop-entry"

    // How long the service may take to answer a call before the own
    // windows step in.
    static constexpr double kAnswerTimeout = 2.0;

    static std::shared_ptr<UXDBusUserNotificationCenter> create(std::shared_ptr<KRDesktopNotifications> service,
                                                                FallbackFactory fallback);
    UXDBusUserNotificationCenter(Private, std::shared_ptr<KRDesktopNotifications> service, FallbackFactory fallback);
    ~UXDBusUserNotificationCenter() override;

    void deliver(const UXUserNotificationPtr &notification) override;
    void discard(const UXUserNotificationPtr &notification) override;
    // Closes every notification; no block is called.
    void _discardAll();

    State state() const { return m_State; }
    // The service's capabilities, once known.
    const QStringList &capabilities() const { return m_Capabilities; }
    // The fallback centre, once made.
    const std::shared_ptr<UXUserNotificationCenter> &fallbackCenter() const { return m_Fallback; }
    // Records shown or waiting.
    int count() const { return int(m_Records.size()); }
    // Whether a record shows as the service's notification of that id.
    bool isShowing(quint32 serviceId) const { return m_ByID.contains(serviceId); }

    // The notification a record becomes (body escaped when markup is read).
    static KRDesktopNotification _translate(const UXUserNotification &notification, bool bodyMarkup);
    // A named image as the service takes it; invalid when there is none.
    static KRDesktopNotificationImage desktopImage(const QString &imageName);
    // The activation of an action key.
    static UXUserNotificationActivationType _translate(const QString &actionKey);

private:
    struct Record
    {
        UXUserNotificationPtr notification;
        std::optional<quint32> id; // the service's, once it answered
        std::shared_ptr<KRTimer> timer;       // its life, from when it shows
        std::shared_ptr<KRTimer> answerTimer; // the service's answer to Notify
    };
    using RecordPtr = std::shared_ptr<Record>;

    void start();
    void answered(const std::optional<QStringList> &capabilities);
    void askedTooLong();
    static void stopTimers(Record &record);
    void show(const RecordPtr &record);
    void shown(const RecordPtr &record, std::optional<quint32> id, const QString &error);
    // Ends the record: timers, map, the service's notification when
    // withdrawn; then the block (when given a type).
    void end(const RecordPtr &record, std::optional<UXUserNotificationActivationType> type, bool withdraw);
    void actionInvoked(const KRDesktopNotificationAction &action);
    void notificationClosed(const KRDesktopNotificationClosure &closure);
    const std::shared_ptr<UXUserNotificationCenter> &fallback();
    void handOver(const RecordPtr &record);

    std::shared_ptr<KRDesktopNotifications> m_Service;
    FallbackFactory m_FallbackFactory;
    std::shared_ptr<UXUserNotificationCenter> m_Fallback;
    State m_State = Asking;
    std::shared_ptr<KRTimer> m_AskTimer;
    bool m_AskedTooLong = false;
    QStringList m_Capabilities;
    QHash<QString, RecordPtr> m_Records; // by the record's uuid
    QHash<quint32, QString> m_ByID;      // service id → uuid
    QList<RecordPtr> m_Waiting;          // delivered while asking, in order
    KRSubscriptions m_Subscriptions;     // the service's signals
};
