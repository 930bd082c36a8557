/*
 * Turns queued notification requests into a stack of cards inside a scroll view and tracks which
 * cards have been seen. A request moves from m_Requests through _dequeueRequests into
 * m_Notifications and m_NotificationsViews, two lists that must keep the same length and order,
 * while m_FlushedNotifications holds seen positions within them. Code that inserts or removes a
 * card therefore has to adjust those positions in the same call, then relayout and fire the
 * signal. Measuring waits while the stack is hidden, so code that reads card frames first calls
 * layOutCardsIfNeeded. Pointer events are converted to document coordinates and passed to the card
 * beneath.
 */
#include "UX/popover/notifications/UXPopoverNotificationsStackView.h"

#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"
#include "UX/popover/notifications/UXPopoverNotificationView.h"
#include "UX/tiles/UXScrollView.h"

#include <QPainter>

#include <algorithm>

UXPopoverNotificationsStackView::UXPopoverNotificationsStackView(const QRectF &frame, QWidget *parent)
    : UXView(frame, parent)
{
}

UXPopoverNotificationsStackView::~UXPopoverNotificationsStackView()
{
    *m_Alive = false;
    m_ScrollSubscriptions.clear();
    m_Signal.unsubscribeAll();
}

UXScrollView *UXPopoverNotificationsStackView::enclosingScrollView() const
{
    // The cast gives null both without a superview and when the superview is not a scroll view;
    // callers then fall back to the stack's own bounds or coordinates.
    return dynamic_cast<UXScrollView *>(superview());
}

QRectF UXPopoverNotificationsStackView::documentVisibleRect() const
{
    if (const UXScrollView *scroll = enclosingScrollView())
        return scroll->documentVisibleRect();
    return bounds();
}

QPointF UXPopoverNotificationsStackView::documentPoint(const UXEvent &event) const
{
    const QPointF point = event.locationInView(this);
    // The scroll offset is added because cards are placed in document coordinates: a click at y 20
    // with the document scrolled by 100 means y 120. drawRect applies the opposite translation.
    if (const UXScrollView *scroll = enclosingScrollView())
        return point + scroll->scrollOffset();
    return point;
}

// --- Requests ------------------------------------------------------------------------

void UXPopoverNotificationsStackView::addNotificationRequest(const UXPopoverNotificationRequest &request)
{
    // Only the change from empty to non-empty starts a turn. With requests already waiting, a turn
    // is already due, and _dequeueRequests schedules the next one itself while any remain.
    const bool wasEmpty = m_Requests.isEmpty();
    m_Requests.append(request);
    if (wasEmpty)
        scheduleDequeue();
}

void UXPopoverNotificationsStackView::scheduleDequeue()
{
    // One request per turn: never wait for the others inside a handler.
    performAfterDelay(0, KRRunLoopCommonModes(), KR::whileAlive(this, &UXPopoverNotificationsStackView::_dequeueRequests));
}

void UXPopoverNotificationsStackView::getPendingNotificationRequestsWithCompletionHandler(
    const std::function<void(const QList<UXPopoverNotificationRequest> &)> &block) const
{
    // The block reads the live queue through a reference, so it must copy what it wants to keep
    // and not alter the queue while iterating.
    if (block)
        block(m_Requests);
}

void UXPopoverNotificationsStackView::removePendingNotificationRequestsWithIdentifiers(const QStringList &identifiers)
{
    m_Requests.removeIf([&](const UXPopoverNotificationRequest &request) {
        return identifiers.contains(request.identifier());
    });
}

void UXPopoverNotificationsStackView::removeAllPendingNotifications()
{
    m_Requests.clear();
}

void UXPopoverNotificationsStackView::getDeliveredNotificationsWithCompletionHandler(
    const std::function<void(const QList<UXPopoverNotification::Ptr> &)> &block) const
{
    if (block)
        block(m_Notifications);
}

