// The image catalogue and its right-to-left forms.
//
// Images are ours: SVG files under UX/<area>/images/, compiled in with Qt's
// resource system (any images/ folder of an area is picked up by the build)
// and named by their file name without the extension, as the screens name
// them. They are rendered at UX::imageRenderScale() device pixels per point
// (2 unless the screens need more), so they stay sharp on double-density
// screens and in the gallery. At the default scale the SVG images come
// rendered already: the build bakes them into raw pixels compiled in
// uncompressed (NSImage+UXBaked.h), which the catalogue wraps without
// copying; at another scale, or for an image not baked, the SVG is rendered
// when the image is first asked for.
//
//   QImage lock = UX::uiImageNamed("lock_locked");   // mirrored in right to left
#pragma once

#include <QImage>
#include <QString>

namespace UX {

// The named image, or a null image when there is none.
QImage imageNamed(const QString &name);
// imageNamed(), mirrored horizontally in a right-to-left layout.
QImage uiImageNamed(const QString &name);
QImage flippedByXIfDirectionIsRightToLeft(const QImage &image);
QImage flippedByXIfDirectionIsLeftToRight(const QImage &image);

double imageRenderScale();
// Sets the scale for images rendered from now on (cached ones are dropped).
void setImageRenderScale(double scale);

} // namespace UX
