// The custom window with its caption, toolbar, buttons and a sheet; the
// collapsible box and its triangle; the sheet view over a page.
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "UX/toolkit/NSView+UXTextDrawing.h"
#include "UX/toolkit/NSView+UXUILayoutDirection.h"
#include "UX/toolkit/UXDisclosureTriangle.h"
#include "UX/toolkit/UXExpandableBox.h"
#include "UX/toolkit/UXSheetView.h"
#include "UX/toolkit/UXWindow.h"
#include "UX/toolkit/UXWindowButtonGroup.h"
#include "UX/toolkit/UXWindowView.h"
#include "UX/text/UXLocalizedString.h"
#include "tools/gallery/UXGallery.h"

#include <QPainter>

#include <functional>

namespace {

// Runs a drawing function within a given frame. It keeps the view's default direction, with y
// growing upwards, and the drawings below depend on that: they count down from the height to start
// at the top.
class Painted : public UXView
{
public:
    using Draw = std::function<void(UXView &view, QPainter &painter)>;
    // An empty frame is fine where the receiving window or sheet sizes the view itself, provided
    // the drawing function takes its measures from the bounds.
    explicit Painted(const QRectF &frame, Draw draw) : UXView(frame), m_Draw(std::move(draw)) {}

protected:
    // Draws everything again whichever part is dirty. The function receives the view for its
    // current bounds and its mirroring.
    void drawRect(QPainter &painter, const QRectF &) override { m_Draw(*this, painter); }

private:
    Draw m_Draw;
};

// Works out the alignment on each call, so text follows the layout direction in force when it is
// painted.
Qt::Alignment leading()
{
    return UX::qtAlignment(UX::invertTextAlignmentIfDirectionIsRightToLeft(UXTextAlignmentLeft)) | Qt::AlignVCenter;
}

// Rows of a list as a page would show them.
void drawRows(UXView &view, QPainter &p, const QStringList &rows, double top)
{
    // The upper edge of the current row; each row lies below it and moves it down by 24. With a
    // top of 90, three rows take 66 to 90, 42 to 66 and 18 to 42.
    double y = top;
    for (const QString &row : rows) {
        const QRectF line(16, y - 24, view.bounds().width() - 32, 24);
        UX::drawString(p, row, view.invertLayoutRectIfDirectionIsRightToLeft(line), UX::velkaPopoverLabelFont(),
                       UX::velkaPreferencesControlTitleColor(), leading());
        // Drawn half a unit above the row's lower edge, so a line one unit wide fills whole
        // pixels: for y = 90 it lies at 65.5 and covers 65 to 66. Equal margins of 16 make
        // mirroring unnecessary.
        UXDrawLine(p, UX::velkaPopoverLineColor(), QPointF(16, y - 24.5), QPointF(view.bounds().width() - 16, y - 24.5));
        y -= 24;
    }
}

// Returns a window that the caller has to own. The state chooses the style flags first, since the
// constructor needs them, and adds the hover or the sheet once the three custom views are in
// place.
UXWindow *makeWindow(const QString &state)
{
    const bool noButtons = state == QStringLiteral("no-buttons");
    // The cast gives the single flag the same integer type as the combined flags, which both
    // branches of the conditional have to share.
    auto *window = new UXWindow(QRectF(0, 0, 420, 280),
                                noButtons ? unsigned(UXWindowStyleMaskTitled)
                                          : UXWindowStyleMaskTitled | UXWindowStyleMaskClosable |
                                                UXWindowStyleMaskMiniaturizable | UXWindowStyleMaskResizable);
    window->setCustomCaptionView(new Painted(QRectF(0, 0, 420, 38), [](UXView &view, QPainter &p) {
        UX::drawString(p, QStringLiteral("Threats"), view.bounds(), UX::velkaButtonTitleFont(),
                       UX::velkaPreferencesControlTitleColor(), Qt::AlignCenter);
    }));
    // The frame is left empty, and the rows start 12 below whatever height the view has when it is
    // painted.
    window->setCustomContentView(new Painted(QRectF(), [](UXView &view, QPainter &p) {
        drawRows(view, p,
                 {QStringLiteral("EICAR-Test-File  ·  Downloads/eicar.com"),
                  QStringLiteral("Trojan.Generic  ·  Documents/invoice.pdf.exe"),
                  QStringLiteral("Adware.Agent  ·  Applications/Helper"),
                  QStringLiteral("Riskware.Tool  ·  Desktop/keygen.zip")},
                 view.bounds().height() - 12);
    }));
    window->setCustomBottomToolbarView(new Painted(QRectF(0, 0, 420, 32), [](UXView &view, QPainter &p) {
        // Placed from the far edge, with 12 left over after the width of 100. At 420 wide it runs
        // from 308 to 408, mirrored from 12 to 112; 5 + 22 + 5 centres it in the height of 32.
        const QRectF button = view.invertLayoutRectIfDirectionIsRightToLeft(QRectF(view.bounds().width() - 112, 5, 100, 22));
        UX::fillPath(p, UX::bezierPathWithRoundedRect(button, 4), UX::velkaButtonBackgroundColor());
        UX::strokePath(p, UX::bezierPathWithRoundedRect(button.adjusted(0.5, 0.5, -0.5, -0.5), 4),
                       UX::velkaButtonBorderColor());
        UX::drawString(p, QStringLiteral("Quarantine"), button, UX::velkaButtonTitleFont(),
                       UX::velkaPreferencesControlTitleColor(), Qt::AlignCenter);
        // Takes the full height so that vertical centring lines the text up with the button. It
        // ends at 214, well clear of the button at 308.
        const QRectF count = view.invertLayoutRectIfDirectionIsRightToLeft(QRectF(14, 0, 200, view.bounds().height()));
        // The number is fixed text and has to match the four rows in the content view above.
        UX::drawString(p, QStringLiteral("4 threats"), count, UX::velkaPopoverLabelFont(),
                       UX::velkaPopoverTitleColor(), leading());
    }));
    // Sets the hover state directly, so the picture does not depend on where the real pointer is.
    if (state == QStringLiteral("hover"))
        window->windowView()->buttonGroup()->setMouseInside(true);
    if (state == QStringLiteral("sheet")) {
        auto *sheet = new UXBaseWindow(QRectF(0, 0, 260, 110), UXWindowStyleMaskBorderless);
        sheet->setParent(window, Qt::Window); // lives as long as the picture
        // The sheet's text and button are placed for its size of 260 × 110. Both end at 244, which
        // leaves a margin of 16.
        sheet->setContentView(new Painted(QRectF(), [](UXView &view, QPainter &p) {
            UXFillRect(p, UX::velkaSheetWindowBackgroundColor(), view.bounds());
            UXStrokeRect(p, UX::velkaPreferencesGroupBoxBorderColor(), view.bounds().adjusted(0.5, 0.5, -0.5, -0.5));
            const QRectF text = view.invertLayoutRectIfDirectionIsRightToLeft(QRectF(16, 50, 228, 44));
            // Word wrap lets the question, which may be longer in translation, break within the
            // height of 44.
            UX::drawString(p, UX::localizedString("Are you sure you want to delete the selected threats?"), text,
                           UX::velkaButtonTitleFont(), UX::velkaPreferencesControlTitleColor(), leading(),
                           Qt::TextWordWrap);
            const QRectF button = view.invertLayoutRectIfDirectionIsRightToLeft(QRectF(150, 12, 94, 24));
            UX::fillPath(p, UX::bezierPathWithRoundedRect(button, 4), UX::velkaGreenButtonBackgroundColor());
            UX::drawString(p, UX::localizedString("Delete"), button, UX::velkaButtonTitleFont(),
                           UX::velkaDefaultButtonTitleColor(), Qt::AlignCenter);
        }));
        window->beginSheet(sheet, nullptr);
    }
    return window;
}

} // namespace

