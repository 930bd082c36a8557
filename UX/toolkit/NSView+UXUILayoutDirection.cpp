/*
 * Mirrors left and right in alignments, image positions and column resizing styles, and turns the
 * toolkit's alignment into Qt's. The plain invert functions swap whatever the direction; the
 * conditional ones ask for the interface direction on every call and return their argument
 * unchanged when it doesn't match. Nothing is stored, and each swap undoes itself, so mirroring a
 * value twice gives back the original.
 */
#include "UX/toolkit/NSView+UXUILayoutDirection.h"

#include "UX/toolkit/NSObject+UXUILayoutDirection.h"

namespace UX {

UXTextAlignment invertTextAlignment(UXTextAlignment alignment)
{
    switch (alignment) {
    case UXTextAlignmentLeft:
        return UXTextAlignmentRight;
    case UXTextAlignmentRight:
        return UXTextAlignmentLeft;
    // Natural passes through because qtAlignment picks its side from the direction; centre and
    // justified have no side to swap.
    default:
        return alignment;
    }
}

UXTextAlignment invertTextAlignmentIfDirectionIsLeftToRight(UXTextAlignment alignment)
{
    return uiLayoutDirectionLeftToRight() ? invertTextAlignment(alignment) : alignment;
}

UXTextAlignment invertTextAlignmentIfDirectionIsRightToLeft(UXTextAlignment alignment)
{
    return uiLayoutDirectionRightToLeft() ? invertTextAlignment(alignment) : alignment;
}

UXCellImagePosition invertCellImagePosition(UXCellImagePosition position)
{
    switch (position) {
    case UXImageLeft:
        return UXImageRight;
    case UXImageRight:
        return UXImageLeft;
    default:
        return position;
    }
}

UXCellImagePosition invertCellImagePositionIfDirectionIsLeftToRight(UXCellImagePosition position)
{
    return uiLayoutDirectionLeftToRight() ? invertCellImagePosition(position) : position;
}

UXCellImagePosition invertCellImagePositionIfDirectionIsRightToLeft(UXCellImagePosition position)
{
    return uiLayoutDirectionRightToLeft() ? invertCellImagePosition(position) : position;
}

int invertColumnAutoresizingStyle(int style)
{
    switch (style) {
    case UXTableViewSequentialColumnAutoresizingStyle:
        return UXTableViewReverseSequentialColumnAutoresizingStyle;
    case UXTableViewReverseSequentialColumnAutoresizingStyle:
        return UXTableViewSequentialColumnAutoresizingStyle;
    case UXTableViewLastColumnOnlyAutoresizingStyle:
        return UXTableViewFirstColumnOnlyAutoresizingStyle;
    case UXTableViewFirstColumnOnlyAutoresizingStyle:
        return UXTableViewLastColumnOnlyAutoresizingStyle;
    // An int that is none of the four styles above comes back as it is.
    default:
        return style;
    }
}

int invertColumnAutoresizingStyleIfDirectionIsLeftToRight(int style)
{
    return uiLayoutDirectionLeftToRight() ? invertColumnAutoresizingStyle(style) : style;
}

int invertColumnAutoresizingStyleIfDirectionIsRightToLeft(int style)
{
    return uiLayoutDirectionRightToLeft() ? invertColumnAutoresizingStyle(style) : style;
}

Qt::Alignment qtAlignment(UXTextAlignment alignment)
{
    switch (alignment) {
    case UXTextAlignmentRight:
        return Qt::AlignRight | Qt::AlignAbsolute;
    case UXTextAlignmentCenter:
        return Qt::AlignHCenter;
    case UXTextAlignmentJustified:
        return Qt::AlignJustify;
    case UXTextAlignmentNatural:
        // In a right-to-left interface natural becomes right; AlignAbsolute keeps Qt from
        // mirroring that back to left.
        return (uiLayoutDirectionRightToLeft() ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
    default:
        return Qt::AlignLeft | Qt::AlignAbsolute;
    }
}

QString leftToRightTextForRightToLeftView(const QString &text)
{
    // Empty text stays empty instead of becoming two invisible marks.
    if (text.isEmpty() || text.isRightToLeft())
        return text;
    // Left-to-right marks at both ends hold the text's leading and trailing
    // neutrals ("/", ".") to its own direction.
    constexpr QChar mark(0x200E);
    // In a right-to-left line "/usr" would show as "usr/"; between the marks the slash stays in
    // front. The string grows from 4 to 6 characters, so the result suits display, not comparison.
    return mark + text + mark;
}

} // namespace UX
