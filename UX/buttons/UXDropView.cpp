/*
 * Collects paths by two routes that meet in deliver(): a click queues an open panel whose result
 * arrives later, and a drop reads the local files from the drag at once. The highlight serves as
 * drag feedback, set on entry and cleared on leaving or dropping. For drawing, the image and title
 * rectangles each work out the height of the common block for themselves, so a change to the gap
 * or the centring has to be made in both.
 */
#include "UX/buttons/UXDropView.h"

#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"
#include "UX/text/UXTextLayout.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSImage+UX.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXOpenPanel.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

namespace {

struct DropViewStyle
{
    double fontSize = 13;
    double cornerRadius = 2;
    double imageTitleGap = 20;
    double titleMargin = 4; // the title is at most the bezel's width less this
    QColor fillColor = UX::colorWithDeviceU8_RGBA(246, 246, 246, 255);
    QColor strokeColor = UX::colorWithDeviceU8_RGBA(212, 212, 212, 255);
    QColor highlightedStrokeColor = UX::colorWithDeviceU8_RGBA(184, 184, 184, 255);
    QColor titleColor = UX::colorWithDeviceU8_RGBA(125, 125, 125, 217);
    double dash = 5;
    double dashPhase = 10;
};

const DropViewStyle &dropStyle()
{
    // Built on the first call, so no colour is made during static initialisation.
    static const DropViewStyle s;
    return s;
}

// The local files a drag carries.
QStringList localPaths(const QMimeData &data)
{
    // Other URLs are skipped without refusing the drag: one web link and two files give two paths.
    // An empty list means there is nothing to accept.
    QStringList paths;
    if (!data.hasUrls())
        return paths;
    for (const QUrl &url : data.urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(url.toLocalFile());
    }
    return paths;
}

} // namespace

void UXDropViewDelegate::dropView(UXDropView &, const QSet<QString> &) {}
void UXDropViewDelegate::dropView(UXDropView &, const QString &) {}

UXDropView::UXDropView(const QRectF &frame, QWidget *parent) : UXButton(frame, parent)
{
    setAlignment(UXTextAlignmentCenter);
    setFont(UX::systemFontOfSize(dropStyle().fontSize));
    // Without this Qt sends the view no drag or drop events.
    setAcceptDrops(true);
}

// --- Panel and drops ------------------------------------------------------------

void UXDropView::performClick()
{
    // Without this check a refused press would still queue the panel.
    if (!acceptsPresses())
        return;
    openFilePanel();
    UXButton::performClick();
}

void UXDropView::openFilePanel()
{
    // The options are copied into the queued call, so setters called after the click no longer
    // change this panel. deliver() however reads m_AllowsMultipleSelection afresh when the result
    // comes.
    UXOpenPanel::Options options;
    options.canChooseFiles = true;
    options.canChooseDirectories = m_CanChooseDirectories;
    options.allowsMultipleSelection = m_AllowsMultipleSelection;
    options.title = m_OpenPanelTitle;
    options.prompt = m_OpenPanelPrompt;
    // After the click has returned.
    performAfterDelay(0, KRRunLoopCommonModes(), KR::whileAlive(this, [options](const auto &self) {
        const std::shared_ptr<UXOpenPanel> panel = UXOpenPanel::openPanel(options);
        // The result is dropped if the view or the panel is gone by then. Each wrapper puts its
        // object in front of the remaining arguments, the inner one foremost, which gives the
        // order self, ended, response.
        UXOpenPanelRunModalWithLevelAndNotify(panel, UXPopUpMenuWindowLevel, KR::whileAlive(panel, KR::whileAlive(self, [](
                const auto &self, const auto &ended, long response) {
            if (response == UXModalResponseOK)
                self->deliver(ended->paths());
        })));
    }));
}

void UXDropView::deliver(const QStringList &paths)
{
    // The check for an empty list also guards paths.first() below. The delegate is a plain
    // pointer, so its owner has to reset it with setDelegate(nullptr) before the delegate dies.
    if (paths.isEmpty() || !m_Delegate)
        return;
    // The set loses the order of the paths and any duplicates; the single form depends on the
    // order, taking the first.
    if (m_AllowsMultipleSelection)
        m_Delegate->dropView(*this, QSet<QString>(paths.cbegin(), paths.cend()));
    else
        m_Delegate->dropView(*this, paths.first());
}

Qt::DropAction UXDropView::draggingEntered(const QMimeData &data)
{
    if (!acceptsPresses() || localPaths(data).isEmpty())
        return Qt::IgnoreAction;
    setHighlighted(true);
    return Qt::CopyAction;
}

void UXDropView::draggingExited()
{
    setHighlighted(false);
}