UX_GALLERY_AREA(windows)
{
    gallery.add({QStringLiteral("custom-window"), QStringLiteral("UXWindow with caption, content and toolbar"),
                 QSizeF(420, 280),
                 {QStringLiteral("plain"), QStringLiteral("hover"), QStringLiteral("sheet"),
                  QStringLiteral("no-buttons")},
                 [](UXGalleryContext &context) -> std::unique_ptr<QWidget> {
                     // Takes over the raw pointer from makeWindow(), so the window is freed with
                     // the picture.
                     return std::unique_ptr<QWidget>(makeWindow(context.state));
                 }});

    gallery.add({QStringLiteral("expandable-box"), QStringLiteral("UXExpandableBox"), QSizeF(320, 130),
                 {QStringLiteral("expanded"), QStringLiteral("collapsed"), QStringLiteral("disabled")},
                 [](UXGalleryContext &context) -> std::unique_ptr<QWidget> {
                     auto box = std::make_unique<UXExpandableBox>(QRectF(0, 0, 320, 130));
                     box->setExpandButtonOffset(6);
                     box->setTitle(UX::localizedString("Threat scanning"));
                     // The content is 100 high in a box of 130, leaving 30 for the title line. Its
                     // rows start 10 below the top, at 90, and the third ends at 18, inside the
                     // rounded plate.
                     box->setView(new Painted(QRectF(0, 0, 320, 100), [](UXView &view, QPainter &p) {
                         UXFillRoundedRect(p, UX::velkaPreferencesGroupBoxFillColor(), view.bounds().adjusted(6, 4, -6, -4),
                                           4);
                         drawRows(view, p, {UX::localizedString("Cure"), UX::localizedString("Move to quarantine"),
                                            UX::localizedString("Delete")},
                                  view.bounds().height() - 10);
                     }));
                     // Applies to "disabled" as well as "collapsed", so the disabled box is shown
                     // closed. The title and view are set first, so the box collapses with its
                     // content already in place.
                     if (context.state != QStringLiteral("expanded"))
                         box->setExpanded(false);
                     box->setEnabled(context.state != QStringLiteral("disabled"));
                     // Comes last, when the button offset, title, view and expanded state are
                     // settled, so that the finished layout is what gets mirrored.
                     box->invertLayoutIfDirectionIsRightToLeft();
                     return box;
                 },
                 UX::velkaWindowBackgroundColor()});

    gallery.add({QStringLiteral("disclosure-triangle"), QStringLiteral("UXDisclosureTriangle"), QSizeF(13, 13),
                 {QStringLiteral("closed"), QStringLiteral("open"), QStringLiteral("disabled")},
                 [](UXGalleryContext &context) -> std::unique_ptr<QWidget> {
                     auto triangle = std::make_unique<UXDisclosureTriangle>(QRectF(0, 0, 13, 13));
                     // The state is 1 for open and 0 for closed; "disabled" also gets 0, so it
                     // shows a closed triangle.
                     triangle->setState(context.state == QStringLiteral("open") ? 1 : 0);
                     triangle->setEnabled(context.state != QStringLiteral("disabled"));
                     return triangle;
                 },
                 UX::velkaWindowBackgroundColor()});

    gallery.add({QStringLiteral("sheet-view"), QStringLiteral("UXSheetView over a page"), QSizeF(300, 200),
                 {QStringLiteral("normal"), QStringLiteral("sharp")},
                 [](UXGalleryContext &context) -> std::unique_ptr<QWidget> {
                     auto page = std::make_unique<Painted>(QRectF(0, 0, 300, 200), [](UXView &view, QPainter &p) {
                         UXFillRect(p, UX::velkaPopoverWindowBackgroundColor(), view.bounds());
                         for (int i = 0; i < 3; ++i) {
                             // Tiles of 80 stand 94 apart, at 16, 110 and 204, so the last ends at
                             // 284 and both side margins are 16. They mirror as whole rectangles,
                             // while the centred text needs no change.
                             const QRectF tile = view.invertLayoutRectIfDirectionIsRightToLeft(
                                 QRectF(16 + i * 94, 100, 80, 80));
                             UXFillRoundedRect(p, UX::velkaPopoverControlColor(), tile, 8);
                             UX::drawString(p, QStringLiteral("Scan"), tile, UX::velkaPopoverButtonTitleFont(),
                                            UX::velkaPopoverButtonTitleColor(), Qt::AlignCenter);
                         }
                     });
                     // Covers the lower 120 of the page, while the tiles begin at 100. The overlap
                     // of 20 puts tile edges beneath the sheet, where the difference between the
                     // two states can be seen.
                     auto *sheet = new UXSheetView(QRectF(0, 0, 300, 120));
                     // A radius of zero turns the blur off; "normal" keeps the sheet view's own
                     // default.
                     if (context.state == QStringLiteral("sharp"))
                         sheet->setBlurRadius(0);
                     // The text and field are painted in a subview the size of the sheet, separate
                     // from the sheet's background. The text takes 60 to 100 and the field 20 to
                     // 46, which places the field underneath.
                     sheet->addSubview(new Painted(QRectF(0, 0, 300, 120), [](UXView &view, QPainter &p) {
                         const QRectF text = view.invertLayoutRectIfDirectionIsRightToLeft(QRectF(20, 60, 260, 40));
                         UX::drawString(p, UX::localizedString("Password:"), text,
                                        UX::velkaPopoverHeaderFont(), UX::velkaDefaultButtonTitleColor(), leading());
                         UXFillRoundedRect(p, UX::velkaPopoverControlColor(),
                                           view.invertLayoutRectIfDirectionIsRightToLeft(QRectF(20, 20, 180, 26)), 4);
                     }));
                     // Once added, the sheet belongs to the page's view tree, and the returned
                     // pointer to the page is the only one the gallery needs.
                     page->addSubview(sheet);
                     return page;
                 }});
}
