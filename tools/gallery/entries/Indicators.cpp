// Progress indicators (the scan ring, the circle indicator, the spinner)
// in each progress kind, and an alert shown as a sheet.
#include "UX/buttons/NSAlert+VLK.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXCircleProgressIndicator.h"
#include "UX/toolkit/UXScanProgressIndicator.h"
#include "UX/toolkit/UXSpinningIndicator.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/popover/UXPopoverScanPageController.h"
#include "platform/KRFakeScheduler.h"
#include "tools/gallery/UXGallery.h"

#include <QPainter>

namespace {

// A shown window holding the view, so that it is on screen and turns.
std::unique_ptr<UXBaseWindow> shownWindow(UXView *view, const QSizeF &size)
{
    // The window is made exactly as large as the view that callers pass in, so the view fills it
    // from the start.
    auto window = std::make_unique<UXBaseWindow>(QRectF(QPointF(0, 0), size), UXWindowStyleMaskBorderless);
    window->setBackgroundColor(UX::velkaWindowBackgroundColor());
    window->contentView()->addSubview(view);
    // With both width and height flexible, the view goes on filling the content view if the window
    // changes size.
    view->setAutoresizingMask(UXViewWidthSizable | UXViewHeightSizable);
    // Showing comes last, once the view is in place. Callers set progress and start animations
    // only after this function has returned, when the view is already on screen.
    window->show();
    return window;
}

} // namespace