bool UXDropView::performDragOperation(const QMimeData &data)
{
    // Both entry conditions are tested again, since the view may have been disabled, or a modal
    // session begun, while the drag was over it.
    if (!acceptsPresses())
        return false;
    const QStringList paths = localPaths(data);
    if (paths.isEmpty())
        return false;
    // The highlight is cleared before the delegate runs; after deliver() neither this method nor
    // dropEvent() touches a member of the view on the successful path.
    setHighlighted(false);
    deliver(paths);
    return true;
}

void UXDropView::dragEnterEvent(QDragEnterEvent *event)
{
    const Qt::DropAction action = event->mimeData() ? draggingEntered(*event->mimeData()) : Qt::IgnoreAction;
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void UXDropView::dragLeaveEvent(QDragLeaveEvent *event)
{
    draggingExited();
    event->accept();
}

void UXDropView::dropEvent(QDropEvent *event)
{
    if (event->mimeData() && performDragOperation(*event->mimeData())) {
        // Copy is set whatever the source proposed, because a reported move could make the source
        // remove its originals.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        // Qt sends no leave event after a drop, so a refused one has to clear the highlight here.
        setHighlighted(false);
        event->ignore();
    }
}

// --- Geometry -------------------------------------------------------------------

QSizeF UXDropView::titleSize() const
{
    const std::optional<UXAttributedString> text = attributedTitle();
    // Wrapped to the bezel less the margin: a long title takes more lines, never a cut.
    const double width = std::max(0.0, bezelRect().width() - dropStyle().titleMargin);
    return text ? UX::boundingSizeOfText(*text, width, UXTextLayoutUnlimited) : QSizeF(0, 0);
}

QRectF UXDropView::bezelRect() const
{
    return bounds();
}

QRectF UXDropView::imageRect() const
{
    const QRectF b = bezelRect();
    const QSizeF image = UX::imageSize(effectiveImage());
    // In a bezel 120 high, a title of 16 and an image of 32 make a block of 16 + 20 + 32 = 68,
    // starting at y = 26. The image takes its far end, 62 to 94, and titleRect() the near one, 26
    // to 42. With a null title the image is centred alone.
    const double block =
        title().isNull() ? image.height() : titleSize().height() + dropStyle().imageTitleGap + image.height();
    return invertLayoutRectIfDirectionIsRightToLeft(QRectF(b.x() + (b.width() - image.width()) / 2,
                                                           b.y() + (b.height() - block) / 2 + (block - image.height()),
                                                           image.width(), image.height()));
}

QRectF UXDropView::titleRect() const
{
    const QRectF b = bezelRect();
    const QSizeF text = titleSize();
    const QSizeF image = UX::imageSize(effectiveImage());
    // Never wider than the bezel less the margin.
    const double width = std::min(text.width(), b.width() - dropStyle().titleMargin);
    // Has to match the block in imageRect() when both are present. Without an image the gap is
    // left out too: a title of 16 in a height of 120 starts at y = 52.
    const double block =
        effectiveImage().isNull() ? text.height() : text.height() + image.height() + dropStyle().imageTitleGap;
    return invertLayoutRectIfDirectionIsRightToLeft(
        QRectF(b.x() + (b.width() - width) / 2, b.y() + (b.height() - block) / 2, width, text.height()));
}

QPainterPath UXDropView::bezelPath() const
{
    return UX::bezierPathWithRoundedRect(bounds(), dropStyle().cornerRadius);
}

QPainterPath UXDropView::bezelStrokePath() const
{
    // Moved in by half the pen's width, so that the one-point line lies wholly within the bounds
    // instead of losing its outer half.
    return UX::bezierPathWithRoundedRect(bounds().adjusted(0.5, 0.5, -0.5, -0.5), dropStyle().cornerRadius);
}

QColor UXDropView::titleColor() const
{
    return dropStyle().titleColor;
}

QColor UXDropView::bezelColor() const
{
    return dropStyle().fillColor;
}

QColor UXDropView::bezelStrokeColor() const
{
    return isHighlighted() ? dropStyle().highlightedStrokeColor : dropStyle().strokeColor;
}

void UXDropView::drawBezel(QPainter &painter)
{
    painter.save();
    UX::fillPath(painter, bezelPath(), bezelColor());
    QPen pen = UX::defaultPen(bezelStrokeColor(), 1);
    // Qt measures dashes and offset in pen widths, so this pattern holds in points only while the
    // pen is 1 wide. The offset of 10 equals one full period, 5 on and 5 off, so the path starts
    // at the beginning of a dash.
    pen.setDashPattern(QList<qreal>{dropStyle().dash, dropStyle().dash});
    pen.setDashOffset(dropStyle().dashPhase);
    pen.setMiterLimit(0);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(bezelStrokePath());
    painter.restore();
}
