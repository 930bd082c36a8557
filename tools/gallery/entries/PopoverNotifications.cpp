// The popover's notifications page with each kind of card: the component,
// update, threat, server, camera and microphone notices, administrator
// messages (text logotype with a link, image logotype), a component's start
// waiting (its button greyed) and one that did not go, a hovered card and a
// pressed button, and the empty page.
#include "tools/fakes/ux/UXFakeCore.h"
#include "UX/popover/notifications/UXPopoverNotificationView.h"
#include "UX/popover/notifications/UXPopoverNotificationsPageControllerV2.h"
#include "UX/popover/notifications/UXPopoverNotificationsStackView.h"
#include "UX/popover/notifications/UXPopoverNotificationsTablePageController.h"
#include "UX/tiles/UXScrollView.h"
#include "schema/question.pb.h"
#include "tools/fakes/ux/UXFakeStatusBar.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverLayout.h"
#include "UX/popover/UXPopoverMainPage.h"
#include "UX/settings/UXConfig.h"
#include "UX/settings/UXPersistentData.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRFakeUserDefaults.h"
#include "schema/message.pb.h"
#include "tools/gallery/UXGallery.h"
#include "tools/gallery/entries/PopoverGallery.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QPainter>

#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/text/UXLocalizedString.h"

namespace {

// Each call makes a new core on one static store, which is built at the first call and stays alive
// after the pictures.
std::shared_ptr<UXFakeCore> noticesCore()
{
    static KRFakeUserDefaults defaults;
    return std::make_shared<UXFakeCore>(std::make_shared<UXConfig>(defaults), std::make_shared<UXPersistentData>(defaults));
}

QByteArray logotypeBytes()
{
    // The format has no transparency. The white square is centred: (24 - 12) / 2 = 6 points of
    // blue are left on each side.
    QImage logo(24, 24, QImage::Format_RGB32);
    logo.fill(QColor(40, 90, 170));
    QPainter painter(&logo);
    painter.fillRect(QRectF(6, 6, 12, 12), Qt::white);
    // Painting is ended by hand, so the image is complete and no longer held by the painter when
    // it is saved below.
    painter.end();
    QByteArray bytes;
    // The buffer writes straight into bytes, so the encoded image is there to return without being
    // copied out.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    logo.save(&buffer, "BMP");
    return bytes;
}

// The requests come back in the order in which their cards will be added. "empty" matches no
// branch and gets the empty list at the end, as would an unknown state.
QList<UXPopoverNotificationRequest> requestsFor(UXPopoverNotificationsPageControllerV2 &page, const QString &state)
{
    if (state == QStringLiteral("components"))
        return {page.sentraGuardNotificationRequest(), page.sentraGateNotificationRequest(),
                page.macFirewallNotificationRequest()};
    // The three states share one set of cards, so the pictures of "hover" and "pressed" differ
    // from "updates" by the pointer alone.
    if (state == QStringLiteral("updates") || state == QStringLiteral("hover") || state == QStringLiteral("pressed"))
        return {page.virusDatabasesAreOutOfDateNotificationRequest(), page.availableNewVersionNotificationRequest(),
                page.threatDetectedNotificationRequest()};
    if (state == QStringLiteral("server"))
        return {page.threatNeutralizedNotificationRerquest(), page.noServerConnectionNotificationRequest(),
                page.serverConnectionBlockedNotificationRequest()};
    if (state == QStringLiteral("privacy"))
        return {page.cameraAccessNotificationRequestForApplication(QStringLiteral("Mail")),
                page.microphoneAccessNotificationRequestForApplication(QStringLiteral("Voice Memos"))};
    if (state == QStringLiteral("starts")) {
        // Both notices start as the ordinary ones for a component that is off, with empty
        // arguments, and get a new body; the rest stays. Just the waiting one has its button
        // switched off, since its start has already been asked for.
        UXPopoverNotice waiting = UXPopoverNotices::firewallDisabled({});
        waiting.body = UX::componentStartWaitingMessage();
        waiting.actionEnabled = false;
        UXPopoverNotice failed = UXPopoverNotices::sentraGuardDisabled({});
        failed.body = UX::componentNotStartedMessage(UX::localizedString("Sentra Guard"),
                                                     UX::localizedString("Velka's configuration service is not answering."));
        // The failed start is listed first, although it is built second.
        return {UXPopoverNotices::request(failed), UXPopoverNotices::request(waiting)};
    }
    if (state == QStringLiteral("messages")) {
        vk::Message plain;
        plain.set_acquisition_time(1);
        plain.set_message("Please restart your computer tonight.");
        // The copies are taken from plain, so its acquisition time goes into all three. This one
        // then replaces the text and adds a logotype in words and a link, while the image message
        // below keeps the plain text and gains just its logotype.
        vk::Message text = plain;
        text.set_logotype_text("Acme IT Department");
        text.set_message("The network will be down for maintenance on Saturday from 22:00 to 23:00.");
        text.set_link_url("https://example.org/maintenance");
        text.set_link_text("Read the details");
        vk::Message image = plain;
        image.set_logotype_bmp_file(logotypeBytes().toStdString());
        return {page.hqServerNotificationRequestForAdminMessage(plain), page.hqServerNotificationRequestForAdminMessage(text),
                page.hqServerNotificationRequestForAdminMessage(image)};
    }
    return {};
}

} // namespace