void UXPopoverNotificationsStackView::getFlushedNotificationsWithCompletionHandler(
    const std::function<void(const QList<UXPopoverNotification::Ptr> &)> &block) const
{
    QList<UXPopoverNotification::Ptr> flushed;
    // Every seen position is used directly as an index into m_Notifications, which is why each
    // insertion and removal must keep the marks in step with the list.
    for (const qsizetype position : m_FlushedNotifications)
        flushed.append(m_Notifications.at(position));
    if (block)
        block(flushed);
}

void UXPopoverNotificationsStackView::_dequeueRequests()
{
    // The queue can be empty here although a turn was scheduled, because pending requests may have
    // been removed in the meantime.
    if (m_Requests.isEmpty())
        return;
    const UXPopoverNotificationRequest request = m_Requests.takeFirst();
    auto notification = std::make_shared<const UXPopoverNotification>(request);
    auto card = std::make_shared<_UXPopoverNotificationView>(notification, this);
    sizeCard(*card);
    card->setAction(KR::whileAlive(this, [](const auto &self, _UXPopoverNotificationView &closed) {
        self->_closeNotificationButtonPressed(closed);
    }));
    m_Notifications.prepend(notification);
    m_NotificationsViews.prepend(card);
    // The marks move right together with the cards before position 0 may be marked below. With
    // marks {0, 2}, the same two cards are at {1, 3} after the prepend, and the new card starts
    // unseen.
    _shiftFlushedNotificationsIndexesToRight();
    _relayoutCells();
    // Removing the identifier from the set also tells whether it was there, so one early flush
    // request marks one delivery; a later notice with the same identifier starts unseen.
    if (m_RequestsIdentifiersToFlush.remove(request.identifier()))
        m_FlushedNotifications.addIndex(0);
    m_Signal.fire(nullptr);
    if (!m_Requests.isEmpty())
        scheduleDequeue();
}

// --- Delivered cards ------------------------------------------------------------------

void UXPopoverNotificationsStackView::removeDeliveredNotificationsWithIdentifiers(const QStringList &identifiers)
{
    KRIndexSet collected;
    // The hovered card is forgotten if it is among those removed, so that a later pointer event
    // sends no exit to a card that has left the stack.
    const auto affected = m_AffectedCell.lock();
    for (qsizetype position = 0; position < m_Notifications.size(); ++position) {
        if (!identifiers.contains(m_Notifications.at(position)->request().identifier()))
            continue;
        collected.addIndex(position);
        if (affected == m_NotificationsViews.at(position))
            m_AffectedCell.reset();
    }
    if (collected.isEmpty())
        return;
    // All positions in the set refer to the lists as they were before the removal, and the helper
    // makes its own correction for the earlier ones.
    _shiftFlushedNotificationsIndexesByRemovingNotificationsInIndexes(collected);
    const QList<qsizetype> positions = collected.toList();
    // Removing from the highest position down keeps the lower collected positions valid. For {1,
    // 3}, position 3 goes first and 1 still names the same card.
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        m_NotificationsViews.removeAt(*it);
        m_Notifications.removeAt(*it);
    }
    _relayoutCells();
    m_Signal.fire(nullptr);
}

void UXPopoverNotificationsStackView::removeAllDeliveredNotifications()
{
    m_NotificationsViews.clear();
    m_Notifications.clear();
    // The marks must go with the lists, since a leftover position would index past the end.
    // Identifiers waiting in m_RequestsIdentifiersToFlush stay and still apply to future
    // deliveries.
    m_FlushedNotifications.removeAllIndexes();
    m_AffectedCell.reset();
    _relayoutCells();
    m_Signal.fire(nullptr);
}

void UXPopoverNotificationsStackView::flushNotificationsWithIdentifiers(const QStringList &identifiers)
{
    KRIndexSet indexes;
    for (const QString &identifier : identifiers) {
        // The search stops at the first match, which is the newest delivered notice with that
        // identifier. An identifier without a delivered card is remembered until _dequeueRequests
        // delivers a request bearing it.
        const auto it = std::find_if(m_Notifications.cbegin(), m_Notifications.cend(),
                                     [&](const auto &n) { return n->request().identifier() == identifier; });
        if (it != m_Notifications.cend())
            indexes.addIndex(it - m_Notifications.cbegin());
        else
            m_RequestsIdentifiersToFlush.insert(identifier);
    }
    _flushNotificationsInIndexes(indexes);
}

