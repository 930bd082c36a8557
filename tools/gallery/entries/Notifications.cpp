// The own notification window (UXVKUNCWindowView) with the notifications
// the program raises: a threat with its "Neutralize" button (also pressed),
// a reminder without a button, the update notices with their pictures
// (bases out of date, an update that failed), a blocked download whose long address
// leaves room for the threat's name, long texts cut to two lines, a long close
// title, a firewall rule and a microphone exclusion that were not kept,
// and a desktop of windows in their slots.
#include "UX/application/UXUpdateNotificationManager.h"
#include "UX/notifications/UXFirewallRuleNotification.h"
#include "UX/notifications/UXPrivacyExclusionNotification.h"
#include "UX/notifications/UXUserNotification.h"
#include "UX/notifications/UXUserNotificationUpdateSink.h"
#include "UX/notifications/UXVKUNCWindow.h"
#include "UX/notifications/UXVelkaUserNotificationCenter.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/UXView.h"
#include "tools/gallery/UXGallery.h"

#include <QPainter>

namespace {

// Each test returns at once, and a name that matches none falls through to the "long-close"
// notification at the end. A misspelled state therefore gives that picture and no error.
UXUserNotificationPtr notificationForState(const QString &state)
{
    // "pressed" uses the same record as "threat". The pressed look belongs to the view and is set
    // later, in the gallery entry.
    if (state == QStringLiteral("threat") || state == QStringLiteral("pressed")) {
        // The body holds two lines split by a newline, the threat name and then the path. The path
        // is already shortened with an ellipsis in the literal itself.
        auto threat = UXUserNotification::userNotificationWithTitle(UX::localizedString("Security threats detected"),
                                                                    QStringLiteral("EICAR-Test-File\n/home/user/\u2026/eicar.com"),
                                                                    UX::localizedString("Neutralize"));
        threat->setImageName(QStringLiteral("notifications_error"));
        return threat;
    }
    // This state gives both an action title and a close title, so the window has two labelled
    // buttons to place.
    if (state == QStringLiteral("battery")) {
        return UXUserNotification::userNotificationWithTitle(
            UX::localizedString(QStringLiteral("Your Mac battery may die shortly")),
            UX::localizedString(
                QStringLiteral("Pause scanning or plug in to power adapter to prevent your Mac from going to sleep.")),
            UX::localizedString("Pause"), UX::localizedString("Close"));
    }
    // The two update notices come from the manager that the program itself uses and are turned
    // into records by the sink, so their texts are not repeated here and the pictures follow any
    // change to them.
    if (state == QStringLiteral("update-required"))
        return UXUserNotificationUpdateSink::record(UXUpdateNotificationManager::updateRequiredNotification());
    if (state == QStringLiteral("update-error"))
        return UXUserNotificationUpdateSink::record(UXUpdateNotificationManager::updateErrorNotification());
    // Neither a button title nor a close title is passed. The category name is localized on its
    // own first and then inserted into the localized "Category" line.
    if (state == QStringLiteral("download")) {
        return UXUserNotification::userNotificationWithTitle(
            UX::localizedString("Download blocked"),
            UX::localizedString("Source: %@", QStringLiteral("http://casino.example/setup.zip")) + QLatin1Char('\n') +
                UX::localizedString("Category: %@", UX::localizedString("Gambling")));
    }
    // The source address is far longer than in "download", and the threat line comes after it, so
    // this shows whether the second line survives a first one that does not fit.
    if (state == QStringLiteral("download-threat")) {
        return UXUserNotification::userNotificationWithTitle(
            UX::localizedString("Download blocked"),
            UX::localizedString("Source: %@",
                                QStringLiteral("https://downloads.example.com/releases/2024/installer/setup-full-x86_64.zip")) +
                QLatin1Char('\n') + UX::localizedString("Threat: %@", QStringLiteral("EICAR-Test-File")));
    }
    if (state == QStringLiteral("long-texts")) {
        return UXUserNotification::userNotificationWithTitle(
            // Long enough for a third line, which gives way to "…".
            UX::localizedString("Velka has detected new threats. To protect your Mac, neutralize all the threats."),
            UX::localizedString("Source: %@", QStringLiteral("http://downloads.example/a/very/long/path/to/a/file/that/keeps/going/setup.zip")) +
                QLatin1Char('\n') + UX::localizedString("Threat: %@", QStringLiteral("Trojan.Generic.Long.Name")),
            UX::localizedString("Neutralize"));
    }
    // This and the next state pass the same program, address and port. They differ in the reason
    // text and in the last flag, false here and true there.
    if (state == QStringLiteral("firewall-rule-not-kept")) {
        return UX::firewallRuleNotKeptNotification(QStringLiteral("curl"), QStringLiteral("203.0.113.7"), 443, true,
                                                   UX::localizedString("Velka's privileged agent is not answering."),
                                                   false);
    }
    if (state == QStringLiteral("firewall-rule-no-longer-asked")) {
        return UX::firewallRuleNotKeptNotification(QStringLiteral("curl"), QStringLiteral("203.0.113.7"), 443, true,
                                                   UX::localizedString("Velka's configuration service is not answering."),
                                                   true);
    }
    // The two exclusion states share the program and the reason, but both flags are swapped: true
    // and false here, false and true in the next.
    if (state == QStringLiteral("exclusion-not-kept")) {
        return UX::privacyExclusionNotKeptNotification(
            QStringLiteral("Video Recorder"), true, UX::localizedString("Velka's configuration service is not answering."),
            false);
    }
    if (state == QStringLiteral("exclusion-no-longer-asked")) {
        return UX::privacyExclusionNotKeptNotification(
            QStringLiteral("Video Recorder"), false, UX::localizedString("Velka's configuration service is not answering."),
            true);
    }
    // "long-close"
    return UXUserNotification::userNotificationWithTitle(UX::localizedString("Threats neutralized"),
                                                         QStringLiteral("EICAR-Test-File\n/home/user/eicar.com"),
                                                         std::nullopt, UX::localizedString("Restore from Quarantine"));
}

// A scaled-down screen with the windows the centre placed in their slots.
class Desktop : public UXView
{
public:
    // The rectangles are kept in full screen coordinates and scaled only while drawing. The view
    // holds no windows, just their frames, so it does not depend on the centre that placed them.
    Desktop(const QRectF &frame, const QList<QRectF> &windows) : UXView(frame), m_Windows(windows) {}

protected:
    // The rectangle to be redrawn is ignored and the whole desktop is painted each time. The
    // background goes first because it covers the full bounds and would hide the windows.
    void drawRect(QPainter &painter, const QRectF &) override
    {
        UXFillRect(painter, QColor(58, 74, 96), bounds());
        for (const QRectF &window : m_Windows) {
            // Position and size are scaled alike, so the gaps between windows keep their
            // proportions. A frame at (1000, 100) of 340 by 74 is drawn at (250, 25) as 85 by
            // 18.5.
            const QRectF scaled(window.x() * kScale, window.y() * kScale, window.width() * kScale,
                                window.height() * kScale);
            UXFillRoundedRect(painter, QColor(236, 236, 236), scaled, 2);
        }
    }

private:
    // The scale is tied to the sizes in the "notification-slots" entry: 1440 × 0.25 = 360 and 900
    // × 0.25 = 225. Change one and the others have to follow, or the desktop no longer fits the
    // view.
    static constexpr double kScale = 0.25;
    QList<QRectF> m_Windows;
};

} // namespace

