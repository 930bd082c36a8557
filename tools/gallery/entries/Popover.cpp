// The status item's images, the popover's buttons, the switcher with its
// badge, and the popover itself before and around its pages.
#include "tools/gallery/entries/PopoverGallery.h"

#include "UX/buttons/UXPopoverButton.h"
#include "UX/buttons/UXPopoverLittleButton.h"
#include "UX/popover/UXDashboardNotificationsSwitcher.h"
#include "UX/application/UXAgentInstaller.h"
#include "UX/popover/UXDeployWindowController.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverIconController.h"
#include "UX/popover/UXPopoverLayout.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSImage+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/UXSheetView.h"
#include "UX/toolkit/UXView.h"
#include "platform/KRFakeScheduler.h"
#include "tools/gallery/UXGallery.h"
#include "UX/toolkit/UXBaseWindow.h"

#include <QPainter>

#include <cerrno>

namespace {

// The status item's images in a row, on a light or a dark panel.
class StatusImages : public UXView
{
public:
    // The frame repeats the 260 by 26 size that the "status-images" entry is added with, so a
    // change to one needs the same change to the other.
    explicit StatusImages(bool dark) : UXView(QRectF(0, 0, 260, 26)), m_Dark(dark) {}

protected:
    void drawRect(QPainter &painter, const QRectF &) override
    {
        painter.fillRect(bounds(), m_Dark ? QColor(40, 40, 40) : QColor(236, 236, 236));
        // The images stand out against the panel: the white set is drawn on the dark one and the
        // black set on the light one. The same word starts the names of the still images and the
        // prefix of the animation frames, so one choice keeps the whole row in one colour.
        const QString set = m_Dark ? QStringLiteral("white") : QStringLiteral("black");
        QList<QImage> images{UX::imageNamed(set + QStringLiteral("_on")), UX::imageNamed(set + QStringLiteral("_off"))};
        // The frames follow the two still images in the order the loader returns them, and their
        // number is not fixed here.
        images += UXPopoverIconController::loadAnimationWithPrefix(set + QStringLiteral("_frame"));
        double x = 4;
        // Each image takes 20 points and a gap of 5. The image at index n starts at 4 + 25n, so
        // the tenth covers 229 to 249 and an eleventh would run from 254 to 274, past the panel's
        // right edge at 260. More frames than that need a wider panel.
        for (const QImage &image : images) {
            UX::drawInRect(painter, image, QRectF(x, 3, 20, 20), 1.0);
            x += 25;
        }
    }

private:
    bool m_Dark;
};

QImage icon(const QString &name)
{
    return UX::uiImageNamed(name);
}

// The deployment window at a step of the start-up road; the picture's
// window takes the controller's content and keeps the controller.
std::unique_ptr<QWidget> makeDeployWindow(const QString &state)
{
    // Fields that no branch below touches keep their defaults. For "checking" no branch matches,
    // so that picture shows the defaults with the program's own version. A misspelled state name
    // raises no error: it gets the older agent's version and the default step.
    UXDeployProgress progress;
    progress.bundleVersion = KRVelkaVersion::create(QStringLiteral("9.0.0.202601011"));
    // The agent is missing, or has a version, or neither is told: "checking" and "agent-silent"
    // are left out of both branches. The test on "writable" takes in "helper-writable" and
    // "folder-writable-long-path" alike, and would take in any new state with that word in its
    // name.
    if (state == QStringLiteral("missing") || state == QStringLiteral("cancelled") ||
        state == QStringLiteral("no-installer") || state.contains(QStringLiteral("writable"))) {
        progress.agentMissing = true;
    } else if (state != QStringLiteral("checking") && state != QStringLiteral("agent-silent")) {
        // This is older than the bundle's 9.0.0, and it is the version shown for each state not
        // excluded above, "ready" and "daemon-silent" among them.
        progress.agentVersion = QStringLiteral("8.2.1.202404021");
    }
    // Both states are at the first installing attempt. What tells them apart was set above:
    // "missing" has agentMissing, "outdated" has the 8.2.1 version.
    if (state == QStringLiteral("missing") || state == QStringLiteral("outdated")) {
        progress.state = UXDeployToolState::Installing;
        progress.attempt = 1;
        progress.attempts = UXDeployToolPro::kInstallAttempts;
    } else if (state == QStringLiteral("deploying")) {
        // The run is pictured at its twelfth attempt, while the total comes from the tool's own
        // constant, so a new limit reaches the picture without a change here.
        progress.state = UXDeployToolState::Deploying;
        progress.attempt = 12;
        progress.attempts = UXDeployToolPro::kDeployAttempts;
    } else if (state == QStringLiteral("ready")) {
        progress.state = UXDeployToolState::Done;
    } else if (state == QStringLiteral("failed")) {
        // Here the missing helper is the error that ended the run, with the older agent still
        // installed. "no-installer" builds the same failure but stores it in installerUnavailable
        // and leaves the step alone, so the two states show one cause by two different routes.
        progress.state = UXDeployToolState::Failed;
        progress.error = UXInstallMissingPart(UXInstallFailure::HelperMissing,
                                              QStringLiteral("/usr/libexec/velka/velka-install-agent"));
    } else if (state == QStringLiteral("outdated-failed")) {
        // The older agent's update: the helper did not end in time.
        progress.state = UXDeployToolState::Failed;
        // Reading the version through the star is valid because "outdated-failed" went through the
        // branch that sets it. If this state were moved to the missing-agent list, the value would
        // be empty here and the read undefined. The error number is shifted by KRErrorPOSIXBase,
        // and the kind of failure and the agent's version travel in the error's details.
        progress.error = KRError::posix(KRErrorPOSIXBase + ETIMEDOUT, {{UXInstallFailureKey, int(UXInstallFailure::TimedOut)},
                                                      {UXInstallAgentVersionKey, *progress.agentVersion}});
    } else if (state == QStringLiteral("cancelled")) {
        // A cancelled dialog ends the run in the same Failed step as the other failures; the error
        // alone carries the difference, together with the missing agent set above.
        progress.state = UXDeployToolState::Failed;
        progress.error = UXInstallRefusal(true);
    } else if (state == QStringLiteral("no-installer")) {
        progress.says = UXDeployState::AgentMissing;
        progress.installerUnavailable = UXInstallMissingPart(UXInstallFailure::HelperMissing,
                                                             QStringLiteral("/usr/libexec/velka/velka-install-agent"));
    } else if (state == QStringLiteral("helper-writable")) {
        // The step stays at its default here: the window is told what to say and why the installer
        // can't be used, and no run has started or failed.
        progress.says = UXDeployState::AgentMissing;
        progress.installerUnavailable = UXInstallUntrustedHelper(
            QStringLiteral("/usr/local/libexec/velka/velka-install-agent"), UXInstallUntrusted::Writable);
    } else if (state == QStringLiteral("folder-writable-long-path")) {
        // Unlike "helper-writable", the fault lies in a folder above the helper, so that folder is
        // passed as a third argument. It is the leading part of the helper's own path, which is
        // how the same long text comes to be named twice.
        progress.says = UXDeployState::AgentMissing;
        progress.installerUnavailable = UXInstallUntrustedHelper(
            QStringLiteral("/opt/velka-endpoint-suite/release-2026.1/x86_64-linux-gnu/libexec/velka/velka-install-agent"),
            UXInstallUntrusted::FolderWritable, QStringLiteral("/opt/velka-endpoint-suite/release-2026.1"));
    } else if (state == QStringLiteral("agent-silent")) {
        // With neither a version nor a missing agent set, this line is the one difference from
        // "checking".
        progress.says = UXDeployState::AgentNotAnswering;
    } else if (state == QStringLiteral("daemon-silent")) {
        // This is the one state that sets both a step and a message: the agent is there with its
        // version, the core has been asked for, and the answer does not come.
        progress.state = UXDeployToolState::RequestingCore;
        progress.says = UXDeployState::ConfigDNotAnswering;
    }
    auto controller = UXDeployWindowController::create();
    // The progress goes in before the window is shown and measured, so the frame read below is the
    // one for this state's text. The tall entry depends on that, because its size is taken from
    // the result.
    controller->setProgress(progress);
    controller->showWindow();
    // The controller's own window is put away again at once; its content is all that the picture
    // needs.
    controller->window()->orderOut();
    const QRectF frame = controller->window()->frame();
    // Only the size is carried over. The position is reset to the origin and the borderless style
    // adds no title bar, so the content fills the picture exactly.
    auto window = std::make_unique<UXBaseWindow>(QRectF(QPointF(0, 0), frame.size()), UXWindowStyleMaskBorderless);
    window->setContentView(controller->window()->contentView());
    // The slot does nothing when it runs; its capture is what counts. Qt keeps the lambda, and
    // with it a share of the controller, for as long as the connection exists, and the connection
    // ends with the window. Without it the controller would be released on return while its
    // content is still on show.
    QObject::connect(window.get(), &QObject::destroyed, [controller] {});
    return window;
}

} // namespace

