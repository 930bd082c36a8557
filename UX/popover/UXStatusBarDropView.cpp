#include "UX/popover/UXStatusBarDropView.h"

#include "UX/toolkit/NSBezierPath+UX.h"

#include <QMimeData>
#include <QUrl>

UXStatusBarDropViewDelegate::~UXStatusBarDropViewDelegate() = default;

UXStatusBarDropView::UXStatusBarDropView(const QRectF &frame) : m_Frame(frame) {}

UXStatusBarDropView::~UXStatusBarDropView() = default;

void UXStatusBarDropView::setProximityDragCollisionArea(const QRectF &area)
{
    if (area == m_CollisionArea)
        return;
    m_CollisionArea = area;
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
    if (type != UXFilenamesPboardType)
        return QVariant(data.data(type));
    QStringList paths;
    for (const QUrl &url : data.urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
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
        return true;
    }
    return false;
}
