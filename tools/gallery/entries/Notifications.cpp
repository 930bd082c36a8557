// The own notification window (UXVKUNCWindowView) with the notifications
// the program raises: a threat with its "Neutralize" button (also pressed),
// a reminder without a button, a blocked download whose long address
// leaves room for the threat's name, long texts cut to two lines, a long close
// title, and a desktop of windows in their slots.
#include "UX/notifications/UXUserNotification.h"
#include "UX/notifications/UXVKUNCWindow.h"
#include "UX/notifications/UXVelkaUserNotificationCenter.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/UXView.h"
#include "tools/gallery/UXGallery.h"

#include <QPainter>

namespace {

UXUserNotificationPtr notificationForState(const QString &state)
{
    if (state == QStringLiteral("threat") || state == QStringLiteral("pressed")) {
        auto threat = UXUserNotification::userNotificationWithTitle(QStringLiteral("Security threats detected"),
                                                                    QStringLiteral("EICAR-Test-File\n/home/user/\u2026/eicar.com"),
                                                                    QStringLiteral("Neutralize"));
        threat->setImageName(QStringLiteral("notifications_error"));
        return threat;
    }
    if (state == QStringLiteral("battery")) {
        return UXUserNotification::userNotificationWithTitle(
            UX::localizedString(QStringLiteral("Your Mac battery may die shortly")),
            UX::localizedString(
                QStringLiteral("Pause scanning or plug in to power adapter to prevent your Mac from going to sleep.")),
            QStringLiteral("Pause"), QStringLiteral("Close"));
    }
    if (state == QStringLiteral("download")) {
        return UXUserNotification::userNotificationWithTitle(
            QStringLiteral("Download blocked"),
            QStringLiteral("Source: http://casino.example/setup.zip\nCategory: Gambling"));
    }
    if (state == QStringLiteral("download-threat")) {
        return UXUserNotification::userNotificationWithTitle(
            QStringLiteral("Download blocked"),
            QStringLiteral("Source: https://downloads.example.com/releases/2024/installer/setup-full-x86_64.zip\n"
                           "Threat: EICAR-Test-File"));
    }
    if (state == QStringLiteral("long-texts")) {
        return UXUserNotification::userNotificationWithTitle(
            QStringLiteral("A title long enough to need a second line and then a third one, which is cut"),
            QStringLiteral("Source: http://downloads.example/a/very/long/path/to/a/file/that/keeps/going/setup.zip\n"
                           "Threat: Trojan.Generic.Long.Name"),
            QStringLiteral("Neutralize"));
    }
    // "long-close"
    return UXUserNotification::userNotificationWithTitle(QStringLiteral("Threats neutralized"),
                                                         QStringLiteral("EICAR-Test-File\n/home/user/eicar.com"),
                                                         std::nullopt, QStringLiteral("Remind me much later, please"));
}

// A scaled-down screen with the windows the centre placed in their slots.
class Desktop : public UXView
{
public:
    Desktop(const QRectF &frame, const QList<QRectF> &windows) : UXView(frame), m_Windows(windows) {}

protected:
    void drawRect(QPainter &painter, const QRectF &) override
    {
        UXFillRect(painter, QColor(58, 74, 96), bounds());
        for (const QRectF &window : m_Windows) {
            const QRectF scaled(window.x() * kScale, window.y() * kScale, window.width() * kScale,
                                window.height() * kScale);
            UXFillRoundedRect(painter, QColor(236, 236, 236), scaled, 2);
        }
    }

private:
    static constexpr double kScale = 0.25;
    QList<QRectF> m_Windows;
};

} // namespace

UX_GALLERY_AREA(notifications)
{
    gallery.add({QStringLiteral("notification-window"), QStringLiteral("UXVKUNCWindowView"), QSizeF(340, 74),
                 {QStringLiteral("threat"), QStringLiteral("pressed"), QStringLiteral("battery"),
                  QStringLiteral("download"), QStringLiteral("download-threat"), QStringLiteral("long-texts"),
                  QStringLiteral("long-close")},
                 [](UXGalleryContext &context) -> std::unique_ptr<QWidget> {
                     auto view = std::make_unique<UXVKUNCWindowView>(QSizeF(340, 74),
                                                                     *notificationForState(context.state));
                     if (context.state == QStringLiteral("pressed"))
                         view->buttonView().otherButton().setPressed(true);
                     return view;
                 }});

    // Seven notifications on a 1440 × 900 screen, the second already gone:
    // the right column fills downwards; the freed slot is the next one taken.
    gallery.add({QStringLiteral("notification-slots"), QStringLiteral("UXVelkaUserNotificationCenter slots"),
                 QSizeF(360, 225),
                 {QStringLiteral("normal")},
                 [](UXGalleryContext &) -> std::unique_ptr<QWidget> {
                     auto screen = std::make_shared<UXFixedNotificationScreen>(QRectF(0, 0, 1440, 900));
                     UXVelkaUserNotificationCenter center(screen);
                     QList<UXUserNotificationPtr> records;
                     for (int i = 0; i < 7; ++i) {
                         records << UXUserNotification::userNotificationWithTitle(QStringLiteral("n%1").arg(i), QString());
                         center.deliver(records.last());
                     }
                     QList<QRectF> frames;
                     for (UXVKUNCWindow *window : center.layoutManager().windows())
                         frames << window->frame();
                     frames.removeAt(1);
                     return std::make_unique<Desktop>(QRectF(0, 0, 360, 225), frames);
                 }});
}
