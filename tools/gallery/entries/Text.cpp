// Labels: the plain label in its placements, the link label with its image
// and hover, and the attributed label with a link, hovered or not.
#include "UX/text/NSString+UX.h"
#include "UX/toolkit/UXAttributedLabel.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/UXLinkLabel.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSImage+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/text/UXLocalizedString.h"
#include "tools/gallery/UXGallery.h"

namespace {

// A link label that can be shown hovered.
class GalleryLinkLabel : public UXLinkLabel
{
public:
    using UXLinkLabel::UXLinkLabel;
    // Gives the hovered look without a real pointer: a made-up mouse-entered event goes to
    // mouseEntered() for each tracking area the label has. Call it once the frame is set, because
    // the areas belong to the label's geometry.
    void hover()
    {
        // Must come before the loop, which finds nothing to enter while no areas have been built.
        updateTrackingAreas();
        for (const auto &area : trackingAreas())
            mouseEntered(UXEvent().withTrackingArea(UXEventTypeMouseEntered, area));
    }
};

QString state(const UXGalleryContext &context)
{
    return context.state;
}

} // namespace

// The state names listed in an entry are compared as strings in its builder. A name with no branch
// of its own, such as "centred" or "normal", shows the label in its basic form, so a misspelt name
// would quietly give that picture too.
UX_GALLERY_AREA(text)
{
    gallery.add({QStringLiteral("label"), QStringLiteral("UXLabel"), QSizeF(220, 44),
                 {QStringLiteral("centred"), QStringLiteral("leading"), QStringLiteral("trailing"),
                  QStringLiteral("wrapped")},
                 [](UXGalleryContext &context) {
                     auto label = std::make_unique<UXLabel>();
                     label->setTitle(UX::localizedString("No threats detected"));
                     if (state(context) == QStringLiteral("leading")) {
                         label->setHcenterAlignment(false);
                     } else if (state(context) == QStringLiteral("trailing")) {
                         label->setHcenterAlignment(false);
                         // Trailing needs both calls: centring is switched off as for "leading",
                         // then the text is aligned right.
                         label->setAlignment(UXTextAlignmentRight);
                     } else if (state(context) == QStringLiteral("wrapped")) {
                         // Replaces the short title set above with a sentence meant to be too long
                         // for one line of the 220-point entry.
                         label->setTitle(UX::localizedString("Check the connection to the central protection server."));
                         label->setAlignment(UXTextAlignmentCenter);
                     }
                     return label;
                 },
                 UX::velkaWindowBackgroundColor()});
    gallery.add({QStringLiteral("link-label"), QStringLiteral("UXLinkLabel"), QSizeF(160, 24),
                 {QStringLiteral("normal"), QStringLiteral("hover"), QStringLiteral("no-image")},
                 [](UXGalleryContext &context) {
                     auto label = std::make_unique<GalleryLinkLabel>();
                     label->setTitle(UX::localizedString("Learn more"));
                     label->setColor(UX::velkaLinkColor());
                     if (state(context) != QStringLiteral("no-image"))
                         // The label mirrors it in right to left: hand it the image as drawn.
                         label->setLinkImage(UX::copyTintedWithColor(
                             UX::imageNamed(QStringLiteral("follow_link_freestanding")), UX::velkaLinkColor()));
                     // The frame matches the entry's 160 by 24 and is set before hover(), so the
                     // tracking areas are built for a label that already has its size.
                     label->setFrame(QRectF(0, 0, 160, 24));
                     if (state(context) == QStringLiteral("hover"))
                         label->hover();
                     return label;
                 },
                 UX::velkaWindowBackgroundColor()});
    gallery.add({QStringLiteral("attributed-label"), QStringLiteral("UXAttributedLabel"), QSizeF(260, 44),
                 {QStringLiteral("normal"), QStringLiteral("hover")},
                 [](UXGalleryContext &context) {
                     auto label = std::make_unique<UXAttributedLabel>();
                     label->setFrame(QRectF(0, 0, 260, 44));
                     // The {$LINK ...$} marks are turned into a link in the attributed string, so
                     // "Why?" is the part that can be hovered.
                     label->setTitle(UX::attributedStringWithPreprocessedURLs(QStringLiteral(
                         "Some files could not be checked. {$LINK URL='https://example.org/help'$}Why?{$LINK END$}")));
                     if (state(context) == QStringLiteral("hover")) {
                         // The link's middle, as the pointer would be.
                         UXAttributedLabelURLHolder::enumerateIn(
                             std::make_shared<UXAttributedString>(label->title()), label->titleRect(), false,
                             [&](const auto &holder, bool *stop) {
                                 // The enumeration runs over a copy of the title, so its holder
                                 // serves just to find the place. The label is then asked for its
                                 // own holder at that point, and that one becomes current. Setting
                                 // stop ends the search at the first link.
                                 label->setCurrentHolder(label->URLHolderFromPoint(holder->path().boundingRect().center()));
                                 *stop = true;
                             });
                     }
                     return label;
                 },
                 UX::velkaWindowBackgroundColor()});
}
