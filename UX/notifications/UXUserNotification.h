// UXUserNotification and UXUserNotificationCenter: one notification the
// program raises outside the popover, and the process-wide centre that
// shows it, withdraws it and reports exactly once how it ended.
//
//   auto notification = UXUserNotification::userNotificationWithTitle(
//       UX::localizedString("Security threats detected"), text, UX::localizedString("Neutralize"));
//   notification->deliver(KR::whileAlive(this, [](const auto &self, UXUserNotification &,
//                                                 UXUserNotificationActivationType type) { ... }));
//   ...
//   notification->discard();        // the situation is over: withdraw it
//
// The activation block runs once, on the main thread, on a later turn than
// deliver(): 0 when the notification was closed, timed out or withdrawn
// (also while it waited for room on screen), 1 when its body was clicked,
// 2 for its action button, 3 for one of its additional actions (whose
// identifier is then in additionalActionId()). A record delivered again
// while its centre still shows it is not shown twice.
//
// The shared centre shows records through the desktop's notification
// service when one runs and offers buttons (UXDBusUserNotificationCenter),
// else in windows of its own (UXVelkaUserNotificationCenter). Tests install
// a centre of their own:
//
//   auto centre = std::make_shared<UXFakeUserNotificationCenter>();
//   KRInstalled<UXUserNotificationCenter> installed(centre.get());
//
// The update reminders reach the shared centre through
// UXUserNotificationUpdateSink.
//
// Texts: title and informativeText are plain text. Producers pass texts
// from outside (threat names, paths, addresses) through
// UX::notificationTextValue(); the centres escape what the desktop would
// read as markup.
//
// Main thread only.
#pragma once

#include "UX/application/UXUpdateNotificationSink.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class UXUserNotification;
using UXUserNotificationPtr = std::shared_ptr<UXUserNotification>;

class UXUserNotification : public std::enable_shared_from_this<UXUserNotification>
{
public:
    using ActivationBlock = std::function<void(UXUserNotification &notification, UXUserNotificationActivationType type)>;
    // (identifier, title), in the order offered.
    using Actions = QList<std::pair<QString, QString>>;

    // A fresh uuid; nothing else set.
    UXUserNotification();
    ~UXUserNotification();
    UXUserNotification(const UXUserNotification &) = delete;
    UXUserNotification &operator=(const UXUserNotification &) = delete;

    // New records; values given as nothing stay unset.
    static UXUserNotificationPtr userNotificationWithTitle(const QString &title, const QString &informativeText);
    static UXUserNotificationPtr userNotificationWithTitle(const QString &title, const QString &informativeText,
                                                           const std::optional<QString> &actionButtonTitle);
    static UXUserNotificationPtr userNotificationWithTitle(const QString &title, const QString &informativeText,
                                                           const std::optional<QString> &actionButtonTitle,
                                                           const std::optional<QString> &closeButtonTitle);
    static UXUserNotificationPtr userNotificationWithTitle(const QString &title, const QString &informativeText,
                                                           const std::optional<QString> &actionButtonTitle,
                                                           const std::optional<QString> &closeButtonTitle,
                                                           const std::optional<Actions> &actions);

    // The identity by which the centres find the record: a random UUID, 36 characters.
    const QString &uuid() const { return m_Uuid; }

    const QString &title() const { return m_Title; }
    void setTitle(const QString &title) { m_Title = title; }
    // May hold line breaks.
    const QString &informativeText() const { return m_InformativeText; }
    void setInformativeText(const QString &text) { m_InformativeText = text; }
    // Nothing: the centre's own ("Close" in the own windows).
    const std::optional<QString> &closeButtonTitle() const { return m_CloseButtonTitle; }
    void setCloseButtonTitle(const std::optional<QString> &title) { m_CloseButtonTitle = title; }
    // Nothing: no action button.
    const std::optional<QString> &actionButtonTitle() const { return m_ActionButtonTitle; }
    void setActionButtonTitle(const std::optional<QString> &title) { m_ActionButtonTitle = title; }
    // Further choices. Set (even empty): the notification stays until the
    // user acts or it is withdrawn; unset: it ends by itself after 10 s.
    const std::optional<Actions> &additionalActions() const { return m_AdditionalActions; }
    void setAdditionalActions(const std::optional<Actions> &actions) { m_AdditionalActions = actions; }
    // The identifier of the additional action chosen, set before the block runs.
    const std::optional<QString> &additionalActionId() const { return m_AdditionalActionId; }
    void setAdditionalActionId(const std::optional<QString> &identifier) { m_AdditionalActionId = identifier; }

    // The notification's picture (a name for UX::imageNamed), in the
    // program's own windows and through the desktop's service; nothing:
    // the program's icon.
    const std::optional<QString> &imageName() const { return m_ImageName; }
    void setImageName(const std::optional<QString> &name) { m_ImageName = name; }

    const ActivationBlock &activationBlock() const { return m_ActivationBlock; }
    void setActivationBlock(ActivationBlock block) { m_ActivationBlock = std::move(block); }

    // Hands the record to the shared centre.
    void deliver();
    // Sets the activation block, then deliver().
    void deliver(ActivationBlock block);
    // Withdraws it wherever it is; no effect once it has ended.
    void discard();

    // For centres: takes the activation block out and calls it (once: later
    // calls find no block).
    void _activate(UXUserNotificationActivationType type);

private:
    QString m_Uuid;
    QString m_Title;
    QString m_InformativeText;
    std::optional<QString> m_CloseButtonTitle;
    std::optional<QString> m_ActionButtonTitle;
    std::optional<Actions> m_AdditionalActions;
    std::optional<QString> m_AdditionalActionId;
    std::optional<QString> m_ImageName;
    ActivationBlock m_ActivationBlock;
};

class UXUserNotificationCenter : public std::enable_shared_from_this<UXUserNotificationCenter>
{
public:
    // Notifications without additional actions end by themselves after this long.
    static constexpr double kTimeout = 10.0;

    UXUserNotificationCenter();
    virtual ~UXUserNotificationCenter();
    UXUserNotificationCenter(const UXUserNotificationCenter &) = delete;
    UXUserNotificationCenter &operator=(const UXUserNotificationCenter &) = delete;

    // The installed centre, else the process's own: made on first use and
    // kept (the desktop's service with the own windows as its fallback).
    static std::shared_ptr<UXUserNotificationCenter> sharedUserNotificationCenter();
    // Installs a centre (not owned, and held by a shared_ptr); null puts the
    // process's own back. Returns the one installed before.
    static UXUserNotificationCenter *install(UXUserNotificationCenter *center);

    virtual void deliver(const UXUserNotificationPtr &notification) = 0;
    virtual void discard(const UXUserNotificationPtr &notification) = 0;
};

namespace UX {

// The longest text from outside that a notification shows of one value.
inline constexpr int kNotificationTextValueLength = 160;

// A text from outside (a threat name, a path, an address) made fit for a
// notification line: line breaks and other control characters become
// blanks, a text longer than maxLength keeps its first maxLength - 1
// characters and "…", and the result is isolated from the line around it
// (UX::isolatedName: bidirectional controls shown as U+FFFD, the whole
// between U+2068 and U+2069, which the length does not count).
QString notificationTextValue(const QString &text, int maxLength = kNotificationTextValueLength);

} // namespace UX