void UXPopoverNotificationsStackView::setImageOfNotificationsWithIdentifier(const QString &identifier,
                                                                          const QImage &image)
{
    changeNotificationsWithIdentifier(identifier, [&](UXPopoverNotificationRequest &request) {
        UXPopoverNotificationContent content = request.content();
        content.setImage(image);
        request.setContent(content);
    });
}

void UXPopoverNotificationsStackView::replaceNotificationRequests(const UXPopoverNotificationRequest &request)
{
    changeNotificationsWithIdentifier(request.identifier(), [&](UXPopoverNotificationRequest &changed) {
        changed = request;
    });
}

// Applies a change to pending requests in place, and to delivered ones by building a new
// notification and card at the same position. The positions do not move, so the seen marks need no
// shift, and the signal is not fired because the unseen count stays as it was.
void UXPopoverNotificationsStackView::changeNotificationsWithIdentifier(
    const QString &identifier, const std::function<void(UXPopoverNotificationRequest &)> &change)
{
    for (UXPopoverNotificationRequest &request : m_Requests) {
        if (request.identifier() == identifier)
            change(request);
    }
    bool changed = false;
    for (qsizetype position = 0; position < m_Notifications.size(); ++position) {
        if (m_Notifications.at(position)->request().identifier() != identifier)
            continue;
        // The delivered notification is held as const, so the change is made to a copy of its
        // request and a new notification is built from that.
        UXPopoverNotificationRequest request = m_Notifications.at(position)->request();
        change(request);
        auto notification = std::make_shared<const UXPopoverNotification>(request);
        const CardPtr old = m_NotificationsViews.at(position);
        auto card = std::make_shared<_UXPopoverNotificationView>(notification, this);
        sizeCard(*card);
        // The old card's close action is carried over; without it the replacement could not remove
        // itself from the stack.
        card->setAction(old->action());
        // The replaced card no longer receives events. With the reference reset, the next pointer
        // move treats the new card as freshly entered.
        if (m_AffectedCell.lock() == old)
            m_AffectedCell.reset();
        m_Notifications[position] = notification;
        m_NotificationsViews[position] = card;
        changed = true;
    }
    if (changed)
        _relayoutCells();
}

void UXPopoverNotificationsStackView::_closeNotificationButtonPressed(_UXPopoverNotificationView &card)
{
    _removeNotification(card.notification());
}

void UXPopoverNotificationsStackView::_removeNotification(const UXPopoverNotification::Ptr &notification)
{
    // The lookup compares shared pointers, not identifiers, so of two notices with one identifier
    // only the closed one goes. The result is -1 when the notice has already been removed or
    // replaced, and the call then does nothing.
    const qsizetype position = m_Notifications.indexOf(notification);
    if (position < 0)
        return;
    if (m_AffectedCell.lock() == m_NotificationsViews.at(position))
        m_AffectedCell.reset();
    m_NotificationsViews.removeAt(position);
    m_Notifications.removeAt(position);
    _shiftFlushedNotificationsIndexesByRemovingNotificationAtIndex(position);
    _relayoutCells();
    // The badge counts what is left.
    m_Signal.fire(nullptr);
}

UXPopoverNotificationsStackView::Signal::SlotPtr UXPopoverNotificationsStackView::subscribe(std::function<void()> block)
{
    auto slot = m_Signal.subscribe([block = std::move(block)](std::nullptr_t) {
        if (block)
            block();
    });
    // Only the new slot is fired, so earlier subscribers do not hear a change that did not happen.
    slot->fireAsync(nullptr);
    return slot;
}

// --- Seen marks -----------------------------------------------------------------------

void UXPopoverNotificationsStackView::_flushNotificationsInIndexes(const KRIndexSet &indexes)
{
    m_FlushedNotifications.addIndexes(indexes);
    m_Signal.fire(nullptr);
}

