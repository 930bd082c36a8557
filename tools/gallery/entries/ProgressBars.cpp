// The bar progress indicator: empty, under way and full, with its close button,
// with a title, and indeterminate with the band on its way.
#include "UX/buttons/UXButton.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSBitmapImageRep+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/buttons/UXProgressIndicator.h"
#include "UX/text/UXLocalizedString.h"
#include "platform/KRFakeScheduler.h"
#include "tools/gallery/UXGallery.h"

namespace {

// The owner gives the close button its images; the gallery draws a plain
// cross in a disc.
QImage closeImage(const QColor &disc)
{
    // The drawing below is in the 16 by 16 units of the size, not in pixels; the 2.0 is the
    // image's scale.
    QImage image = UX::newImage(QSizeF(16, 16), 2.0);
    UXBitmapContext context(image);
    QPainter &painter = context.painter();
    // The disc runs from 2 to 14, so its centre is at 8, 8 and its radius is 6. The cross runs
    // from 5.5 to 10.5 around the same centre, and its ends lie about 3.5 from it, well inside the
    // disc.
    UX::fillPath(painter, UX::bezierPathWithOvalRect(QRectF(2, 2, 12, 12)), disc);
    QPainterPath cross;
    cross.moveTo(5.5, 5.5);
    cross.lineTo(10.5, 10.5);
    // A second moveTo starts a new line, so the two diagonals are not joined.
    cross.moveTo(5.5, 10.5);
    cross.lineTo(10.5, 5.5);
    UX::strokePath(painter, cross, Qt::white, 1.5);
    return image;
}

// The state's name is read in two parts: its beginning gives the progress and the ending "close"
// adds the button. "indeterminate-close" therefore gets both.
std::unique_ptr<QWidget> makeBar(UXGalleryContext &context, const QSizeF &size, const QString &title)
{
    const QString &state = context.state;
    auto bar = std::make_unique<UXProgressIndicator>(QRectF(QPointF(0, 0), size));
    // The test is for a null text, not an empty one: QString() leaves the title alone, while ""
    // would be set.
    if (!title.isNull())
        bar->setTitle(title);
    // A name that begins with neither "zero" nor "full" gives 42, and so do the indeterminate
    // bars.
    bar->setDoubleValue(state.startsWith(QStringLiteral("zero"))   ? 0
                        : state.startsWith(QStringLiteral("full")) ? 100
                                                                   : 42);
    if (state.endsWith(QStringLiteral("close"))) {
        bar->closeButton()->setImage(closeImage(UX::colorWithDeviceU8_RGBA(164, 164, 164, 255)));
        bar->closeButton()->setAlternateImage(closeImage(UX::colorWithDeviceU8_RGBA(120, 120, 120, 255)));
        bar->closeButton()->setHidden(false);
    }
    if (state.startsWith(QStringLiteral("indeterminate"))) {
        bar->setIndeterminate(true);
        // The bar must be indeterminate before the clock moves, or there would be no band to carry
        // along. With 32 ticks in 1.6 seconds, a tick is 0.05 seconds.
        context.clock.advance(1.6); // 32 ticks: the band 30 % along the bar from its leading end
    }
    return bar;
}

} // namespace

UX_GALLERY_AREA(progressbars)
{
    gallery.add({QStringLiteral("bar"), QStringLiteral("UXProgressIndicator"), QSizeF(100, 22),
                 {QStringLiteral("zero"), QStringLiteral("progress"), QStringLiteral("full"), QStringLiteral("progress-close"),
                  QStringLiteral("indeterminate"), QStringLiteral("indeterminate-close")},
                 [](UXGalleryContext &context) { return makeBar(context, QSizeF(100, 22), QString()); },
                 UX::velkaPopoverControlColor()});
    // The title is looked up inside the function, so it is in the language in use when the picture
    // is made.
    gallery.add({QStringLiteral("bar-titled"), QStringLiteral("UXProgressIndicator with a title"), QSizeF(240, 22),
                 {QStringLiteral("progress"), QStringLiteral("progress-close"), QStringLiteral("indeterminate-close")},
                 [](UXGalleryContext &context) {
                     return makeBar(context, QSizeF(240, 22), UX::localizedString("Updating…"));
                 },
                 UX::velkaPopoverControlColor()});
}
