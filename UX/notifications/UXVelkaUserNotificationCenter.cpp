/*
 * Shows each notification record in a window of its own, placed in a numbered slot of the main
 * screen, or keeps it waiting while no slot is free. A record goes from deliver through show into
 * the layout manager's lowest free slot; when its window has closed, windowWillClose frees the
 * slot, serves the queue and reports the activation, in that order. The layout manager keeps each
 * slot in one of two tables, free or busy, and a change of the screens or of the frames kept clear
 * rebuilds both. Callbacks that may come late are tied to m_Alive, so they do nothing once the
 * centre is gone.
 */
#include "UX/notifications/UXVelkaUserNotificationCenter.h"

#include "base/KRScheduler.h"
#include "base/KRWhileAlive.h"
#include "UX/notifications/UXVKUNCWindow.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXScreen.h"
#include "platform/KRFreeMemory.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

// ---- UXNotificationScreen

// Qt's screen signals, forwarded as one change signal.
class UXNotificationScreen::Watcher : public QObject
{
public:
    explicit Watcher(UXNotificationScreen &owner) : m_Owner(owner)
    {
        // Without a GUI application nothing is connected, the reserved frames included, so this
        // watcher then never signals.
        auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
        if (!application)
            return;
        connect(application, &QGuiApplication::primaryScreenChanged, this, [this] { changed(); });
        connect(application, &QGuiApplication::screenAdded, this, [this] { changed(); });
        connect(application, &QGuiApplication::screenRemoved, this, [this] { changed(); });
        followPrimary();
        // Goes straight to the signal: the primary screen is still the same one, so its connection
        // needs no renewal.
        m_Reserved += UXScreen::reservedFramesDidChange().subscribe([this] { m_Owner.m_DidChange.fire(); });
    }

private:
    // Moves the geometry connection to the present primary screen. The old connection is dropped
    // first; otherwise each change would add one more, and a single resize would signal several
    // times.
    void followPrimary()
    {
        for (const QMetaObject::Connection &connection : std::as_const(m_ScreenConnections))
            disconnect(connection);
        m_ScreenConnections.clear();
        if (QScreen *screen = QGuiApplication::primaryScreen())
            m_ScreenConnections << connect(screen, &QScreen::geometryChanged, this, [this] { changed(); });
    }

    void changed()
    {
        followPrimary();
        m_Owner.m_DidChange.fire();
    }

    UXNotificationScreen &m_Owner;
    QList<QMetaObject::Connection> m_ScreenConnections;
    KRSubscriptions m_Reserved;
};

UXNotificationScreen::UXNotificationScreen()
{
    watch();
}

// Defined here because Watcher is a complete type only in this file. The watcher is declared after
// the signal it fires, so it is destroyed before it.
UXNotificationScreen::~UXNotificationScreen() = default;

void UXNotificationScreen::watch()
{
    m_Watcher = std::make_unique<Watcher>(*this);
}

std::optional<QRectF> UXNotificationScreen::mainScreenFrame() const
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return UX::screenRectFromGlobal(QRectF(screen->geometry()));
}

QList<QRectF> UXNotificationScreen::keptClearFrames() const
{
    return UXScreen::reservedFrames();
}

// ---- UXVKUNCLayoutManager

UXVKUNCLayoutManager::UXVKUNCLayoutManager(std::shared_ptr<UXNotificationScreen> screen) : m_Screen(std::move(screen))
{
    _screenResolutionChanged();
}

UXVKUNCLayoutManager::~UXVKUNCLayoutManager() = default;

QSizeF UXVKUNCLayoutManager::notificationSize()
{
    return QSizeF(UXVKUNCWindow::kWidth, UXVKUNCWindow::kHeight);
}

QRectF UXVKUNCLayoutManager::screenRect() const
{
    const std::optional<QRectF> frame = m_Screen ? m_Screen->mainScreenFrame() : std::nullopt;
    if (!frame)
        return QRectF();
    return frame->adjusted(kInset, kInset, -kInset, -kInset);
}

QList<UXVKUNCWindow *> UXVKUNCLayoutManager::windows() const
{
    // The hash has no order of its own; the map sorts by slot number, which is the order a
    // repacking keeps.
    std::map<unsigned, UXVKUNCWindow *> ordered;
    for (const auto &slot : m_Busy)
        ordered[slot->index] = slot->window;
    QList<UXVKUNCWindow *> list;
    for (const auto &[index, window] : ordered)
        list.append(window);
    return list;
}

std::optional<unsigned> UXVKUNCLayoutManager::slotOfWindow(const UXVKUNCWindow *window) const
{
    if (!window)
        return std::nullopt;
    const auto slot = m_Busy.value(window->notification()->uuid());
    // The window is compared as well as the uuid, because a window that lost its slot may still be
    // fading while another one has the slot under the same uuid.
    if (!slot || slot->window != window)
        return std::nullopt;
    return slot->index;
}

