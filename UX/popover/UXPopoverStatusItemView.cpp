/*
 * Drives a popover from presses, outside clicks, desktop changes and modal sessions, and passes
 * dropped files to a delegate. Requests to open or close meet in setPopoverShown(), which skips
 * those that change nothing. The highlight and the outside-click monitor follow the popover's own
 * reports, which come in through PopoverWatch, so they also stay right when something else opens
 * or closes the popover. Modal sessions block drops and remember whether the popover was open, to
 * bring it back afterwards.
 */
#include "UX/popover/UXPopoverStatusItemView.h"

#include "base/KRWhileAlive.h"
#include "UX/popover/UXStatusBar.h"
#include "UX/popover/UXStatusBarDropView.h"
#include "UX/toolkit/NSImage+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXModalSession.h"

#include <QAccessible>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

UXPopoverStatusItemViewDelegate::~UXPopoverStatusItemViewDelegate() = default;

// The popover's delegate on the view's behalf (a view is no shared object).
class UXPopoverStatusItemView::PopoverWatch : public UXPopoverDelegate
{
public:
    explicit PopoverWatch(UXPopoverStatusItemView *view) : m_View(view) {}
    void popoverWillShow(UXPopover &) override
    {
        if (m_View)
            m_View->popoverWillShow();
    }
    void popoverDidClose(UXPopover &) override
    {
        if (m_View)
            m_View->popoverDidClose();
    }

private:
    // The watch is held by shared_ptr and so can outlive the view. This pointer then reads null
    // and the reports are ignored.
    QPointer<UXPopoverStatusItemView> m_View;
};

UXPopoverStatusItemView::UXPopoverStatusItemView(const QRectF &frame, std::shared_ptr<UXStatusBar> statusBar,
                                                 QWidget *parent)
    : UXView(frame, parent), m_StatusBar(std::move(statusBar)),
      m_PopoverWatch(std::make_shared<PopoverWatch>(this))
{
    // Qt delivers drag events only to widgets that ask for them. Whether files are taken is
    // decided later by acceptsDrops(), and m_DropFilesDisabled starts out true, so nothing is
    // taken until setDropFilesDisabled(false).
    setAcceptDrops(true);
    if (m_StatusBar) {
        m_Observers += m_StatusBar->activeSpaceDidChange.subscribe(
            KR::whileAlive(this, [](UXPopoverStatusItemView *self) { self->setPopoverShown(false); }));
    }
    UXObserveModalSessions(m_Observers, KR::whileAlive(this, &UXPopoverStatusItemView::modalSessionWillRun),
                           KR::whileAlive(this, &UXPopoverStatusItemView::modalSessionDidStop));
}

UXPopoverStatusItemView::~UXPopoverStatusItemView()
{
    // Subscriptions go first, then the popover is detached, so that neither calls into a
    // half-destroyed view. The popover is not closed here, only released.
    m_Observers.clear();
    m_EventMonitor.clear();
    if (m_Popover)
        m_Popover->setDelegate({});
}

void UXPopoverStatusItemView::setPopover(std::shared_ptr<UXPopover> popover)
{
    if (popover == m_Popover)
        return;
    // The old popover is closed while the watch is still its delegate. A report made during
    // close() thus reaches popoverDidClose(), which clears the highlight and the monitor;
    // detaching first would lose it.
    if (m_Popover) {
        m_Popover->close();
        m_Popover->setDelegate({});
    }
    m_Popover = std::move(popover);
    if (m_Popover)
        m_Popover->setDelegate(m_PopoverWatch);
}

void UXPopoverStatusItemView::setImage(const QImage &image)
{
    m_Image = UX::flippedByXIfDirectionIsRightToLeft(image);
    setNeedsDisplay();
}

void UXPopoverStatusItemView::setAdditionalImage(const QImage &image)
{
    m_AdditionalImage = UX::flippedByXIfDirectionIsRightToLeft(image);
    setNeedsDisplay();
}

