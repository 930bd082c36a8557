// UXSheetView: the background of the application's own in-window sheets
// (the popover's): it blurs what lies behind it and dims it with the sheet
// colour, and knows the object that presents it, through which the sheet's
// controller ends the sheet.
//
//   class UXPopoverController : public UXSheetParent, ... {
//       void beginSheet(UXSheetView *sheet, std::function<void(long)> handler) override {
//           sheet->setSheetParent(shared_from_this());
//           m_View->addSubview(sheet);  ... keep handler ...
//       }
//       void endSheetWithReturnCode(long code) override { ... remove the sheet, call the handler ... }
//   };
//   // In the sheet's controller:
//   if (auto parent = sheetView->sheetParent()) parent->endSheetWithReturnCode(1);
//
// What lies behind is pictured each time the view draws: the ancestors'
// own drawing and the views stacked below the sheet's branch, blurred by
// blurRadius() (a Gaussian of that standard deviation, in points). Views
// above it and its own subviews are not part of it. Main thread only.
#pragma once

#include "UX/toolkit/UXView.h"

#include <QImage>

#include <functional>
#include <memory>

class UXSheetView;

// The object that presents sheet views over its own view.
class UXSheetParent
{
public:
    virtual ~UXSheetParent();
    // Shows the sheet over the parent's view and becomes its sheetParent;
    // the handler gets the return code when the sheet ends.
    virtual void beginSheet(UXSheetView *sheet, std::function<void(long returnCode)> completionHandler) = 0;
    // Removes the sheet and calls the handler with the code.
    virtual void endSheetWithReturnCode(long returnCode) = 0;
};

class UXSheetView : public UXView
{
public:
    static constexpr double kDefaultBlurRadius = 1.5;

    explicit UXSheetView(const QRectF &frame = QRectF(), QWidget *parent = nullptr);
    ~UXSheetView() override;

    double blurRadius() const { return m_BlurRadius; }
    // Redraws with the new radius (nothing when it is the present one).
    void setBlurRadius(double radius);
    // Kept (strongly) until the view goes or another parent is set.
    std::shared_ptr<UXSheetParent> sheetParent() const { return m_SheetParent; }
    void setSheetParent(std::shared_ptr<UXSheetParent> parent) { m_SheetParent = std::move(parent); }
    // The first click into an inactive window already acts on the sheet.
    bool acceptsFirstMouse() const { return true; }
    // Tab stays within the sheet while it shows.
    bool confinesKeyViewLoop() const override { return true; }

    // What lies behind a rectangle of the view (its own coordinates), not
    // yet blurred, at a scale (device pixels per point).
    QImage backdropImage(const QRectF &rect, double scale);

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;

private:
    std::shared_ptr<UXSheetParent> m_SheetParent;
    double m_BlurRadius = kDefaultBlurRadius;
    bool m_Capturing = false;
};

namespace UX {

// A Gaussian blur of every channel of an image (premultiplied ARGB), with
// the standard deviation in pixels; edges are clamped. sigma 0 copies.
QImage gaussianBlurred(const QImage &image, double sigmaPixels);

} // namespace UX
