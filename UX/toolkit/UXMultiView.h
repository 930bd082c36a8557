// UXMultiView: a container that keeps views under string keys and shows one
// of them at a time, filling its bounds. Switching plays a transition of the
// animation kit and then tells the subscribers.
//
//   auto *pages = new UXMultiView(bounds);
//   pages->setAnimation(UXViewAnimationSlideLeft);
//   pages->setView(scanPage, UX::uid(*scanPage));        // the first one is shown
//   pages->setView(updatePage, UX::uid(*updatePage));
//   m_Subscriptions += pages->subscribe([this] { refreshToolbar(); });
//   pages->setActiveViewKey(UX::uid(*updatePage));        // returns after the transition
//
// Ownership: the container owns the views stored in it, shown or not (a
// stored view that is not shown is no subview). removeViewForKey() hands
// the view back to the caller (deleted when the result is dropped), unless
// it is still stored under another key.
//
// Subscribers are called on a later turn after every change of the shown
// view, and once on a later turn after subscribing, so that a new
// subscriber learns the present state. Main thread only.
#pragma once

#include "base/KRSignal.h"
#include "UX/toolkit/NSView+UX.h"
#include "UX/toolkit/UXView.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class UXMultiView : public UXView
{
public:
    using Key = std::optional<QString>;
    using AnimationBlock = std::function<void(const Key &newKey)>;

    explicit UXMultiView(const QRectF &frame = QRectF(), QWidget *parent = nullptr);
    ~UXMultiView() override;

    // Stores the view under the key, replacing what was stored there (which
    // may switch the shown view first); the first view stored into an empty
    // container is shown.
    void setView(UXView *view, const QString &key);
    UXView *viewForKey(const QString &key) const;
    // Drops the key; when it was the shown one, shows the first key left
    // (in the order stored) or nothing. Returns the view for the caller to
    // keep or drop, or null when the container keeps it (still stored under
    // another key) or nothing was stored.
    std::unique_ptr<UXView> removeViewForKey(const QString &key);
    void removeAllViews();
    // The keys in the order stored.
    QStringList keys() const;

    Key activeViewKey() const { return m_ActiveViewKey; }
    // Shows the view stored under the key (none: nothing), sized to the
    // container, with the transition. When that view is already shown
    // (stored under another key too) only the active key changes, with no
    // transition; a key without a view removes the shown view and is kept
    // as the active key.
    void setActiveViewKey(const Key &key);
    UXView *activeView() const { return m_ActiveView; }

    UXViewAnimation animation() const { return m_Animation; }
    void setAnimation(UXViewAnimation animation) { m_Animation = animation; }
    // Runs inside the transition with the new key, before the views swap.
    const AnimationBlock &animationBlock() const { return m_AnimationBlock; }
    void setAnimationBlock(AnimationBlock block) { m_AnimationBlock = std::move(block); }

    // Filled behind the views when valid.
    QColor backgroundColor() const { return m_BackgroundColor; }
    void setBackgroundColor(const QColor &color);
    bool isOpaque() const { return m_Opaque; }
    void setOpaque(bool opaque) { m_Opaque = opaque; }

    // Takes callback(slot, object), callback(object) or callback().
    template <class F>
    KRSignal<>::SlotPtr subscribe(F &&callback)
    {
        KRSignal<>::SlotPtr slot = m_Signal.subscribe(std::forward<F>(callback));
        slot->fireAsync(nullptr);
        return slot;
    }

    void resizeSubviewsWithOldSize(const QSizeF &oldSize) override;

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;

private:
    qsizetype indexOfKey(const QString &key) const;
    bool isStored(const UXView *view) const;

    QList<std::pair<QString, QPointer<UXView>>> m_Content;
    Key m_ActiveViewKey;
    QPointer<UXView> m_ActiveView;
    UXViewAnimation m_Animation = UXViewAnimationNone;
    AnimationBlock m_AnimationBlock;
    QColor m_BackgroundColor;
    bool m_Opaque = false;
    KRSignal<> m_Signal;
};