void UXPopoverNotificationsStackView::_shiftFlushedNotificationsIndexesToRight()
{
    m_FlushedNotifications.shiftIndexesStartingAtIndex(0, 1);
}

void UXPopoverNotificationsStackView::_shiftFlushedNotificationsIndexesByRemovingNotificationAtIndex(qsizetype index)
{
    // The shift starts just after the removed card. With marks {1, 3} and card 1 removed, 3
    // becomes 2, and mark 1 has to go in the same shift since nothing else here takes it out.
    m_FlushedNotifications.shiftIndexesStartingAtIndex(index + 1, -1);
}

void UXPopoverNotificationsStackView::_shiftFlushedNotificationsIndexesByRemovingNotificationsInIndexes(
    const KRIndexSet &indexes)
{
    if (indexes.isEmpty() || m_FlushedNotifications.isEmpty())
        return;
    qsizetype handled = 0;
    for (const qsizetype position : indexes) {
        // Each removal already handled moved the remaining cards one place left. For the original
        // positions {1, 3}, the first step works at 1 and the second at 3 - 1 = 2. This needs the
        // set to be walked in ascending order.
        const qsizetype at = position - handled;
        if (!m_FlushedNotifications.isEmpty() && m_FlushedNotifications.lastIndex() >= at)
            _shiftFlushedNotificationsIndexesByRemovingNotificationAtIndex(at);
        ++handled;
    }
}

QRectF UXPopoverNotificationsStackView::_boundingRectWithContentSize(const QSizeF &contentSize) const
{
    layOutCardsIfNeeded();
    double height = contentSize.height();
    // Cards of heights 60 and 80 occupy 5 to 65 and 65 to 145, so the stack needs 150. A content
    // height of 400 still gives 400, and one of 100 gives 150.
    if (!m_NotificationsViews.isEmpty())
        height = std::max(height, UX::maxY(m_NotificationsViews.last()->frame()) + kBottomInset);
    return QRectF(0, 0, contentSize.width(), height);
}

KRIndexSet UXPopoverNotificationsStackView::_viewsIndexesInRect(const QRectF &rect) const
{
    layOutCardsIfNeeded();
    KRIndexSet result;
    if (m_NotificationsViews.isEmpty())
        return result;
    const UXScrollView *scroll = enclosingScrollView();
    const QSizeF contentSize = scroll ? scroll->contentSize() : bounds().size();
    const QRectF bounding = _boundingRectWithContentSize(contentSize);
    // The insets are cut off so that they never count towards visibility. In a stack 150 high the
    // rectangle is limited to y 5 to 145.
    const QRectF content(bounding.x(), bounding.y() + kTopInset, bounding.width(),
                         bounding.height() - kTopInset - kBottomInset);
    const QRectF visible = rect.intersected(content);
    for (qsizetype position = 0; position < m_NotificationsViews.size(); ++position) {
        const QRectF frame = m_NotificationsViews.at(position)->frame();
        const QRectF part = frame.intersected(visible);
        // A card from y 5 to 65 needs 30 of its 60 units visible: a rectangle starting at 30 shows
        // 35 and counts, one starting at 40 shows 25 and does not. A card without height is never
        // counted, since its part is empty.
        if (!part.isEmpty() && part.height() >= 0.5 * frame.height())
            result.addIndex(position);
    }
    return result;
}

void UXPopoverNotificationsStackView::markVisibleInRect(const QRectF &rect)
{
    _flushNotificationsInIndexes(_viewsIndexesInRect(rect));
}

void UXPopoverNotificationsStackView::viewDidAppear()
{
    layOutCardsIfNeeded();
    // A repeated call while already shown stops here, though it has laid out any waiting cards
    // above. viewDidDisappear clears the flag so that the next appearance marks again.
    if (m_DidAppear)
        return;
    m_DidAppear = true;
    markVisibleInRect(documentVisibleRect());
    // Shown before its place is laid out (a page coming into the popover):
    // the cards on screen once the layout has settled count too.
    performAfterDelay(0, KRRunLoopCommonModes(), KR::whileAlive(this, [](const auto &self) {
        // The stack may have gone off screen before this turn comes, and cards nobody could see
        // must not be marked.
        if (self->m_DidAppear && self->isVisible())
            self->markVisibleInRect(self->documentVisibleRect());
    }));
}

