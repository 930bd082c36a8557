// UXButtonLayoutManager: the geometry of a drawn button, a pure function of
// its bounds and content: the size it wants, where bezel, image and title go,
// and the outlines of the bezel fill, the border and the focus ring.
//
//   auto layout = UXButtonLayoutManager::defaultButtonLayoutManager();
//   QRectF bezel = layout->bezelRectForRect(bounds);            // (2, 4, 96, 22) in 100 × 30
//   QRectF image = layout->imageRectForBezelRect(bezel, title, icon);
//   QPainterPath fill = layout->bezelPathForBezelRect(bezel);
//
// The base manager lays out a free-standing rounded button; the three
// segment managers lay out the parts of a row of buttons joined edge to edge
// (the combo button uses the left and the right one). A manager holds no
// state, so one is shared by a button (UXButton) or a tile's button cell and
// asked on every drawing. Rectangles are in the button's coordinates, left
// to right (the button mirrors them). A title is "none" when it is a null
// QString.
#pragma once

#include "UX/text/UXAttributedString.h"

#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>

class UXButtonLayoutManager
{
public:
    virtual ~UXButtonLayoutManager();

    // A new manager on every call.
    static std::shared_ptr<UXButtonLayoutManager> defaultButtonLayoutManager();
    static std::shared_ptr<UXButtonLayoutManager> leftSegmentButtonLayoutManager();
    static std::shared_ptr<UXButtonLayoutManager> centerSegmentButtonLayoutManager();
    static std::shared_ptr<UXButtonLayoutManager> rightSegmentButtonLayoutManager();

    // The size the button wants, at (0, 0): 4 wide (the image + 8 with an
    // image), plus the title's one-line width + 20 with a title; 22 high.
    QRectF boundingRectWithImage(const QImage &image, const QString &title, const QFont &font) const;
    virtual QRectF bezelRectForRect(const QRectF &rect) const;
    // The image at its size: 4 from the bezel's left edge with a title,
    // centred without; vertically centred.
    QRectF imageRectForBezelRect(const QRectF &bezelRect, const QString &title, const QImage &image) const;
    // The rest of the bezel beside the image, inset by 4, as high as the
    // title's lines, one point above the vertical centre.
    QRectF titleRectForBezelRect(const QRectF &bezelRect, const std::optional<UXAttributedString> &title,
                                 const QImage &image, bool flipped) const;
    virtual QPainterPath bezelPathForBezelRect(const QRectF &bezelRect) const;
    // A closed path filled to draw the border.
    virtual QPainterPath bezelStrokePathForBezelRect(const QRectF &bezelRect) const;
    // The receiver's own bezel path.
    QPainterPath focusRingPathForBezelRect(const QRectF &bezelRect) const;

    // The height of every managed bezel.
    static constexpr double kBezelHeight = 22;
};

class UXLeftSegmentedButtonLayoutManager : public UXButtonLayoutManager
{
public:
    QRectF bezelRectForRect(const QRectF &rect) const override;
    QPainterPath bezelPathForBezelRect(const QRectF &bezelRect) const override;
    QPainterPath bezelStrokePathForBezelRect(const QRectF &bezelRect) const override;
};

class UXCenterSegmentedButtonLayoutManager : public UXButtonLayoutManager
{
public:
    QRectF bezelRectForRect(const QRectF &rect) const override;
    QPainterPath bezelPathForBezelRect(const QRectF &bezelRect) const override;
    QPainterPath bezelStrokePathForBezelRect(const QRectF &bezelRect) const override;
};

class UXRightSegmentedButtonLayoutManager : public UXButtonLayoutManager
{
public:
    QRectF bezelRectForRect(const QRectF &rect) const override;
    QPainterPath bezelPathForBezelRect(const QRectF &bezelRect) const override;
    QPainterPath bezelStrokePathForBezelRect(const QRectF &bezelRect) const override;
};

namespace UX {

// The outline of a stroke of the path at the width, with the interface's
// default pen (butt caps, miter joins, miter limit 10).
QPainterPath strokedOutline(const QPainterPath &path, double width);
// The size of an attributed text laid out in the width and height, exactly
// as measured (not rounded): the text's bounding size.
QSizeF boundingSizeOfText(const UXAttributedString &text, double width, double height);

} // namespace UX