UX_GALLERY_AREA(notifications)
{
    gallery.add({QStringLiteral("notification-window"), QStringLiteral("UXVKUNCWindowView"), QSizeF(340, 74),
                 {QStringLiteral("threat"), QStringLiteral("pressed"), QStringLiteral("battery"),
                  QStringLiteral("update-required"), QStringLiteral("update-error"), QStringLiteral("download"), QStringLiteral("download-threat"), QStringLiteral("long-texts"),
                  QStringLiteral("long-close"), QStringLiteral("firewall-rule-not-kept"),
                  QStringLiteral("firewall-rule-no-longer-asked"), QStringLiteral("exclusion-not-kept"),
                  QStringLiteral("exclusion-no-longer-asked")},
                 [](UXGalleryContext &context) -> std::unique_ptr<QWidget> {
                     // The result is dereferenced at once, so notificationForState() has to return
                     // a record for any name; its final return sees to that.
                     auto view = std::make_unique<UXVKUNCWindowView>(QSizeF(340, 74),
                                                                     *notificationForState(context.state));
                     // The button is pressed after the view is built, which makes this the only
                     // difference from the "threat" picture.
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
                     // A fixed screen stands in for the real display, so the slots come out the
                     // same on every machine.
                     auto screen = std::make_shared<UXFixedNotificationScreen>(QRectF(0, 0, 1440, 900));
                     // The centre is a local object and is gone when the builder returns, so only
                     // plain frames may leave this function.
                     UXVelkaUserNotificationCenter center(screen);
                     // The list keeps its own pointer to every record, so they all stay alive
                     // until the frames have been read.
                     QList<UXUserNotificationPtr> records;
                     for (int i = 0; i < 7; ++i) {
                         records << UXUserNotification::userNotificationWithTitle(QStringLiteral("n%1").arg(i), QString());
                         center.deliver(records.last());
                     }
                     // Frames are copied out as values because the window pointers come from the
                     // centre and must not be used once it is gone.
                     QList<QRectF> frames;
                     for (UXVKUNCWindow *window : center.layoutManager().windows())
                         frames << window->frame();
                     // The frame is dropped from the copied list after all seven windows have been
                     // placed, so the others do not move up and the gap stays visible. removeAt()
                     // needs a valid index, so the centre must have placed at least two windows.
                     frames.removeAt(1);
                     return std::make_unique<Desktop>(QRectF(0, 0, 360, 225), frames);
                 }});
}