// The busy table holds one slot per uuid, so a second window with the same uuid would push the
// first one's slot out of both tables. The centre's deliver checks for this beforehand.
void UXVKUNCLayoutManager::addWindow(UXVKUNCWindow *window)
{
    if (!window || m_Empty.empty())
        return;
    const auto first = m_Empty.begin();
    const std::shared_ptr<_UXVKUNCRect> slot = first->second;
    m_Empty.erase(first);
    slot->window = window;
    window->setFrame(slot->rect);
    m_Busy.insert(window->notification()->uuid(), slot);
}

void UXVKUNCLayoutManager::removeWindow(UXVKUNCWindow *window)
{
    if (!window)
        return;
    const QString uuid = window->notification()->uuid();
    const auto slot = m_Busy.value(uuid);
    // A window that lost its slot in a screen change comes here too when it closes; it must not
    // free a slot it does not hold.
    if (!slot || slot->window != window)
        return;
    m_Busy.remove(uuid);
    slot->window = nullptr;
    m_Empty[slot->index] = slot;
}

UXVKUNCWindow *UXVKUNCLayoutManager::findByUUID(const QString &uuid) const
{
    const auto slot = m_Busy.value(uuid);
    return slot ? slot->window : nullptr;
}

// Counts down each column from the top right, then goes one column to the left. A screen of 1440 ×
// 900 gives a size of 1410 × 870: x runs 1070, 715, 360, 5 and y runs 796, 707 and so on to 84, so
// there are 4 columns of 9 rows, 36 slots. A position of exactly 0 is already refused.
void UXVKUNCLayoutManager::_enumerateScreenRects(const QSizeF &size,
                                                 const std::function<void(unsigned, const QRectF &)> &block)
{
    const QSizeF window = notificationSize();
    unsigned index = 0;
    for (int column = 0;; ++column) {
        const double x = size.width() - window.width() - (window.width() + kGap) * column;
        if (!(x > 0))
            break;
        for (int row = 0;; ++row) {
            const double y = size.height() - window.height() - (window.height() + kGap) * row;
            if (!(y > 0))
                break;
            block(index++, QRectF(QPointF(x, y), window));
        }
    }
}

std::map<unsigned, QRectF> UXVKUNCLayoutManager::usableSlots(const QRectF &screenFrame, const QList<QRectF> &keptClear)
{
    std::map<unsigned, QRectF> slots;
    const QRectF inset = screenFrame.adjusted(kInset, kInset, -kInset, -kInset);
    if (screenFrame.isEmpty() || inset.isEmpty())
        return slots;
    // Placed on the screen's own origin: slot 0 sits 30 points from its top and right edges.
    const QPointF origin = screenFrame.topLeft();
    _enumerateScreenRects(inset.size(), [&](unsigned index, const QRectF &rect) {
        const QRectF placed = rect.translated(origin);
        // The slot is widened by the gap before the test. Rectangles that only touch do not
        // intersect, so a frame exactly 15 points away leaves the slot usable.
        const QRectF margin = placed.adjusted(-kGap, -kGap, kGap, kGap);
        for (const QRectF &clear : keptClear) {
            if (!clear.isEmpty() && margin.intersects(clear))
                return;
        }
        // A slot left out still used up its number, so the numbers may have holes but stand for
        // the same places whatever is kept clear.
        slots[index] = placed;
    });
    return slots;
}

void UXVKUNCLayoutManager::_screenResolutionChanged(const std::function<void(UXVKUNCWindow *)> &noRoom)
{
    // Must be read before the tables are cleared, since the busy slots are the only record of the
    // windows' order.
    const QList<UXVKUNCWindow *> old = windows();
    m_Busy.clear();
    m_Empty.clear();
    const std::optional<QRectF> frame = m_Screen ? m_Screen->mainScreenFrame() : std::nullopt;
    if (frame) {
        for (const auto &[index, rect] : usableSlots(*frame, m_Screen->keptClearFrames())) {
            auto slot = std::make_shared<_UXVKUNCRect>();
            slot->index = index;
            slot->rect = rect;
            m_Empty[index] = slot;
        }
    }
    for (UXVKUNCWindow *window : old) {
        if (hasSpace())
            addWindow(window);
        else if (noRoom)
            noRoom(window);
    }
}

// ---- UXVelkaUserNotificationCenter

UXVelkaUserNotificationCenter::UXVelkaUserNotificationCenter()
    : UXVelkaUserNotificationCenter(std::make_shared<UXNotificationScreen>())
{
}

