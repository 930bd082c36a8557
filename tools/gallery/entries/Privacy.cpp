// The question windows (firewall: an administrator's and a user's question,
// an unknown program, a program whose name holds a right-to-left override,
// "Always" waiting for the permission and refused it; camera and
// microphone, a right-to-left name with controls in it, and "Allow
// Always" waiting for the permission and refused it; each waiting
// for a modal message or file chooser of the program, and each no longer
// asked by the daemon) and the camera and
// microphone exclusions tab. The privacy-protection page is in the
// popover's area.
#include "UX/shared/UXFirewallQuestionWindowController.h"
#include "UX/preferences/pages/UXMediaMonitorExclussionsViewController.h"
#include "UX/privacy/UXMediaMonitorQuestionController.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "schema/socket.pb.h"
#include "tools/gallery/UXGallery.h"

#include <QFileDialog>

namespace {

// A modal window of the program shown while the question is, so that the
// question waits for it: a message, or a file chooser. It goes with the picture.
QWidget *showModalWindow(const QString &state)
{
    QWidget *modal = nullptr;
    if (state == QStringLiteral("waiting-for-chooser")) {
        auto *chooser = new QFileDialog;
        chooser->setOption(QFileDialog::DontUseNativeDialog, true);
        chooser->setDirectory(UXGallery::scratchFilePath(QString()));
        modal = chooser;
    } else if (state == QStringLiteral("waiting-for-message")) {
        modal = new QWidget;
    } else {
        return nullptr;
    }
    modal->setWindowModality(Qt::ApplicationModal);
    modal->show();
    return modal;
}

// The picture's window takes the controller's content and owns the
// controller. A question that waits for a modal window keeps its window
// shown (hidden, it would wait no more) until the picture goes.
template <class T>
std::unique_ptr<QWidget> windowWithContentOf(T *controller, QWidget *modal)
{
    if (!modal)
        controller->window()->orderOut();
    const QRectF frame = controller->window()->frame();
    auto window = std::make_unique<UXBaseWindow>(QRectF(QPointF(0, 0), frame.size()), UXWindowStyleMaskBorderless);
    window->setBackgroundColor(UX::velkaWindowBackgroundColor());
    window->setContentView(controller->window()->contentView());
    QObject::connect(window.get(), &QObject::destroyed, [controller, modal] {
        delete controller;
        delete modal;
    });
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
    QWidget *modal = showModalWindow(state);
    controller->showQuestionForApplication(program, std::nullopt, destination, 2, [](bool, bool) { return true; });
    if (state == QStringLiteral("waiting-for-permission"))
        controller->setStatus(UX::localizedString("Waiting for permission…"), true);
    if (state == QStringLiteral("permission-refused"))
        controller->setStatus(UX::localizedString("The required permission was not given"), false);
    if (state == QStringLiteral("no-longer-asked"))
        controller->showNoLongerAsked({});
    return windowWithContentOf(controller, modal);
}

std::unique_ptr<QWidget> makeMediaQuestion(const QString &state)
{
    auto *controller = new UXMediaMonitorQuestionController;
    QWidget *modal = showModalWindow(state);
    // A Hebrew name ("video recorder 2") with an override and an isolate of its own.
    const QString name = state == QStringLiteral("bidi-name")
                             ? QStringLiteral(u"\u05DE\u05E7\u05DC\u05D9\u05D8 \u202E\u05D5\u05D9\u05D3\u05D0\u05D5 \u20662")
                             : QStringLiteral("Video Recorder");
    // An application's own icon, as the program is handed it: not mirrored.
    const bool microphone = state == QStringLiteral("microphone") || state == QStringLiteral("microphone-no-longer-asked");
    controller->showQuestionForDevice(microphone ? 1 : 2, name,
                                      UX::imageNamed(microphone ? QStringLiteral("popover_microphone_on") : QStringLiteral("popover_camera_on")),
                                      [](bool, bool) { return true; });
    if (state == QStringLiteral("waiting-for-permission"))
        controller->setStatus(UX::localizedString("Waiting for permission…"), true);
    if (state == QStringLiteral("permission-refused"))
        controller->setStatus(UX::localizedString("The required permission was not given"), false);
    if (state.endsWith(QStringLiteral("no-longer-asked")))
        controller->showNoLongerAsked({});
    return windowWithContentOf(controller, modal);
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
                 {QStringLiteral("administrator"), QStringLiteral("user"), QStringLiteral("unknown"),
                  QStringLiteral("bidi-name"), QStringLiteral("waiting-for-permission"), QStringLiteral("permission-refused"),
                  QStringLiteral("waiting-for-message"), QStringLiteral("waiting-for-chooser"),
                  QStringLiteral("no-longer-asked")},
                 [](UXGalleryContext &context) { return makeFirewallQuestion(context.state); },
                 UX::velkaWindowBackgroundColor()});
    gallery.add({QStringLiteral("media-question"), QStringLiteral("UXMediaMonitorQuestionController"), QSizeF(420, 170),
                 {QStringLiteral("camera"), QStringLiteral("microphone"), QStringLiteral("bidi-name"),
                  QStringLiteral("waiting-for-permission"), QStringLiteral("permission-refused"),
                  QStringLiteral("waiting-for-message"), QStringLiteral("waiting-for-chooser"),
                  QStringLiteral("no-longer-asked"), QStringLiteral("microphone-no-longer-asked")},
                 [](UXGalleryContext &context) { return makeMediaQuestion(context.state); },
                 UX::velkaWindowBackgroundColor()});
    gallery.add({QStringLiteral("exclusions-tab"), QStringLiteral("UXMediaMonitorExclussionsViewController"),
                 UXExclusionsPreferencesPageContentController::kSize, {QStringLiteral("unlocked"), QStringLiteral("locked")},
                 [](UXGalleryContext &context) { return makeExclusionsTab(context.state); },
                 UX::velkaWindowBackgroundColor()});
}