UX_GALLERY_AREA(popover_notifications)
{
    gallery.add({QStringLiteral("notifications-page"), QStringLiteral("UXPopoverNotificationsPageControllerV2"),
                 UXPopoverLayout::popoverSize(),
                 {QStringLiteral("empty"), QStringLiteral("components"), QStringLiteral("updates"),
                  QStringLiteral("server"), QStringLiteral("privacy"), QStringLiteral("messages"),
                  QStringLiteral("starts"), QStringLiteral("hover"), QStringLiteral("pressed")},
                 [](UXGalleryContext &context) {
                     UXPopoverControllerPro::Services services;
                     services.statusBar = std::make_shared<UXFakeStatusBar>();
                     UXPopoverScreens screens;
                     // The popover builds its notifications page through this maker, and the inner
                     // function gives that page default services. makePopover takes no screens,
                     // which is why the holder is put together here by hand.
                     screens.makeNotificationsPage = UXPopoverNotificationsPageControllerV2::maker(
                         [] { return UXPopoverNotificationsPageControllerV2::Services(); });
                     auto holder = std::make_unique<PopoverGallery::PopoverHolder>(UXPopoverControllerPro::create(services, screens));
                     UXPopoverControllerPro &popover = holder->controller();
                     // The core goes in before the main page is asked for, because a popover
                     // without a core stands on its deploy page.
                     popover.setCore(noticesCore());
                     // The cast succeeds because the maker above creates this very class. With
                     // another maker it would give null, and the next line reads through it.
                     auto page = std::dynamic_pointer_cast<UXPopoverNotificationsPageControllerV2>(
                         popover.mainPageController()->notificationsPageController());
                     UXPopoverNotificationsStackView *stack = page->notificationsStackView();
                     // Adding a request puts it in a queue; its card appears on a later turn of
                     // the event loop, which the loop below plays by hand.
                     for (const auto &request : requestsFor(*page, context.state))
                         stack->addNotificationRequest(request);
                     // One card per turn: let the turns pass.
                     for (int turn = 0; turn < 16 && stack->pendingCount() > 0; ++turn)
                         QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
                     // One more pass delivers what the last card itself has posted. Three requests
                     // at one card per turn take three passes, and this is the fourth. The limit
                     // of sixteen above ends the loop even if the queue does not empty. Only
                     // queued calls are delivered, not paint or layout events.
                     QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
                     popover.mainPageController()->showNotifications();
                     // The check for cards comes first, since reading index 0 of an empty list is
                     // not allowed.
                     if (!stack->cards().isEmpty() &&
                         (context.state == QStringLiteral("hover") || context.state == QStringLiteral("pressed"))) {
                         const auto card = stack->cards().at(0);
                         // The mouse points include the card's own position: for a card at (10,
                         // 20) this gives (18, 28), just inside its corner.
                         const QPointF inside = card->frame().topLeft() + QPointF(8, 8);
                         // The calls follow the order of a real pointer: it enters, moves and then
                         // presses. A pressed card is therefore also a hovered one. No release is
                         // sent, so the button stays down.
                         card->mouseEntered(inside);
                         card->mouseMoved(inside);
                         if (context.state == QStringLiteral("pressed"))
                             card->mouseDown(card->frame().topLeft() + card->actionButtonFrame().center());
                         card->updateLayer();
                     }
                     context.clock.advance(1); // the page slide ends
                     return holder;
                 }});

    // The table page, which nothing opens: notices as rows, one row hovered.
    gallery.add({QStringLiteral("table-notifications-page"), QStringLiteral("UXPopoverNotificationsTablePageController"),
                 UXPopoverLayout::popoverSize(),
                 {QStringLiteral("empty"), QStringLiteral("notices"), QStringLiteral("hover")},
                 [](UXGalleryContext &context) {
                     UXPopoverControllerPro::Services services;
                     services.statusBar = std::make_shared<UXFakeStatusBar>();
                     UXPopoverScreens screens;
                     // The maker gives the table page in place of the cards, again with default
                     // services, and the cast below relies on that class.
                     screens.makeNotificationsPage = [](UXPopoverMainPage &main, UXPopoverControllerPro &popover) {
                         return UXPopoverNotificationsTablePageController::create(
                             main, popover, UXPopoverNotificationsPageControllerV2::Services());
                     };
                     auto holder = std::make_unique<PopoverGallery::PopoverHolder>(UXPopoverControllerPro::create(services, screens));
                     UXPopoverControllerPro &popover = holder->controller();
                     popover.setCore(noticesCore());
                     auto page = std::dynamic_pointer_cast<UXPopoverNotificationsTablePageController>(
                         popover.mainPageController()->notificationsPageController());
                     // Three notices are put in: a camera question, an administrator's message and
                     // a new version. "empty" skips them all.
                     if (context.state != QStringLiteral("empty")) {
                         vk::Question question;
                         question.set_serial(1);
                         question.set_origin(vk::APP_MAC_MEDIA_MONITOR);
                         // The device belongs to the question, which also frees it, so the pointer
                         // is filled in here and must not be deleted.
                         vk::MediaDeviceInfo *device = question.mutable_mediadevice();
                         device->set_uid(501);
                         device->set_gid(20);
                         device->set_pid(7);
                         device->set_mediatype(vk::MediaDeviceInfo::VIDEO);
                         device->set_name("Mail");
                         // The page's handlers are called directly, as if the question and the
                         // message had come in, because no service is there to deliver them.
                         page->_processMediaMonitorQuestion(&question);
                         vk::Message message;
                         message.set_acquisition_time(1);
                         message.set_logotype_text("Acme IT Department");
                         message.set_message("The network will be down for maintenance on Saturday night.");
                         message.set_link_url("https://example.org/maintenance");
                         message.set_link_text("Read the details");
                         page->_processHQServerMessage(&message);
                         auto *notice = new UXPopoverNotificationView(kNewVersionNotification,
                                                                      UXPopoverMainPage::pagesSize().width());
                         notice->setTitle(UX::localizedString("New Version"));
                         notice->setMessage(UX::localizedString("Check out a new version of Velka."));
                         notice->setIcon(UX::uiImageNamed(QStringLiteral("notifications_check")));
                         notice->setActionTitle(UX::localizedString("Install"), [] {});
                         // The second argument is a function that supplies the view for this
                         // identifier, so the call is used here to put a notice in. It returns the
                         // one view built above and not a new one at each call.
                         page->_removeNotificationWithIdentifier(kNewVersionNotification, [notice] { return notice; });
                         // Calls posted during the first pass wait for the next one, so the second
                         // pass delivers what the first has set off.
                         QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
                         QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
                     }
                     popover.mainPageController()->showNotifications();
                     // The row is hovered only when all three notices have become rows. Index 1
                     // counts from zero, so it is the middle one, with a neighbour on each side to
                     // compare it with.
                     if (context.state == QStringLiteral("hover") && page->tableView()->numberOfRows() > 2) {
                         UXPopoverNotificationsRowView *row = page->tableView()->rowViewAtRow(1);
                         // The row's look is set directly, without the mouse events that the cards
                         // above are sent.
                         row->setHoverForGallery();
                     }
                     // The time is moved after the page is shown, so the slide that this starts is
                     // over in the picture.
                     context.clock.advance(1);
                     return holder;
                 }});
}
