/*
 * Mirrors an image horizontally when the interface's current layout direction matches the one
 * tested, and otherwise returns the same image unchanged.
 */
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"

#include "UX/toolkit/NSImage+UX.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"

namespace UX {

QImage flippedByXIfDirectionIsRightToLeft(const QImage &image)
{
    return uiLayoutDirectionRightToLeft() ? flippedByX(image) : image;
}

QImage flippedByXIfDirectionIsLeftToRight(const QImage &image)
{
    return uiLayoutDirectionLeftToRight() ? flippedByX(image) : image;
}

} // namespace UX