void UXPopoverStatusItemView::setAccessibilityLabel(const QString &label)
{
    m_AccessibilityLabel = label;
    setAccessibleName(label);
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void UXPopoverStatusItemView::setHighlighted(bool highlighted)
{
    // Subscribers hear of real changes only; setting the same value again neither redraws nor
    // fires.
    if (highlighted == m_Highlighted)
        return;
    m_Highlighted = highlighted;
    setNeedsDisplay();
    m_HighlightSignal.fireAsync(highlighted);
}

UXPopoverStatusItemView::HighlightSignal::SlotPtr
UXPopoverStatusItemView::subscribe(std::function<void(bool highlighted)> block)
{
    auto slot = m_HighlightSignal.subscribe(std::move(block));
    // Fires the new slot alone, so earlier subscribers are not told the current state a second
    // time.
    slot->fireAsync(m_Highlighted);
    return slot;
}

void UXPopoverStatusItemView::setTransient(bool transient)
{
    if (transient == m_Transient)
        return;
    m_Transient = transient;
    // With the popover closed the flag is enough, since popoverWillShow() reads it at the next
    // opening. With it open the monitor has to be added or removed now.
    if (!isPopoverShown())
        return;
    if (transient)
        addEventMonitor();
    else
        removeEventMonitor();
}

// --- The popover ----------------------------------------------------------------

bool UXPopoverStatusItemView::isPopoverShown() const
{
    return m_Popover && m_Popover->isShown();
}

void UXPopoverStatusItemView::setPopoverShown(bool shown)
{
    if (!m_Popover || shown == m_Popover->isShown())
        return;
    if (shown) {
        // Finds the view's top-left corner, which is at y 0 in a flipped view and at y = height
        // otherwise: for a 22-point view, (0, 0) or (0, 22). The global rectangle extends
        // downwards from there, so the wrong corner would put the anchor a full view height off.
        const QPointF origin = convertPointToGlobal(QPointF(0, isFlipped() ? 0 : frame().height()));
        const QRectF global(origin, frame().size());
        m_Popover->showRelativeToRect(UX::screenRectFromGlobal(global), UXRectEdgeMaxY);
        return;
    }
    // popoverDidClose() removes the monitor too; the second removal finds an empty set and does
    // nothing.
    removeEventMonitor();
    m_Popover->close();
}

void UXPopoverStatusItemView::togglePopover()
{
    setPopoverShown(!isPopoverShown());
}

void UXPopoverStatusItemView::popoverWillShow()
{
    setHighlighted(true);
    if (m_Transient)
        addEventMonitor();
}

void UXPopoverStatusItemView::popoverDidClose()
{
    setHighlighted(false);
    removeEventMonitor();
}

void UXPopoverStatusItemView::addEventMonitor()
{
    // At most one subscription is kept, as both popoverWillShow() and setTransient() may ask for
    // it. Without a status bar there is nothing to listen to, and outside clicks do not close the
    // popover.
    if (!m_StatusBar || !m_EventMonitor.isEmpty())
        return;
    m_EventMonitor += m_StatusBar->otherApplicationMouseDown.subscribe(KR::whileAlive(this, [](UXPopoverStatusItemView *self) {
        // Removed explicitly because setPopoverShown(false) returns early, leaving the monitor in
        // place, if the popover is already closed.
        self->removeEventMonitor();
        self->setPopoverShown(false);
    }));
}

void UXPopoverStatusItemView::removeEventMonitor()
{
    m_EventMonitor.clear();
}

void UXPopoverStatusItemView::modalSessionWillRun(QObject *panel)
{
    m_DisabledByModalPanel = true;
    // Must be read before the popover is closed below, or it would always be false. For a panel
    // that UXIsOpenPanelSupportLevelChanging() accepts, the popover stays open, and the later
    // request to show it changes nothing.
    m_ShowPopoverOnModalSessionDidStop = isPopoverShown();
    if (!UXIsOpenPanelSupportLevelChanging(panel))
        setPopoverShown(false);
}

void UXPopoverStatusItemView::modalSessionDidStop()
{
    m_DisabledByModalPanel = false;
    if (!m_ShowPopoverOnModalSessionDidStop)
        return;
    // Cleared before showing, so one remembered opening brings the popover back only once.
    m_ShowPopoverOnModalSessionDidStop = false;
    setPopoverShown(true);
}

// --- Events ---------------------------------------------------------------------

void UXPopoverStatusItemView::mouseDown(const UXEvent &)
{
    togglePopover();
}

void UXPopoverStatusItemView::rightMouseDown(const UXEvent &)
{
    togglePopover();
}

void UXPopoverStatusItemView::otherMouseDown(const UXEvent &)
{
    togglePopover();
}

bool UXPopoverStatusItemView::dropPaths(const QSet<QString> &paths)
{
    if (!acceptsDrops() || paths.isEmpty())
        return false;
    if (const auto delegate = m_Delegate.lock())
        delegate->popoverStatusItemView(*this, paths);
    // True says the drop was accepted, even when the delegate has gone and nobody received the
    // paths.
    return true;
}

void UXPopoverStatusItemView::dragEnterEvent(QDragEnterEvent *event)
{
    if (acceptsDrops() && UXStatusBarDropView::itemsForType(*event->mimeData(), UXFilenamesPboardType).isValid())
        event->acceptProposedAction();
    else
        event->ignore();
}

void UXPopoverStatusItemView::dropEvent(QDropEvent *event)
{
    const QStringList paths =
        UXStatusBarDropView::itemsForType(*event->mimeData(), UXFilenamesPboardType).toStringList();
    // The set merges repeated paths. If no file names came with the drop, it is empty and
    // dropPaths() refuses it.
    if (dropPaths(QSet<QString>(paths.begin(), paths.end())))
        event->acceptProposedAction();
    else
        event->ignore();
}

// --- Drawing --------------------------------------------------------------------

QRectF UXPopoverStatusItemView::imageRect() const
{
    // In 22 by 22 bounds a 16 by 16 image gets y = (22 - 16) / 2 + 1 = 4 and, centred, x = 3. An
    // image 15 high would land on y 4.5, which is why the result goes through UXGRCeilRect().
    const QSizeF size = UX::imageSize(m_Image);
    const QRectF rect = UXGRHCenterInRect(QRectF(0, (bounds().height() - size.height()) / 2 + 1, bounds().width(),
                                                 size.height()),
                                          size);
    return UXGRCeilRect(rect);
}

QRectF UXPopoverStatusItemView::additionalImageRect() const
{
    // Measured from the main image, not the view: with that at (3, 4, 16, 16), a 6 by 6 image
    // lands at x = 19 - 6 = 13 and y = 6.
    const QRectF main = imageRect();
    const QSizeF size = UX::imageSize(m_AdditionalImage);
    return UXGRCeilRect(QRectF(UX::maxX(main) - size.width(), main.y() + 2, size.width(), size.height()));
}

void UXPopoverStatusItemView::drawRect(QPainter &painter, const QRectF &)
{
    if (!m_Image.isNull())
        UX::drawInRect(painter, m_Image, imageRect(), 1.0);
    // Drawn second, so it covers the main image where they overlap.
    if (!m_AdditionalImage.isNull())
        UX::drawInRect(painter, m_AdditionalImage, additionalImageRect(), 1.0);
}
