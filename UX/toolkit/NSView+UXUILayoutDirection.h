// Mirroring for right-to-left layouts: the values views mirror (text
// alignment, cell image position, table column autoresizing style), always
// or only in one direction. Rectangles and view trees are mirrored by UXView
// (invertLayoutRect*, invertLayout*).
//
//   QRectF icon = invertLayoutRectIfDirectionIsRightToLeft(iconRectLTR);   // in a UXView
//   UXTextAlignment a = UX::invertTextAlignmentIfDirectionIsRightToLeft(UXTextAlignmentLeft);
//   painter.drawText(r, UX::qtAlignment(a) | Qt::AlignVCenter, text);
#pragma once

#include <QString>
#include <Qt>

enum UXTextAlignment : int {
    UXTextAlignmentLeft = 0,
    UXTextAlignmentRight = 1,
    UXTextAlignmentCenter = 2,
    UXTextAlignmentJustified = 3,
    UXTextAlignmentNatural = 4,
};

enum UXCellImagePosition : int {
    UXNoImage = 0,
    UXImageOnly = 1,
    UXImageLeft = 2,
    UXImageRight = 3,
    UXImageBelow = 4,
    UXImageAbove = 5,
    UXImageOverlaps = 6,
    UXImageLeading = 7,
    UXImageTrailing = 8,
};

enum UXTableViewColumnAutoresizingStyle : int {
    UXTableViewNoColumnAutoresizing = 0,
    UXTableViewUniformColumnAutoresizingStyle = 1,
    UXTableViewSequentialColumnAutoresizingStyle = 2,
    UXTableViewReverseSequentialColumnAutoresizingStyle = 3,
    UXTableViewLastColumnOnlyAutoresizingStyle = 4,
    UXTableViewFirstColumnOnlyAutoresizingStyle = 5,
};

namespace UX {

// Left ↔ right; centre, justified and natural stay.
UXTextAlignment invertTextAlignment(UXTextAlignment alignment);
UXTextAlignment invertTextAlignmentIfDirectionIsLeftToRight(UXTextAlignment alignment);
UXTextAlignment invertTextAlignmentIfDirectionIsRightToLeft(UXTextAlignment alignment);
// Image left ↔ image right; the others stay.
UXCellImagePosition invertCellImagePosition(UXCellImagePosition position);
UXCellImagePosition invertCellImagePositionIfDirectionIsLeftToRight(UXCellImagePosition position);
UXCellImagePosition invertCellImagePositionIfDirectionIsRightToLeft(UXCellImagePosition position);
// Sequential ↔ reverse sequential, last column only ↔ first column only.
int invertColumnAutoresizingStyle(int style);
int invertColumnAutoresizingStyleIfDirectionIsLeftToRight(int style);
int invertColumnAutoresizingStyleIfDirectionIsRightToLeft(int style);

// The absolute Qt alignment of a text alignment. Left and right are
// absolute (the interface mirrors them itself); natural is the leading edge
// of the interface's direction.
Qt::Alignment qtAlignment(UXTextAlignment alignment);

// A text to lay out in a right-to-left item view: one that starts left to
// right (a path, a host, an English name) is kept left to right, so that
// "/usr/bin/tool" does not show as "usr/bin/tool/"; others are returned as
// they are.
QString leftToRightTextForRightToLeftView(const QString &text);

} // namespace UX