void UXPopoverNotificationsStackView::viewDidDisappear()
{
    m_DidAppear = false;
}

void UXPopoverNotificationsStackView::viewDidMoveToSuperview()
{
    // Subscriptions to the previous scroll view go first, even when there is no new one, so its
    // scrolling no longer marks cards here.
    m_ScrollSubscriptions.clear();
    UXScrollView *scroll = enclosingScrollView();
    if (!scroll)
        return;
    m_ScrollSubscriptions += scroll->boundsDidChange.subscribe(KR::whileAlive(this, [](const auto &self) {
        self->markVisibleInRect(self->documentVisibleRect());
    }));
}

// --- Layout and drawing ---------------------------------------------------------------

void UXPopoverNotificationsStackView::setFrame(const QRectF &frame)
{
    // The old width has to be read before the base class stores the new frame. A change of height
    // alone leaves the text wrapping as it is and skips the measuring.
    const double oldWidth = this->frame().width();
    UXView::setFrame(frame);
    if (frame.width() == oldWidth)
        return;
    if (isVisible()) {
        for (const CardPtr &card : m_NotificationsViews)
            card->sizeToWidth(frame.width());
    } else if (!m_NotificationsViews.isEmpty()) {
        m_CardsNeedSizing = true;
    }
    _relayoutCells();
}

void UXPopoverNotificationsStackView::sizeCard(_UXPopoverNotificationView &card)
{
    if (isVisible())
        card.sizeToWidth(bounds().width());
    else
        m_CardsNeedSizing = true;
}

void UXPopoverNotificationsStackView::_relayoutCells()
{
    // Placing measured cards lays out no text: done at once, so the
    // document and the scroll offset follow every change as before.
    if (m_CardsNeedSizing && !isVisible()) {
        // A hidden stack with unmeasured cards only notes that placing is due. Hidden cards that
        // are all measured are still placed at once.
        m_CardsNeedLayout = true;
        return;
    }
    layOutCards();
}

void UXPopoverNotificationsStackView::layOutCardsIfNeeded() const
{
    // Geometry is part of what the stack shows: made on demand from a const accessor.
    if (m_CardsNeedLayout || m_CardsNeedSizing)
        const_cast<UXPopoverNotificationsStackView *>(this)->layOutCards();
}

void UXPopoverNotificationsStackView::layOutCards()
{
    // Both flags are cleared before any work, because _boundingRectWithContentSize below calls
    // layOutCardsIfNeeded, which would otherwise come back here without end.
    m_CardsNeedLayout = false;
    if (m_CardsNeedSizing) {
        m_CardsNeedSizing = false;
        // The flag does not say which card is unmeasured, so all of them are sized again, which
        // also covers a width that changed while the stack was hidden.
        for (const CardPtr &card : m_NotificationsViews)
            card->sizeToWidth(bounds().width());
    }
    double y = kTopInset;
    for (const CardPtr &card : m_NotificationsViews) {
        card->setFrameOrigin(QPointF(0, y));
        y += card->frame().height();
    }
    if (UXScrollView *scroll = enclosingScrollView())
        scroll->setDocumentSize(_boundingRectWithContentSize(scroll->contentSize()).size());
    setNeedsDisplay();
}

void UXPopoverNotificationsStackView::refreshLooks()
{
    for (const CardPtr &card : m_NotificationsViews) {
        if (card->wantsUpdateLayer())
            card->updateLayer();
    }
    setNeedsDisplay();
}

void UXPopoverNotificationsStackView::drawRect(QPainter &painter, const QRectF &)
{
    layOutCardsIfNeeded();
    for (const CardPtr &card : m_NotificationsViews) {
        if (card->wantsUpdateLayer())
            card->updateLayer();
    }
    const QRectF visible = documentVisibleRect();
    painter.save();
    // Moves the document so that its visible top left lands on the view's origin: with the visible
    // part starting at 100, a card at 120 is drawn at 20.
    painter.translate(-visible.topLeft());
    for (const CardPtr &card : m_NotificationsViews) {
        // The visible part is widened by 10 above and below, so a card that ends 6 units above the
        // top edge is still drawn.
        if (card->frame().intersects(visible.adjusted(0, -10, 0, 10)))
            card->draw(painter);
    }
    painter.restore();
}

