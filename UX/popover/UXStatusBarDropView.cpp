/*
 * Decides whether dragged data is taken and passes it on when dropped. The target filters a
 * widget's events and asks its source for the drop view at each enter, move and drop. The view
 * then walks its drop types in order through itemsForType(), for the drag as for the drop, so both
 * are judged by one test. The delegate is held weakly and gets the items only while it lives.
 */
#include "UX/popover/UXStatusBarDropView.h"

#include "UX/toolkit/NSBezierPath+UX.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

UXStatusBarDropViewDelegate::~UXStatusBarDropViewDelegate() = default;

UXStatusBarDropView::UXStatusBarDropView(const QRectF &frame) : m_Frame(frame) {}

UXStatusBarDropView::~UXStatusBarDropView() = default;

void UXStatusBarDropView::setProximityDragCollisionArea(const QRectF &area)
{
    if (area == m_CollisionArea)
        return;
    m_CollisionArea = area;
    // While detection is off only the area is kept; switching it on builds the path from that
    // area.
    if (m_ProximityEnabled)
        m_ProximityPath = UX::bezierPathWithRoundedRect(area, area.width() / 2, area.height() / 2);
}

void UXStatusBarDropView::setProximityDragDetectionEnabled(bool enabled)
{
    m_ProximityEnabled = enabled;
    m_ProximityPath = enabled ? UX::bezierPathWithRoundedRect(m_CollisionArea, m_CollisionArea.width() / 2,
                                                              m_CollisionArea.height() / 2)
                              : QPainterPath();
}

QVariant UXStatusBarDropView::itemsForType(const QMimeData &data, const QString &type)
{
    if (!data.hasFormat(type))
        return QVariant();
    // Types other than file names are handed over as their raw bytes, a QByteArray.
    if (type != UXFilenamesPboardType)
        return QVariant(data.data(type));
    QStringList paths;
    for (const QUrl &url : data.urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    // Addresses that are not local files are left out: one local file and one web page give a list
    // of one path. With no local file the type counts as not offered, and the callers try the next
    // one.
    return paths.isEmpty() ? QVariant() : QVariant(paths);
}

UXDragOperation UXStatusBarDropView::draggingEntered(const QMimeData &data) const
{
    for (const QString &type : m_DropTypes) {
        if (itemsForType(data, type).isValid())
            return UXDragOperationCopy;
    }
    return UXDragOperationNone;
}

bool UXStatusBarDropView::performDragOperation(const QMimeData &data)
{
    for (const QString &type : m_DropTypes) {
        const QVariant items = itemsForType(data, type);
        if (!items.isValid())
            continue;
        if (const auto delegate = m_Delegate.lock())
            delegate->dropView(*this, type, items);
        // True means that a type matched, also when the delegate is gone by then.
        return true;
    }
    return false;
}

// ---- UXStatusBarDropTarget

UXStatusBarDropTarget::UXStatusBarDropTarget(QWidget &widget, DropViewSource dropView)
    : QObject(&widget), m_DropView(std::move(dropView))
{
}

UXStatusBarDropTarget *UXStatusBarDropTarget::of(const QWidget &widget)
{
    return widget.findChild<UXStatusBarDropTarget *>(QString(), Qt::FindDirectChildrenOnly);
}

UXStatusBarDropTarget *UXStatusBarDropTarget::install(QWidget &widget, DropViewSource dropView)
{
    if (UXStatusBarDropTarget *target = of(widget)) {
        target->m_DropView = std::move(dropView);
        return target;
    }
    auto *target = new UXStatusBarDropTarget(widget, std::move(dropView));
    // Qt sends drag events only to widgets that accept drops, so the filter would see none without
    // this.
    widget.setAcceptDrops(true);
    widget.installEventFilter(target);
    return target;
}

bool UXStatusBarDropTarget::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events.
        auto *drag = static_cast<QDragMoveEvent *>(event);
        const std::shared_ptr<UXStatusBarDropView> view = m_DropView ? m_DropView() : nullptr;
        const QMimeData *data = drag->mimeData();
        if (view && data && view->draggingEntered(*data) == UXDragOperationCopy) {
            // Set before accept(), which keeps the chosen action: the source is told of a copy
            // even if it proposed a move.
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        // True ends the event here, refused or not: the widget's own drag handlers do not see it.
        return true;
    }
    case QEvent::DragLeave:
        // The view keeps no state for a drag in progress, so there is nothing to undo.
        return true;
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const std::shared_ptr<UXStatusBarDropView> view = m_DropView ? m_DropView() : nullptr;
        const QMimeData *data = drop->mimeData();
        if (view && data && view->performDragOperation(*data)) {
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
        } else {
            drop->ignore();
        }
        return true;
    }
    default:
        return false;
    }
}
