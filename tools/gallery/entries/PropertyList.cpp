// The property list with its accessory views, and controls laid out by the
// grid in a row and in a column.
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSImage+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/UXGrid.h"
#include "UX/toolkit/UXImage.h"
#include "UX/toolkit/UXPropertyListView.h"
#include "UX/text/UXLocalizedString.h"
#include "tools/gallery/UXGallery.h"

// Two entries show how views share out a given space: a property list whose long value must give
// way when the list is narrow, and three labels that UXGrid places in a row or a column. Each
// function builds its view afresh from the state's name and returns it. The order of calls matters
// in both: rows are added from the last to the first, and labels are sized before they are laid
// out.
UX_GALLERY_AREA(properties)
{
    gallery.add({QStringLiteral("property-list"), QStringLiteral("UXPropertyListView"), QSizeF(260, 80),
                 {QStringLiteral("normal"), QStringLiteral("narrow")},
                 [](UXGalleryContext &context) {
                     // Only the list gets narrower; the entry keeps its width of 260, so the
                     // narrow list leaves 110 free.
                     const double width = context.state == QStringLiteral("narrow") ? 150 : 260;
                     auto list = std::make_unique<UXPropertyListView>(QRectF(0, 0, width, 80));
                     list->setColor(UX::velkaPopoverInformationLabelColor());
                     // Added from the bottom up.
                     list->addPropertyWithValue(QStringLiteral("2"), UX::localizedString("Neutralized:"));
                     // This small image is the accessory of one row only. The rows without a third
                     // argument show how the values line up beside it.
                     auto *info = new UXImage(QRectF(0, 0, 12, 12));
                     info->setImage(UX::imageNamed(QStringLiteral("follow_link_freestanding")));
                     list->addPropertyWithValue(QStringLiteral("3"), UX::localizedString("Threats detected:"), info);
                     // Read from the top, the finished list is: objects scanned, skipped, threats
                     // detected, neutralized.
                     list->addPropertyWithValue(QStringLiteral("17"), UX::localizedString("Skipped:"));
                     // Narrow, the long value gives way with "…".
                     list->addPropertyWithValue(context.state == QStringLiteral("narrow")
                                                    ? QStringLiteral("1 204 331 objects in 5 folders")
                                                    : QStringLiteral("1 204 331"),
                                                UX::localizedString("Objects scanned:"));
                     return list;
                 },
                 UX::velkaWindowBackgroundColor()});
    gallery.add({QStringLiteral("grid-controls"), QStringLiteral("UXGrid(Controls)"), QSizeF(260, 110),
                 {QStringLiteral("row"), QStringLiteral("column")},
                 [](UXGalleryContext &context) {
                     auto view = std::make_unique<UXView>(QRectF(0, 0, 260, 110));
                     // The grid takes a list of UXControl pointers, so the labels are gathered
                     // here as well as added to the view.
                     QList<UXControl *> labels;
                     for (const char *title : {"Pause", "Resume scanning", "Stop"}) {
                         // The width of 10 is only a start, as sizeToFit() replaces it. The 45
                         // puts a label 20 high in the middle of the height of 110: (110 - 20) /
                         // 2.
                         auto *label = new UXLabel(QRectF(0, 45, 10, 20));
                         label->setTitle(QString::fromUtf8(title));
                         label->setColor(UX::velkaPopoverTitleColor());
                         // This must come after the title and before the grid, which places the
                         // labels by their real widths.
                         label->sizeToFit();
                         view->addSubview(label);
                         labels.append(label);
                     }
                     // Both layouts work on the same labels and within the view's bounds, so the
                     // two pictures differ only in the grid's call.
                     if (context.state == QStringLiteral("row"))
                         UXGrid::halignControls(labels, view->bounds(), 16);
                     else
                         UXGrid::rearrangeControls(labels, view->bounds());
                     return view;
                 },
                 UX::velkaWindowBackgroundColor()});
}
