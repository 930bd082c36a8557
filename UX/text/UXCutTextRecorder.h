// UXCutTextRecorder: hears of every text drawn cut by its rectangle with no
// "…" in place of what is missing: lines left out for want of height, a
// line wider than its rectangle, or text drawn past a side of the view
// that draws it (above and below is where scrolled content goes). The gallery and the tests install one to find translations that do
// not fit; with none installed nothing is checked.
//
//   struct Cuts : UXCutTextRecorder {
//       void textWasCut(const UXCutText &cut) override { list.append(cut); }
//       QList<UXCutText> list;
//   } cuts;
//   KRInstalled<UXCutTextRecorder> installed(&cuts);   // platform/KRInstalled.h
//
// The drawing functions of NSAttributedString+UX.h, NSString+UX.h and
// UX::drawString report through UX::recordIfCut. Main thread (drawing).
#pragma once

#include <QRectF>
#include <QString>

class QPainter;
class UXTextLayout;

struct UXCutText
{
    enum Kind {
        LinesLeftOut, // the rectangle is too low for the text
        TooWide,      // a line runs past the rectangle's side
        OutsideView,  // the text runs past a side of what it is drawn on
    };
    Kind kind = LinesLeftOut;
    QString text;  // the whole text
    QString shown; // what was laid out
    QRectF rect;   // where it was drawn, in the painter's coordinates
    QSizeF needed; // the size the whole text needs in the rectangle's width

    static QString kindName(Kind kind);
};

class UXCutTextRecorder
{
public:
    virtual ~UXCutTextRecorder() = default;
    virtual void textWasCut(const UXCutText &cut) = 0;

    // The one installed, or null.
    static UXCutTextRecorder *current();
    // Returns the one installed before; null uninstalls.
    static UXCutTextRecorder *install(UXCutTextRecorder *recorder);
};

namespace UX {

// Checks text about to be drawn from the layout in the rectangle (the
// layout's width and height are the rectangle's, give or take a hair) and
// tells the recorder when it is cut. Called inside UX::drawInUpright: the
// painter stands upright at the rectangle's top-left corner. Does nothing
// without a recorder.
void recordIfCut(const UXTextLayout &layout, QPainter *painter, const QRectF &rect);
// The same for text drawn otherwise, with the painter's coordinates upright:
// where the whole text goes (as measured) against the rectangle it gets.
void recordIfCut(const QString &text, const QRectF &needed, QPainter *painter, const QRectF &rect);

} // namespace UX
