/*
 * Holds the record of one notification and gives access to the process-wide centre that shows it.
 * A record made by a factory function is handed over by deliver(), and discard() asks for its
 * withdrawal. The centre reports the end through _activate(), which uses up the activation block.
 * Both requests look the centre up anew: an installed one comes first, else the process's own,
 * made on first need. notificationTextValue() prepares outside text before it goes into a record.
 */
#include "UX/notifications/UXUserNotification.h"

#include "KR/core/KRUUID.h"
#include "base/KRWhileAlive.h"
#include "UX/notifications/UXDBusUserNotificationCenter.h"
#include "UX/notifications/UXVelkaUserNotificationCenter.h"
#include "UX/text/UXIsolatedText.h"
#include "platform/KRDesktopNotifications.h"

#include <QCoreApplication>

#include <atomic>

// ---- UXUserNotification

UXUserNotification::UXUserNotification() : m_Uuid(KRUUID::UUID().UUIDString()) {}

UXUserNotification::~UXUserNotification() = default;

UXUserNotificationPtr UXUserNotification::userNotificationWithTitle(const QString &title,
                                                                    const QString &informativeText)
{
    return userNotificationWithTitle(title, informativeText, std::nullopt, std::nullopt, std::nullopt);
}

UXUserNotificationPtr UXUserNotification::userNotificationWithTitle(const QString &title,
                                                                    const QString &informativeText,
                                                                    const std::optional<QString> &actionButtonTitle)
{
    return userNotificationWithTitle(title, informativeText, actionButtonTitle, std::nullopt, std::nullopt);
}

UXUserNotificationPtr UXUserNotification::userNotificationWithTitle(const QString &title,
                                                                    const QString &informativeText,
                                                                    const std::optional<QString> &actionButtonTitle,
                                                                    const std::optional<QString> &closeButtonTitle)
{
    return userNotificationWithTitle(title, informativeText, actionButtonTitle, closeButtonTitle, std::nullopt);
}

// The shorter overloads end here. The record must be owned by a shared_ptr, as make_shared sees
// to: deliver() and discard() call shared_from_this(), which throws std::bad_weak_ptr otherwise.
UXUserNotificationPtr UXUserNotification::userNotificationWithTitle(const QString &title,
                                                                    const QString &informativeText,
                                                                    const std::optional<QString> &actionButtonTitle,
                                                                    const std::optional<QString> &closeButtonTitle,
                                                                    const std::optional<Actions> &actions)
{
    auto notification = std::make_shared<UXUserNotification>();
    notification->setTitle(title);
    notification->setInformativeText(informativeText);
    notification->setActionButtonTitle(actionButtonTitle);
    notification->setCloseButtonTitle(closeButtonTitle);
    notification->setAdditionalActions(actions);
    return notification;
}

void UXUserNotification::deliver()
{
    UXUserNotificationCenter::sharedUserNotificationCenter()->deliver(shared_from_this());
}

void UXUserNotification::deliver(ActivationBlock block)
{
    // Set before the hand-over, so the centre finds the block in place; a block set earlier is
    // replaced.
    m_ActivationBlock = std::move(block);
    deliver();
}

void UXUserNotification::discard()
{
    // Goes to the centre that is shared now, which is not the one that got the record if install()
    // changed it in between.
    UXUserNotificationCenter::sharedUserNotificationCenter()->discard(shared_from_this());
}

void UXUserNotification::_activate(UXUserNotificationActivationType type)
{
    // Emptied before the call, so a second _activate() from inside the block finds nothing to run,
    // and the block may set a new one. The local keeps what the block captured alive until it
    // returns.
    ActivationBlock block = std::exchange(m_ActivationBlock, nullptr);
    if (block)
        block(*this, type);
}

// ---- UXUserNotificationCenter

namespace {

std::atomic<UXUserNotificationCenter *> g_installed{nullptr};

std::shared_ptr<UXUserNotificationCenter> makeProcessCenter()
{
    auto center = UXDBusUserNotificationCenter::create(KRDesktopNotifications::createSessionService(), [] {
        return std::static_pointer_cast<UXUserNotificationCenter>(std::make_shared<UXVelkaUserNotificationCenter>());
    });
    // Quitting takes the notifications off the desktop without calling any block.
    if (auto *application = QCoreApplication::instance()) {
        // Connected only if the application object exists by now; the centre is made once, so this
        // is not tried again later.
        QObject::connect(application, &QCoreApplication::aboutToQuit, application,
                         KR::whileAlive(center, [](const auto &self) {
                             self->_discardAll();
                         }));
    }
    return center;
}

} // namespace

UXUserNotificationCenter::UXUserNotificationCenter() = default;

UXUserNotificationCenter::~UXUserNotificationCenter() = default;

std::shared_ptr<UXUserNotificationCenter> UXUserNotificationCenter::sharedUserNotificationCenter()
{
    // Checked at each call, so an installed centre wins at once, and the process's own is not
    // created on its account.
    if (UXUserNotificationCenter *installed = g_installed.load()) {
        const auto center = installed->weak_from_this().lock();
        Q_ASSERT_X(center, "UXUserNotificationCenter::sharedUserNotificationCenter",
                   "an installed centre must be held by a shared_ptr");
        return center;
    }
    // Made once, kept for the life of the process.
    static const std::shared_ptr<UXUserNotificationCenter> *shared =
        new std::shared_ptr<UXUserNotificationCenter>(makeProcessCenter());
    return *shared;
}

UXUserNotificationCenter *UXUserNotificationCenter::install(UXUserNotificationCenter *center)
{
    // The pointer returned lets the caller put the earlier centre back. Records already delivered
    // are not moved to the new one.
    return g_installed.exchange(center);
}

// ---- texts

QString UX::notificationTextValue(const QString &text, int maxLength)
{
    QString value;
    value.reserve(std::min<qsizetype>(text.size(), maxLength));
    for (const QChar character : text) {
        const QChar::Category category = character.category();
        const bool control = category == QChar::Other_Control || category == QChar::Separator_Line ||
                             category == QChar::Separator_Paragraph;
        value.append(control ? QChar(u' ') : character);
        // One character past the limit is enough to know the text is too long, so the rest of a
        // huge text is not read.
        if (value.size() > maxLength)
            break;
    }
    // With maxLength 5, "abcdefgh" stops the loop at "abcdef", is cut to "abcd" and becomes
    // "abcd…", 5 in all. If the fourth were the first half of a surrogate pair it would go too,
    // leaving 4. Isolation comes after the cut, which could otherwise remove its closing mark.
    if (maxLength > 0 && value.size() > maxLength) {
        value.truncate(maxLength - 1);
        // Never leave half of a surrogate pair before the ellipsis.
        if (!value.isEmpty() && value.back().isHighSurrogate())
            value.chop(1);
        value.append(QChar(0x2026));
    }
    // Whatever it holds reads in its own direction without turning the
    // line around it.
    return UX::isolatedName(value);
}