// --- Pointer ------------------------------------------------------------------------------

void UXPopoverNotificationsStackView::updateTrackingAreas()
{
    updateDefaultTrackingArea(true);
}

UXPopoverNotificationsStackView::CardPtr UXPopoverNotificationsStackView::cardAtPoint(const QPointF &point) const
{
    layOutCardsIfNeeded();
    for (const CardPtr &card : m_NotificationsViews) {
        // Cards touch without a gap and QRectF counts its edges as inside, so a point on a shared
        // edge goes to the upper, newer card.
        if (card->frame().contains(point))
            return card;
    }
    return nullptr;
}

void UXPopoverNotificationsStackView::mouseEntered(const UXEvent &event)
{
    const QPointF point = documentPoint(event);
    // The flag stays false when the pointer enters where there is no card; moveOver then sets it
    // once a card is reached.
    if (!m_IsMouseOver) {
        if (const CardPtr card = cardAtPoint(point)) {
            m_IsMouseOver = true;
            m_AffectedCell = card;
            card->mouseEntered(point);
            refreshLooks();
        }
    }
}

void UXPopoverNotificationsStackView::mouseExited(const UXEvent &event)
{
    if (!m_IsMouseOver)
        return;
    m_IsMouseOver = false;
    // The reference is weak, so a card that has been destroyed gets no exit, while the hover state
    // is still reset.
    if (const CardPtr card = m_AffectedCell.lock())
        card->mouseExited(documentPoint(event));
    m_AffectedCell.reset();
    refreshLooks();
}

// Handles moves and drags alike: it compares the card under the pointer with the one hovered
// before, sends the exit before the entry when they differ, and then passes on the move itself.
// With no card under the pointer and none hovered before, nothing happens.
void UXPopoverNotificationsStackView::moveOver(const UXEvent &event, bool dragged)
{
    const QPointF point = documentPoint(event);
    const CardPtr affected = m_AffectedCell.lock();
    if (const CardPtr card = cardAtPoint(point)) {
        m_IsMouseOver = true;
        if (card != affected) {
            // No waiting here: the exit and the entry go out in this turn.
            if (affected)
                affected->mouseExited(point);
            card->mouseEntered(point);
        }
        m_AffectedCell = card;
        if (dragged)
            card->mouseDragged(point);
        else
            card->mouseMoved(point);
        refreshLooks();
    } else if (affected) {
        affected->mouseExited(point);
        m_AffectedCell.reset();
        // The pointer has left the card but may still be over the stack, for instance in an inset.
        // This test uses view coordinates, because the bounds, unlike the card frames, do not
        // scroll.
        m_IsMouseOver = bounds().contains(event.locationInView(this));
        refreshLooks();
    }
}

void UXPopoverNotificationsStackView::mouseMoved(const UXEvent &event)
{
    moveOver(event, false);
}

void UXPopoverNotificationsStackView::mouseDragged(const UXEvent &event)
{
    moveOver(event, true);
}

void UXPopoverNotificationsStackView::mouseDown(const UXEvent &event)
{
    const QPointF point = documentPoint(event);
    if (const CardPtr card = cardAtPoint(point)) {
        card->mouseDown(point);
        refreshLooks();
    }
}

void UXPopoverNotificationsStackView::mouseUp(const UXEvent &event)
{
    const QPointF point = documentPoint(event);
    // The release may run an action that destroys the stack. The local copy of the flag outlives
    // it and is checked before any member is touched again.
    const std::shared_ptr<bool> alive = m_Alive;
    // The local pointer also keeps the card alive while its own close action removes it from the
    // stack's lists.
    if (const CardPtr card = cardAtPoint(point)) {
        card->mouseUp(point);
        if (*alive)
            refreshLooks();
    }
}
