#include "UX/text/UXCutTextRecorder.h"

#include "UX/text/UXTextLayout.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <atomic>

namespace {

std::atomic<UXCutTextRecorder *> g_installedCutTextRecorder{nullptr};

// Slack for rounding: measured sizes are raised to whole points.
constexpr qreal kCutTolerance = 1.0;
// Slack at a view's sides: a right-aligned line is laid out a point past
// its measured place, inside the glyphs' own side bearings.
constexpr qreal kSideTolerance = 1.5;

// What the painter draws on, in its logical coordinates (before the world
// transform); empty when it cannot be told.
QRectF drawableArea(QPainter *painter)
{
    QPaintDevice *device = painter->device();
    if (!device)
        return QRectF();
    if (device->devType() == QInternal::Widget)
        return QRectF(static_cast<QWidget *>(device)->rect());
    if (device->devType() == QInternal::Image)
        return QRectF(QPointF(), static_cast<QImage *>(device)->deviceIndependentSize());
    if (device->devType() == QInternal::Pixmap)
        return QRectF(QPointF(), static_cast<QPixmap *>(device)->deviceIndependentSize());
    return QRectF();
}

// Whether the part of the rectangle (painter coordinates) runs out of the
// sides of what the painter may draw on. Above and below is where content
// scrolled partly out of view goes (a list drawn at its offset): only the
// sides tell a text too long for its view.
bool runsOutside(QPainter *painter, const QRectF &drawn)
{
    if (!painter || drawn.isEmpty())
        return false;
    const QRectF onDevice = painter->worldTransform().mapRect(drawn);
    QRectF area = drawableArea(painter);
    if (painter->hasClipping()) {
        const QRectF clip = painter->worldTransform().mapRect(painter->clipBoundingRect());
        area = area.isNull() ? clip : area.intersected(clip);
    }
    if (area.isNull())
        return false;
    return onDevice.left() < area.left() - kSideTolerance || onDevice.right() > area.right() + kSideTolerance;
}

} // namespace

QString UXCutText::kindName(Kind kind)
{
    switch (kind) {
    case LinesLeftOut: return QStringLiteral("lines left out");
    case TooWide: return QStringLiteral("too wide");
    case OutsideView: return QStringLiteral("outside its view");
    }
    return QString();
}

UXCutTextRecorder *UXCutTextRecorder::current()
{
    return g_installedCutTextRecorder.load();
}

UXCutTextRecorder *UXCutTextRecorder::install(UXCutTextRecorder *recorder)
{
    return g_installedCutTextRecorder.exchange(recorder);
}

namespace UX {

void recordIfCut(const UXTextLayout &layout, QPainter *painter, const QRectF &rect)
{
    UXCutTextRecorder *recorder = UXCutTextRecorder::current();
    if (!recorder || layout.text().string().trimmed().isEmpty())
        return;
    UXCutText cut;
    if (!layout.isComplete())
        cut.kind = UXCutText::LinesLeftOut;
    else if (layout.overflowsWidth())
        cut.kind = UXCutText::TooWide;
    else {
        // Where the lines are: the painter stands upright at the rectangle's top-left corner.
        QRectF used;
        for (const UXTextLayout::Line &line : layout.lines())
            used = used.united(line.usedRect);
        if (!runsOutside(painter, used))
            return;
        cut.kind = UXCutText::OutsideView;
    }
    cut.text = layout.text().string();
    // Lines left out: the characters of the lines that were laid out.
    const QList<UXTextLayout::Line> &lines = layout.lines();
    cut.shown = cut.kind != UXCutText::LinesLeftOut ? layout.displayedString()
                : lines.isEmpty()                    ? QString()
                                                     : cut.text.left(lines.constLast().range.end()).trimmed();
    cut.rect = rect;
    cut.needed = UXTextLayout(layout.text(), rect.width()).usedSize();
    recorder->textWasCut(cut);
}

void recordIfCut(const QString &text, const QRectF &needed, QPainter *painter, const QRectF &rect)
{
    UXCutTextRecorder *recorder = UXCutTextRecorder::current();
    if (!recorder || text.trimmed().isEmpty())
        return;
    UXCutText cut;
    if (needed.height() > rect.height() + kCutTolerance)
        cut.kind = UXCutText::LinesLeftOut;
    else if (needed.width() > rect.width() + kCutTolerance)
        cut.kind = UXCutText::TooWide;
    else if (runsOutside(painter, needed))
        cut.kind = UXCutText::OutsideView;
    else
        return;
    cut.text = text;
    cut.shown = text;
    cut.rect = rect;
    cut.needed = needed.size();
    recorder->textWasCut(cut);
}

} // namespace UX
