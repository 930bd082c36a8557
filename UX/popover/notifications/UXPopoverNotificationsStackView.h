// UXPopoverNotificationsStackView: the popover's notices as a vertical stack
// of cards (_UXPopoverNotificationView), newest on top, as the document view
// of a UXScrollView. Its interface has the shape of a notification centre.
//
//   auto *scroll = new UXScrollView(frame);
//   auto *stack = new UXPopoverNotificationsStackView;
//   scroll->setDocumentView(stack);
//   stack->addNotificationRequest(request);          // a card on a later turn
//   m_Subscriptions += stack->subscribe([] { ... delivered − seen ... });
//   stack->removeDeliveredNotificationsWithIdentifiers({QStringLiteral("kNewVersionNotification")});
//
// Delivery. Requests wait in a pending queue and are delivered one per turn
// of the event loop (through the scheduler), in the order added, each new
// card on top. Nothing is ever waited for inside a call.
//
// Seen marks. A delivered card becomes seen when at least half of its
// height is visible as the stack comes on screen or after a scroll, when it
// is delivered with an identifier flushNotificationsWithIdentifiers() asked
// for, or when that call names it. A card never becomes unseen; its mark
// goes with it. Marks follow their cards as others come and go.
//
// The change signal fires (no object) after every delivery, removal of
// delivered cards (by identifier, all, or the close button) and marking;
// a new subscriber hears it once on a later turn.
//
// Geometry: a card's text is measured and the cards placed while the stack
// is on screen, otherwise when it comes on screen or a geometry accessor
// below asks (a program at rest lays out no text for hidden cards).
//
// Coordinates: flipped; cards are laid out in document coordinates (y from
// the top of the stack, insets 5 at the top and bottom) and drawn at the
// enclosing scroll view's offset. Main thread only.
#pragma once

#include "KR/core/KRIndexSet.h"
#include "base/KRSignal.h"
#include "UX/popover/notifications/UXPopoverNotification.h"
#include "UX/toolkit/UXView.h"

#include <QList>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>

class UXScrollView;
class _UXPopoverNotificationView;

class UXPopoverNotificationsStackView : public UXView
{
public:
    using Signal = KRSignal<std::nullptr_t>;
    using CardPtr = std::shared_ptr<_UXPopoverNotificationView>;

    explicit UXPopoverNotificationsStackView(const QRectF &frame = QRectF(), QWidget *parent = nullptr);
    ~UXPopoverNotificationsStackView() override;

    bool isFlipped() const override { return true; }
    // A new width sizes every card again.
    void setFrame(const QRectF &frame) override;

    static constexpr double kTopInset = 5;
    static constexpr double kBottomInset = 5;

    void addNotificationRequest(const UXPopoverNotificationRequest &request);
    // The blocks run at once.
    void getPendingNotificationRequestsWithCompletionHandler(
        const std::function<void(const QList<UXPopoverNotificationRequest> &)> &block) const;
    void removePendingNotificationRequestsWithIdentifiers(const QStringList &identifiers);
    void removeAllPendingNotifications();
    // Newest first.
    void getDeliveredNotificationsWithCompletionHandler(
        const std::function<void(const QList<UXPopoverNotification::Ptr> &)> &block) const;
    // The seen ones, newest first.
    void getFlushedNotificationsWithCompletionHandler(
        const std::function<void(const QList<UXPopoverNotification::Ptr> &)> &block) const;
    void removeDeliveredNotificationsWithIdentifiers(const QStringList &identifiers);
    void removeAllDeliveredNotifications();
    void flushNotificationsWithIdentifiers(const QStringList &identifiers);
    // Gives the pending and delivered notices with the identifier that icon;
    // a delivered card keeps its place and its seen mark.
    void setImageOfNotificationsWithIdentifier(const QString &identifier, const QImage &image);
    // Gives the pending and delivered notices of the request's identifier
    // its content and action; a delivered card keeps its place and its seen
    // mark (what a notice says of something under way is no news).
    void replaceNotificationRequests(const UXPopoverNotificationRequest &request);

    [[nodiscard]] Signal::SlotPtr subscribe(std::function<void()> block);

    // The cards, position 0 (newest, top) first, and the seen positions.
    const QList<CardPtr> &cards() const
    {
        layOutCardsIfNeeded();
        return m_NotificationsViews;
    }
    const KRIndexSet &flushedPositions() const { return m_FlushedNotifications; }
    int pendingCount() const { return int(m_Requests.size()); }

    // (0, 0, width, max(height, last card's bottom + bottom inset)).
    QRectF _boundingRectWithContentSize(const QSizeF &contentSize) const;
    // Positions of the cards at least half visible in the rectangle
    // (document coordinates).
    KRIndexSet _viewsIndexesInRect(const QRectF &rect) const;
    // The card under a point of the document, or null.
    CardPtr cardAtPoint(const QPointF &documentPoint) const;
    // The part of the document on screen now (the bounds without a scroll view).
    QRectF documentVisibleRect() const;
    // Marks the cards at least half visible in the rectangle (document coordinates).
    void markVisibleInRect(const QRectF &rect);

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void updateTrackingAreas() override;
    void viewDidMoveToSuperview() override;
    void viewDidAppear() override;
    void viewDidDisappear() override;
    void mouseEntered(const UXEvent &event) override;
    void mouseExited(const UXEvent &event) override;
    void mouseMoved(const UXEvent &event) override;
    void mouseDragged(const UXEvent &event) override;
    void mouseDown(const UXEvent &event) override;
    void mouseUp(const UXEvent &event) override;

private:
    UXScrollView *enclosingScrollView() const;
    QPointF documentPoint(const UXEvent &event) const;
    void scheduleDequeue();
    void _dequeueRequests();
    // Places the cards now, or when first needed while cards wait to be
    // measured and the stack is hidden.
    void _relayoutCells();
    void layOutCardsIfNeeded() const;
    void layOutCards();
    void sizeCard(_UXPopoverNotificationView &card);
    void _flushNotificationsInIndexes(const KRIndexSet &indexes);
    void _shiftFlushedNotificationsIndexesToRight();
    void _shiftFlushedNotificationsIndexesByRemovingNotificationAtIndex(qsizetype index);
    void _shiftFlushedNotificationsIndexesByRemovingNotificationsInIndexes(const KRIndexSet &indexes);
    void changeNotificationsWithIdentifier(const QString &identifier,
                                           const std::function<void(UXPopoverNotificationRequest &)> &change);
    void _removeNotification(const UXPopoverNotification::Ptr &notification);
    void _closeNotificationButtonPressed(_UXPopoverNotificationView &card);
    void moveOver(const UXEvent &event, bool dragged);
    void refreshLooks();

    QList<UXPopoverNotificationRequest> m_Requests;
    QList<UXPopoverNotification::Ptr> m_Notifications;
    QList<CardPtr> m_NotificationsViews;
    KRIndexSet m_FlushedNotifications;
    QSet<QString> m_RequestsIdentifiersToFlush;
    std::weak_ptr<_UXPopoverNotificationView> m_AffectedCell;
    bool m_IsMouseOver = false;
    bool m_DidAppear = false;
    bool m_CardsNeedLayout = false;
    bool m_CardsNeedSizing = false; // some card not measured at the current width
    Signal m_Signal;
    KRSubscriptions m_ScrollSubscriptions;
    std::shared_ptr<bool> m_Alive = std::make_shared<bool>(true);
};