UX_GALLERY_AREA(indicators)
{
    gallery.add({QStringLiteral("scan-ring"), QStringLiteral("UXScanProgressIndicator"), QSizeF(180, 180),
                 {QStringLiteral("zero"), QStringLiteral("progress"), QStringLiteral("complete"),
                  QStringLiteral("long-title"), QStringLiteral("spinning"), QStringLiteral("paused-battery"),
                  QStringLiteral("paused")},
                 [](UXGalleryContext &context) -> std::unique_ptr<QWidget> {
                     // The raw pointer stays in use after the view has been handed to the window,
                     // so the window must outlive the calls below. It does, being returned at the
                     // end.
                     auto *ring = new UXScanProgressIndicator(QRectF(0, 0, 180, 180));
                     auto window = shownWindow(ring, QSizeF(180, 180));
                     const QString &state = context.state;
                     // Only "zero" goes without a title. "long-title" formats 1204331 of 12405117,
                     // while the others format 1024 of 4096.
                     if (state != QStringLiteral("zero"))
                         // The scan page's count; long, it wraps.
                         ring->setTitle(state == QStringLiteral("long-title")
                                            ? UXPopoverScanProgressPageController::progressTitle(1204331, 12405117)
                                            : UXPopoverScanProgressPageController::progressTitle(1024, 4096));
                     // "progress", "long-title", "spinning" and both paused states share the value
                     // 0.42, so they differ only by title or animation.
                     ring->setProgress(state == QStringLiteral("zero")       ? 0
                                       : state == QStringLiteral("complete") ? 1
                                                                              : 0.42);
                     // Time moves only by these explicit steps, so each picture is taken at a
                     // fixed moment. This step precedes startAnimation() so that the turn begins
                     // with the arc already settled.
                     context.clock.advance(3.0); // the arc's move ends
                     // The prefix test takes in both "paused" and "paused-battery". They have to
                     // start and turn first, because pausing is meant to catch the ring part of
                     // the way round.
                     if (state == QStringLiteral("spinning") || state.startsWith(QStringLiteral("paused"))) {
                         ring->startAnimation();
                         context.clock.advance(1.8); // two thirds of a turn
                     }
                     // The flag is true only for "paused-battery", and it is the only difference
                     // between the two paused pictures.
                     if (state.startsWith(QStringLiteral("paused")))
                         ring->pauseAnimation(state == QStringLiteral("paused-battery"));
                     return window;
                 },
                 UX::velkaWindowBackgroundColor()});

    gallery.add({QStringLiteral("circle"), QStringLiteral("UXCircleProgressIndicator"), QSizeF(200, 200),
                 {QStringLiteral("progress"), QStringLiteral("titled"), QStringLiteral("spinning")},
                 [](UXGalleryContext &context) -> std::unique_ptr<QWidget> {
                     auto *ring = new UXCircleProgressIndicator(QRectF(0, 0, 200, 200));
                     auto window = shownWindow(ring, QSizeF(200, 200));
                     // The spinning state uses a short arc of 0.15 and the other two use 0.65.
                     ring->setProgress(context.state == QStringLiteral("spinning") ? 0.15 : 0.65);
                     // The test excludes only "progress", so "spinning" gets the title as well as
                     // "titled".
                     if (context.state != QStringLiteral("progress"))
                         ring->setTitle(UX::localizedString("Updating…"));
                     if (context.state == QStringLiteral("spinning"))
                         ring->startAnimation();
                     // One step serves all states here. The animation, if wanted, has been started
                     // before it, so the same three seconds cover both the change of progress and
                     // the turning.
                     context.clock.advance(3.0);
                     return window;
                 },
                 UX::velkaWindowBackgroundColor()});

    gallery.add({QStringLiteral("spinner"), QStringLiteral("UXSpinningIndicator"), QSizeF(100, 100),
                 {QStringLiteral("stopped"), QStringLiteral("growing"), QStringLiteral("shrinking"),
                  QStringLiteral("short")},
                 [](UXGalleryContext &context) -> std::unique_ptr<QWidget> {
                     // The spinner is returned as the top widget itself, without the shown window
                     // that the two rings get from shownWindow().
                     auto spinner = std::make_unique<UXSpinningIndicator>(QRectF(0, 0, 100, 100));
                     // "stopped" skips both the start and the clock step, so it shows the view as
                     // constructed.
                     if (context.state != QStringLiteral("stopped")) {
                         spinner->start();
                         // The values are seconds since start(), not steps that add up, because
                         // each picture has a spinner of its own: 0.7 for "growing", 1.6 for
                         // "shrinking" and 2.2 for "short".
                         context.clock.advance(context.state == QStringLiteral("growing")     ? 0.7
                                               : context.state == QStringLiteral("shrinking") ? 1.6
                                                                                              : 2.2);
                     }
                     return spinner;
                 },
                 UX::velkaWindowBackgroundColor()});

    gallery.add({QStringLiteral("alert"), QStringLiteral("UXAlert as a sheet"), QSizeF(480, 220),
                 {QStringLiteral("two-buttons"), QStringLiteral("three-buttons")},
                 [](UXGalleryContext &context) -> std::unique_ptr<QWidget> {
                     auto window = std::make_unique<UXBaseWindow>(QRectF(0, 0, 480, 220), UXWindowStyleMaskBorderless);
                     window->setBackgroundColor(UX::velkaWindowBackgroundColor());
                     // One flag picks the message, the first button, the third button and the
                     // detail text together, so the two variants cannot get mixed. With two
                     // buttons the third title is a default QString.
                     const bool three = context.state == QStringLiteral("three-buttons");
                     // The detail text is a plain literal and does not pass through
                     // localizedString(), so the percent sign in it is not taken for a placeholder
                     // there.
                     auto alert = UXAlert::stylizedAlertWithMessageText(
                         three ? UX::localizedString("Are you sure you want to delete the selected threats?") : UX::localizedString("Are you sure you want to restore the default settings?"),
                         three ? UX::localizedString("Delete") : UX::localizedString("Restore"), UX::localizedString("Cancel"),
                         three ? UX::localizedString("Move to quarantine") : QString(),
                         three ? QStringLiteral("The objects are removed from the disk; 100% of them cannot be "
                                                "restored afterwards.")
                               : QStringLiteral("Every setting goes back to the way it was installed."));
                     // The sheet holds the alert while the window lives.
                     alert->beginSheetForWindow(window.get(), nullptr);
                     return window;
                 },
                 UX::velkaWindowBackgroundColor()});
}
