// The question windows (firewall: an administrator's and a user's question,
// an unknown program, a program whose name holds a right-to-left override,
// "Always" waiting for the permission and refused it;
// camera and microphone, and a right-to-left name with controls in it) and
// the camera and microphone exclusions tab. The privacy-protection page is
// in the popover's area.
#include "UX/shared/UXFirewallQuestionWindowController.h"
#include "UX/preferences/pages/UXMediaMonitorExclussionsViewController.h"
#include "UX/privacy/UXMediaMonitorQuestionController.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "schema/socket.pb.h"
#include "tools/gallery/UXGallery.h"

namespace {

// The picture's window takes the controller's content and owns the controller.
template <class T>
std::unique_ptr<QWidget> windowWithContentOf(T *controller)
{
    const QRectF frame = controller->window()->frame();
    auto window = std::make_unique<UXBaseWindow>(QRectF(QPointF(0, 0), frame.size()), UXWindowStyleMaskBorderless);
    window->setBackgroundColor(UX::velkaWindowBackgroundColor());
    window->setContentView(controller->window()->contentView());
    QObject::connect(window.get(), &QObject::destroyed, [controller] { delete controller; });
    return window;
}

std::unique_ptr<QWidget> makeFirewallQuestion(const QString &state)
{
    const bool administrator = state != QStringLiteral("user");
    auto *controller = new UXFirewallQuestionWindowController([administrator] { return administrator; });
    vk::IPSocket destination;
    destination.set_address(state == QStringLiteral("unknown") ? "2001:db8::1" : "telemetry.videoplayer.example");
    destination.set_port(443);
    const QString program = state == QStringLiteral("unknown")     ? QString()
                            : state == QStringLiteral("bidi-name") ? QStringLiteral(u"/home/user/Downloads/invoice\u202Efdp.exe")
                                                                   : QStringLiteral("/usr/bin/curl");
    controller->showQuestionForApplication(program, std::nullopt, destination, 2, [](bool, bool) { return true; });
    if (state == QStringLiteral("waiting-for-permission"))
        controller->setStatus(UX::localizedString("Waiting for permission…"), true);
    if (state == QStringLiteral("permission-refused"))
        controller->setStatus(UX::localizedString("The required permission was not given"), false);
    controller->window()->orderOut();
    return windowWithContentOf(controller);
}

std::unique_ptr<QWidget> makeMediaQuestion(const QString &state)
{
    auto *controller = new UXMediaMonitorQuestionController;
    // A Hebrew name ("video recorder 2") with an override and an isolate of its own.
    const QString name = state == QStringLiteral("bidi-name")
                             ? QStringLiteral(u"\u05DE\u05E7\u05DC\u05D9\u05D8 \u202E\u05D5\u05D9\u05D3\u05D0\u05D5 \u20662")
                             : QStringLiteral("Video Recorder");
    // An application's own icon, as the program is handed it: not mirrored.
    controller->showQuestionForDevice(state == QStringLiteral("microphone") ? 1 : 2, name,
                                      UX::imageNamed(state == QStringLiteral("microphone") ? QStringLiteral("popover_microphone_on") : QStringLiteral("popover_camera_on")),
                                      [](bool, bool) { return true; });
    controller->window()->orderOut();
    return windowWithContentOf(controller);
}

std::unique_ptr<QWidget> makeExclusionsTab(const QString &state)
{
    auto *tab = new UXMediaMonitorExclussionsViewController(UXPreferencesServices{});
    auto window = std::make_unique<UXBaseWindow>(QRectF(QPointF(0, 0), UXExclusionsPreferencesPageContentController::kSize),
                                                 UXWindowStyleMaskBorderless);
    window->setBackgroundColor(UX::velkaWindowBackgroundColor());
    window->setContentView(tab->view());
    QObject::connect(window.get(), &QObject::destroyed, [tab] { delete tab; });
    tab->reset();
    tab->cameraExclussionsModel().setContent({QStringLiteral("/opt/Video Recorder.app"), QStringLiteral("/usr/bin/cheese")});
    tab->microphoneExclussionsModel().setContent({QStringLiteral("/usr/bin/arecord")});
    tab->setLocked(state == QStringLiteral("locked"));
    return window;
}

} // namespace

UX_GALLERY_AREA(privacy)
{
    gallery.add({QStringLiteral("firewall-question"), QStringLiteral("UXFirewallQuestionWindowController"),
                 QSizeF(440, 196),
                 {QStringLiteral("administrator"), QStringLiteral("user"), QStringLiteral("unknown"), QStringLiteral("bidi-name"),
                  QStringLiteral("waiting-for-permission"), QStringLiteral("permission-refused")},
                 [](UXGalleryContext &context) { return makeFirewallQuestion(context.state); },
                 UX::velkaWindowBackgroundColor()});
    gallery.add({QStringLiteral("media-question"), QStringLiteral("UXMediaMonitorQuestionController"), QSizeF(420, 170),
                 {QStringLiteral("camera"), QStringLiteral("microphone"), QStringLiteral("bidi-name")},
                 [](UXGalleryContext &context) { return makeMediaQuestion(context.state); },
                 UX::velkaWindowBackgroundColor()});
    gallery.add({QStringLiteral("exclusions-tab"), QStringLiteral("UXMediaMonitorExclussionsViewController"),
                 UXExclusionsPreferencesPageContentController::kSize, {QStringLiteral("unlocked"), QStringLiteral("locked")},
                 [](UXGalleryContext &context) { return makeExclusionsTab(context.state); },
                 UX::velkaWindowBackgroundColor()});
}