// The layout manager is declared before m_Screen, so it copies the pointer before the move empties
// the parameter. It does not listen to the screen itself; the centre does, because a change may
// also end windows and let waiting records show.
UXVelkaUserNotificationCenter::UXVelkaUserNotificationCenter(std::shared_ptr<UXNotificationScreen> screen)
    : m_LayoutManager(std::make_unique<UXVKUNCLayoutManager>(screen)), m_Screen(std::move(screen)),
      m_ReleaseMemory(&KR::releaseFreeMemory)
{
    if (m_Screen) {
        m_Subscriptions += m_Screen->didChangeScreenParameters().subscribe(
            KR::whileAlive(m_Alive, [this](const auto &) {
                screenChanged();
            }));
    }
}

UXVelkaUserNotificationCenter::~UXVelkaUserNotificationCenter()
{
    m_Subscriptions.clear();
    // The windows go with the centre, and no block is called.
    for (UXVKUNCWindow *window : std::as_const(m_Windows)) {
        // Without its block a window can't call windowWillClose and change m_Windows while this
        // loop walks it.
        window->setWillClose(nullptr);
        delete window;
    }
}

// A record whose uuid is already in a slot or in the queue is ignored, so delivering it twice
// shows it once.
void UXVelkaUserNotificationCenter::deliver(const UXUserNotificationPtr &notification)
{
    if (!notification || m_LayoutManager->findByUUID(notification->uuid()))
        return;
    for (const UXUserNotificationPtr &waiting : std::as_const(m_NotificationQueue)) {
        if (waiting->uuid() == notification->uuid())
            return;
    }
    if (m_LayoutManager->hasSpace())
        show(notification);
    else
        m_NotificationQueue.append(notification);
}

void UXVelkaUserNotificationCenter::discard(const UXUserNotificationPtr &notification)
{
    if (!notification)
        return;
    for (qsizetype i = 0; i < m_NotificationQueue.size(); ++i) {
        if (m_NotificationQueue.at(i)->uuid() == notification->uuid()) {
            // It never showed; it still ends, so that its producer can go on.
            const UXUserNotificationPtr waiting = m_NotificationQueue.takeAt(i);
            // The block may deliver, discard or end this centre, so the record has already left
            // the queue, the local pointer keeps it, and nothing is touched afterwards.
            waiting->_activate(UXUserNotificationActivationTypeNone);
            return;
        }
    }
    if (UXVKUNCWindow *window = m_LayoutManager->findByUUID(notification->uuid()))
        window->discard();
}

UXVKUNCWindow *UXVelkaUserNotificationCenter::windowForNotification(const UXUserNotificationPtr &notification) const
{
    return notification ? m_LayoutManager->findByUUID(notification->uuid()) : nullptr;
}

// The caller has made sure there is a free slot. The closing block and the slot's frame are set
// before deliver, which makes the window visible.
void UXVelkaUserNotificationCenter::show(const UXUserNotificationPtr &notification)
{
    ++m_Shown;
    auto *window = new UXVKUNCWindow(notification);
    window->setWillClose(KR::whileAlive(m_Alive, [this](const auto &, UXVKUNCWindow &closed) {
        windowWillClose(closed);
    }));
    m_Windows.insert(window);
    m_LayoutManager->addWindow(window);
    window->deliver();
}

void UXVelkaUserNotificationCenter::windowWillClose(UXVKUNCWindow &window)
{
    const UXUserNotificationPtr notification = window.notification();
    const UXUserNotificationActivationType type = window.activationType();
    m_LayoutManager->removeWindow(&window);
    // Taken out before the activation block runs, so that a centre ended by that block does not
    // delete this window as well.
    m_Windows.remove(&window);
    window.deleteLater(); // inside its own animation's completion
    // Comes before the test below: a waiting record that takes the freed slot puts its window into
    // m_Windows, and no release is planned.
    _deliverFromQueue();
    if (m_Windows.isEmpty()) {
        // Tells whether another window showed during the delay. If the third window closes last, 3
        // is kept; should a fourth open and close within the second, this call finds 4 and leaves
        // the release to the fourth's own.
        const quint64 shown = m_Shown;
        KRScheduler::current().post(kReleaseDelay, KR::whileAlive(m_Alive, [this, shown](const auto &) {
            if (shown == m_Shown && m_Windows.isEmpty() && m_ReleaseMemory)
                m_ReleaseMemory();
        }));
    }
    notification->_activate(type); // may end this centre
}

void UXVelkaUserNotificationCenter::_deliverFromQueue()
{
    // Each round fills one slot, so the loop ends when the slots or the records run out.
    while (!m_NotificationQueue.isEmpty() && m_LayoutManager->hasSpace())
        show(m_NotificationQueue.takeFirst());
}

void UXVelkaUserNotificationCenter::screenChanged()
{
    m_LayoutManager->_screenResolutionChanged([](UXVKUNCWindow *window) {
        // Out of room: it fades out where it is and ends with activation 0.
        window->discard();
    });
    // A change may also bring more slots; waiting records get those that the repacked windows left
    // free.
    _deliverFromQueue();
}
