/*
 * Keeps an ordered list of key and view pairs and adds just the shown view as a subview. Storing,
 * removing and clearing go through setActiveViewKey when the shown view has to change, so the
 * resizing, the transition and the signal happen in one place. A hidden view normally has no
 * parent widget, so Qt would not delete it; a null parent is how the code tells which views it has
 * to delete or hand back.
 */
#include "UX/toolkit/UXMultiView.h"

#include "UX/toolkit/NSBezierPath+UX.h"

#include <QPainter>

UXMultiView::UXMultiView(const QRectF &frame, QWidget *parent)
    : UXView(frame, parent)
{
}

UXMultiView::~UXMultiView()
{
    // The shown view goes with the other subviews; the stored ones that are
    // nobody's subviews are ours to delete.
    QList<UXView *> owned;
    for (const auto &entry : std::as_const(m_Content)) {
        UXView *view = entry.second;
        // A view stored under two keys comes up twice here; contains keeps it from being deleted
        // twice.
        if (view && !view->parentWidget() && !owned.contains(view))
            owned.append(view);
    }
    m_Content.clear();
    qDeleteAll(owned);
}

qsizetype UXMultiView::indexOfKey(const QString &key) const
{
    for (qsizetype i = 0; i < m_Content.size(); ++i) {
        if (m_Content[i].first == key)
            return i;
    }
    return -1;
}

bool UXMultiView::isStored(const UXView *view) const
{
    for (const auto &entry : m_Content) {
        if (entry.second == view)
            return true;
    }
    return false;
}

QStringList UXMultiView::keys() const
{
    QStringList list;
    for (const auto &entry : m_Content)
        list.append(entry.first);
    return list;
}

UXView *UXMultiView::viewForKey(const QString &key) const
{
    const qsizetype index = indexOfKey(key);
    return index < 0 ? nullptr : m_Content[index].second.data();
}

void UXMultiView::setView(UXView *view, const QString &key)
{
    std::unique_ptr<UXView> previous = removeViewForKey(key);
    if (previous.get() == view)
        previous.release(); // stored again: still ours
    // With a null view the key just stays removed, and a view handed back in previous is deleted
    // on return.
    if (!view)
        return;
    m_Content.append({key, view});
    if (!m_ActiveView)
        setActiveViewKey(key);
}

std::unique_ptr<UXView> UXMultiView::removeViewForKey(const QString &key)
{
    const qsizetype index = indexOfKey(key);
    if (index < 0)
        return nullptr;
    const QPointer<UXView> view = m_Content[index].second;
    // The entry goes before the switch, so the next view is picked from what is left: with a, b
    // and c stored and a shown, removing a shows b.
    m_Content.removeAt(index);
    if (m_ActiveViewKey && *m_ActiveViewKey == key)
        setActiveViewKey(m_Content.isEmpty() ? Key() : Key(m_Content.first().first));
    if (!view || isStored(view) || view == m_ActiveView || view->parentWidget())
        return nullptr;
    return std::unique_ptr<UXView>(view.data());
}

void UXMultiView::removeAllViews()
{
    const auto content = m_Content;
    m_Content.clear();
    // Switching to no key detaches the shown view, so its parent is null and the loop below
    // deletes it with the others.
    setActiveViewKey(Key());
    QList<UXView *> owned;
    for (const auto &entry : content) {
        UXView *view = entry.second;
        if (view && !view->parentWidget() && !owned.contains(view))
            owned.append(view);
    }
    qDeleteAll(owned);
}

void UXMultiView::setActiveViewKey(const Key &key)
{
    UXView *view = key ? viewForKey(*key) : nullptr;
    if (view == m_ActiveView.data()) {
        // The view shown, stored under another key too: that key is the
        // active one now, and nothing moves.
        if (view && key != m_ActiveViewKey) {
            m_ActiveViewKey = key;
            m_Signal.fireAsync();
        }
        return;
    }
    if (view)
        view->setFrame(bounds());

    // The animation block can delete either view or the container itself, so guarded pointers are
    // checked after it has run.
    const QPointer<UXView> current = m_ActiveView;
    const QPointer<UXView> next = view;
    const QPointer<UXMultiView> self(this);
    UX::transformWithAnimation(*this, m_Animation, [&] {
        // The block may replace itself while it runs.
        if (const AnimationBlock block = m_AnimationBlock)
            block(key);
        if (!self)
            return;
        if (current && current->superview() == this)
            current->removeFromSuperview();
        if (next)
            addSubview(next);
    });
    if (!self)
        return;
    // Until here activeViewKey() and activeView() still answer with the old page, also inside the
    // block.
    m_ActiveViewKey = key;
    m_ActiveView = next;
    m_Signal.fireAsync();
}

void UXMultiView::setBackgroundColor(const QColor &color)
{
    m_BackgroundColor = color;
    setNeedsDisplay();
}

void UXMultiView::resizeSubviewsWithOldSize(const QSizeF &oldSize)
{
    UXView::resizeSubviewsWithOldSize(oldSize);
    // Hidden views are not resized here; setActiveViewKey gives them the bounds when they are next
    // shown.
    if (m_ActiveView)
        m_ActiveView->setFrame(bounds());
}

void UXMultiView::drawRect(QPainter &painter, const QRectF &)
{
    if (m_BackgroundColor.isValid())
        UXFillRect(painter, m_BackgroundColor, bounds());
}
