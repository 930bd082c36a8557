/*
 * Plays the panel's side of the status bar in memory: drops are passed to an item's drop view as a
 * drag would be, items are kept in the order they were made, and changes of theme or availability
 * are stored and then announced to subscribers.
 */
#include "tools/fakes/ux/UXFakeStatusBar.h"

#include "UX/popover/UXStatusBarDropView.h"

#include <QMimeData>
#include <QUrl>

bool UXFakeStatusItem::dropData(const QMimeData &data)
{
    const auto view = dropView();
    // Entering comes before the drop, as in a real drag, and a view that answers None never gets
    // performDragOperation.
    if (!view || view->draggingEntered(data) == UXDragOperationNone)
        return false;
    return view->performDragOperation(data);
}

bool UXFakeStatusItem::dropFiles(const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    // The data lives on the stack and is gone once dropData returns, so a view must copy what it
    // wants to keep.
    QMimeData data;
    data.setUrls(urls);
    return dropData(data);
}

std::shared_ptr<UXStatusItem> UXFakeStatusBar::statusItemWithLength(double length)
{
    auto item = std::make_shared<UXFakeStatusItem>(length);
    m_Items.append(item);
    ++m_Made;
    return item;
}

void UXFakeStatusBar::removeStatusItem(const std::shared_ptr<UXStatusItem> &item)
{
    for (qsizetype i = 0; i < m_Items.size(); ++i) {
        if (m_Items[i] == item) {
            m_Items.removeAt(i);
            return;
        }
    }
}

void UXFakeStatusBar::setDarkAppearance(bool dark)
{
    if (dark == m_Dark)
        return;
    // Stored before firing, so a subscriber that calls isDarkAppearance gets the new value.
    m_Dark = dark;
    appearanceDidChange.fire();
}

void UXFakeStatusBar::setAvailability(UXStatusBarAvailability availability)
{
    if (availability == m_Availability)
        return;
    m_Availability = availability;
    availabilityDidChange.fire();
}