// Each entry gives a name, a title, a size, its states and a maker, some also a background colour.
// The makers compare context.state with the same strings as in the list, so a state must be
// spelled alike in both places; one that matches no comparison is drawn in the plain look.
UX_GALLERY_AREA(popover)
{
    gallery.add({QStringLiteral("status-images"), QStringLiteral("UXPopoverIconController images"), QSizeF(260, 26),
                 {QStringLiteral("light"), QStringLiteral("dark")}, [](UXGalleryContext &context) {
                     return std::make_unique<StatusImages>(context.state == QStringLiteral("dark"));
                 }});

    gallery.add({QStringLiteral("popover-button"), QStringLiteral("UXPopoverButton"), QSizeF(340, 60),
                 {QStringLiteral("normal"), QStringLiteral("additional-title"), QStringLiteral("sub-control"),
                  QStringLiteral("pressed"), QStringLiteral("turning"), QStringLiteral("disabled")},
                 [](UXGalleryContext &context) {
                     auto button = std::make_unique<UXPopoverButton>(QRectF(0, 0, 340, 60));
                     button->setTitle(UX::localizedString("Update"));
                     button->setImage(icon(QStringLiteral("no_threat")));
                     const QString &state = context.state;
                     if (state == QStringLiteral("additional-title"))
                         button->setAdditionalTitle(QStringLiteral("Today, 09:41"));
                     // The control is a bare view of 40 by 22, and mask 0 keeps it from being
                     // resized with the button. An additional title is set as well, to show how
                     // the button treats the text when both are present.
                     if (state == QStringLiteral("sub-control")) {
                         auto *control = new UXView(QRectF(0, 0, 40, 22));
                         control->setAutoresizingMask(0);
                         button->setSubControl(control);
                         button->setAdditionalTitle(QStringLiteral("hidden behind the control"));
                     }
                     if (state == QStringLiteral("pressed"))
                         button->setHighlighted(true);
                     if (state == QStringLiteral("turning")) {
                         // The animation has to start before the clock moves, or no time would
                         // pass for it. The clock goes four intervals on and a millisecond more,
                         // so the fourth tick is past due and does not hang on rounding.
                         button->startAnimation();
                         context.clock.advance(4 * UXPopoverButton::kAnimationInterval + 0.001);
                     }
                     // This runs for each state, not just the last one, and switches the button
                     // off for "disabled" alone.
                     button->setEnabled(state != QStringLiteral("disabled"));
                     return button;
                 },
                 UX::velkaPopoverControlColor()});

    gallery.add({QStringLiteral("popover-little-button"), QStringLiteral("UXPopoverLittleButton"), QSizeF(80, 40),
                 {QStringLiteral("normal"), QStringLiteral("pressed"), QStringLiteral("disabled")},
                 [](UXGalleryContext &context) {
                     // The two buttons cover 5 to 35 and 45 to 75 of the 80 points, which leaves 5
                     // at each side and 10 between them.
                     auto view = std::make_unique<UXView>(QRectF(0, 0, 80, 40));
                     auto *gear = new UXPopoverLittleButton(QRectF(5, 5, 30, 30));
                     gear->setImage(icon(QStringLiteral("ic_gear")));
                     auto *news = new UXPopoverLittleButton(QRectF(45, 5, 30, 30));
                     news->setImage(icon(QStringLiteral("ic_sentra")));
                     // Both buttons get the same look, so one picture per state covers the pair.
                     for (UXPopoverLittleButton *button : {gear, news}) {
                         button->setHighlighted(context.state == QStringLiteral("pressed"));
                         button->setEnabled(context.state != QStringLiteral("disabled"));
                         view->addSubview(button);
                     }
                     return view;
                 },
                 UX::velkaPopoverWindowBackgroundColor()});

    gallery.add({QStringLiteral("switcher"), QStringLiteral("UXDashboardNotificationsSwitcher"), QSizeF(340, 44),
                 {QStringLiteral("no-badge"), QStringLiteral("3-dashboard"), QStringLiteral("12-notifications"),
                  QStringLiteral("truncated")},
                 [](UXGalleryContext &context) {
                     auto switcher = std::make_unique<UXDashboardNotificationsSwitcher>(QRectF(0, 0, 340, 44));
                     const QString &state = context.state;
                     // Just "12-notifications" opens the notifications side. The other badges are
                     // thus seen while the dashboard is selected.
                     switcher->selectItemWithTag(state == QStringLiteral("12-notifications")
                                                     ? UXDashboardNotificationsSwitcher::kNotificationsTag
                                                     : UXDashboardNotificationsSwitcher::kDashboardTag);
                     // "no-badge" matches nothing here and keeps the switcher's initial count. The
                     // last count has twelve digits, beyond what 32 bits hold, to make a text that
                     // the badge must cut short.
                     if (state == QStringLiteral("3-dashboard"))
                         switcher->setNotificationsCount(3);
                     else if (state == QStringLiteral("12-notifications"))
                         switcher->setNotificationsCount(12);
                     else if (state == QStringLiteral("truncated"))
                         switcher->setNotificationsCount(123456789012ull);
                     return switcher;
                 },
                 UX::velkaPopoverControlColor()});

    // The deployment window, opened from the deploy page, at each step of
    // the start-up road (the agent missing, older than the program, being
    // installed, missing with no installer to install it or with one that
    // others may write, or the agent or
    // the daemon not answering) and at its ends (ready, the installer not
    // found, the administrator's dialog cancelled).
    gallery.add({QStringLiteral("deploy-window"), QStringLiteral("UXDeployWindowController"),
                 QSizeF(UXDeployWindowController::kWidth, UXDeployWindowController::kHeight),
                 {QStringLiteral("checking"), QStringLiteral("missing"), QStringLiteral("outdated"),
                  QStringLiteral("deploying"), QStringLiteral("ready"), QStringLiteral("failed"),
                  QStringLiteral("outdated-failed"), QStringLiteral("cancelled"), QStringLiteral("no-installer"), QStringLiteral("helper-writable"),
                  QStringLiteral("agent-silent"), QStringLiteral("daemon-silent")},
                 [](UXGalleryContext &context) {
                     auto window = makeDeployWindow(context.state);
                     // The clock moves after the window is made, since the spinner has to be
                     // running before time can turn it.
                     context.clock.advance(1.2); // the spinner's arc under way
                     return window;
                 }});

    // The same window grown for a text longer than its room: a long path
    // named twice (its size measured in the language in force).
    const QString longPath = QStringLiteral("folder-writable-long-path");
    // This window is built while the entries are being registered, just to learn its size, and
    // goes with its controller when the function ends. The maker below builds another one for the
    // picture. The language must therefore be in force before this area is registered, or the size
    // would belong to another text.
    const std::unique_ptr<QWidget> tall = makeDeployWindow(longPath);
    gallery.add({QStringLiteral("deploy-window-tall"), QStringLiteral("UXDeployWindowController"),
                 QSizeF(tall->size()), {longPath}, [](UXGalleryContext &context) {
                     auto window = makeDeployWindow(context.state);
                     context.clock.advance(1.2);
                     return window;
                 }});

    // The whole popover: before the core (deploy page), with a core (main
    // page, threats counted, or not while the file checker is away), on the
    // spinner page, and with a sheet. Its
    // pages are pictured in the areas popover_dashboard and popover_scan.
    gallery.add({QStringLiteral("popover"), QStringLiteral("UXPopoverControllerPro"), UXPopoverLayout::popoverSize(),
                 {QStringLiteral("deploy"), QStringLiteral("main"), QStringLiteral("spinner"),
                  QStringLiteral("sheet"), QStringLiteral("threats-unknown")},
                 [](UXGalleryContext &context) {
                     const QString &state = context.state;
                     // A null core makes makePopover skip its whole setup, which leaves the deploy
                     // page without counts. Each other state gets a new core, so nothing an entry
                     // sets on one carries into the next picture.
                     auto holder = PopoverGallery::makePopover(
                         state == QStringLiteral("deploy") ? nullptr : PopoverGallery::Core::make());
                     // The reference stays valid after the return, because returning the holder
                     // moves the pointer and not the object it points to.
                     UXPopoverControllerPro &popover = holder->controller();
                     // This replaces the count of 2 that makePopover has set. An empty value means
                     // that the number is not known, which is different from zero.
                     if (state == QStringLiteral("threats-unknown"))
                         popover.footerController()->setThreatCount(std::nullopt); // the file checker away
                     if (state == QStringLiteral("spinner"))
                         popover.showSpinnerWithTitle(UX::localizedString("Waiting for the configuration service…"));
                     if (state == QStringLiteral("sheet")) {
                         // The sheet is stored in the holder, whose destructor deletes it. The
                         // handler passed along ignores the result, as nobody ends the sheet here.
                         holder->sheet = new UXSheetView(QRectF(0, 0, 10, 10));
                         popover.beginSheet(holder->sheet, [](long) {});
                     }
                     context.clock.advance(1); // the page slide ends
                     return holder;
                 }});
}
