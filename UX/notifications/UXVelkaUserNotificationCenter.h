// UXVelkaUserNotificationCenter: the centre that draws its own notification
// windows (UXVKUNCWindow), used when the desktop has no notification
// service with buttons.
//
//   auto center = std::make_shared<UXVelkaUserNotificationCenter>();   // the main screen
//   center->deliver(notification);
//
// Windows take fixed slots on the main screen (UXVKUNCLayoutManager): the
// first slot's top-right corner 30 points from the screen's top and right
// edges, further slots below it 89 points apart, then in the next column to
// the left (355 points apart). Slots that would cover a window the program
// keeps clear (the popover, UXScreen::reservedFrames) are not used while it
// shows, so the first free slot is beside or below it. A new window takes
// the free slot with the lowest number. When every slot is taken, records wait in a queue (a
// record waiting is not queued twice) and take the first slot that frees;
// discarding a waiting record ends it with activation 0 at once. After a
// change of the screens the windows are packed again into slots 0, 1, 2, …
// keeping their order; those that no longer fit end with activation 0.
// Without a main screen there are no slots and everything waits.
//
// When a window has closed, its slot is freed, the queue is served, and
// then the record's activation block runs with the window's activation.
// kReleaseDelay seconds after the last window has closed (and none showed
// again meanwhile), the heap's free pages that drawing them left go back to
// the system (KR::releaseFreeMemory, or the block set for tests).
// Main thread only.
#pragma once

#include "UX/notifications/UXUserNotification.h"

#include "base/KRSignal.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QSet>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class UXVKUNCWindow;

// Where the notification windows go: the main screen's frame in screen
// points (y up from the primary screen's bottom), and a signal when the
// screens change. The default follows Qt's primary screen.
class UXNotificationScreen
{
public:
    UXNotificationScreen();
    virtual ~UXNotificationScreen();
    UXNotificationScreen(const UXNotificationScreen &) = delete;
    UXNotificationScreen &operator=(const UXNotificationScreen &) = delete;

    // Nothing when there is no screen.
    virtual std::optional<QRectF> mainScreenFrame() const;
    // Frames the notifications keep clear of (screen points): the program's
    // windows that reserve their area.
    virtual QList<QRectF> keptClearFrames() const;
    // After a change of the screens or of the frames kept clear.
    KRSignal<> &didChangeScreenParameters() { return m_DidChange; }

protected:
    KRSignal<> m_DidChange;

private:
    void watch();
    class Watcher;
    std::unique_ptr<Watcher> m_Watcher;
};

// A screen of a set size (tests, the gallery).
class UXFixedNotificationScreen : public UXNotificationScreen
{
public:
    explicit UXFixedNotificationScreen(std::optional<QRectF> frame) : m_Frame(frame) {}
    std::optional<QRectF> mainScreenFrame() const override { return m_Frame; }
    QList<QRectF> keptClearFrames() const override { return m_KeptClear; }
    // Changes the frame and signals it.
    void setFrame(std::optional<QRectF> frame)
    {
        m_Frame = frame;
        m_DidChange.fire();
    }
    void setKeptClearFrames(QList<QRectF> frames)
    {
        m_KeptClear = std::move(frames);
        m_DidChange.fire();
    }

private:
    std::optional<QRectF> m_Frame;
    QList<QRectF> m_KeptClear;
};

// One slot: its number, its frame on the screen and the window in it.
struct _UXVKUNCRect
{
    unsigned index = 0;
    QRectF rect;
    UXVKUNCWindow *window = nullptr;
};

class UXVKUNCLayoutManager
{
public:
    static constexpr double kInset = 15;
    static constexpr double kGap = 15;

    explicit UXVKUNCLayoutManager(std::shared_ptr<UXNotificationScreen> screen);
    ~UXVKUNCLayoutManager();
    UXVKUNCLayoutManager(const UXVKUNCLayoutManager &) = delete;
    UXVKUNCLayoutManager &operator=(const UXVKUNCLayoutManager &) = delete;

    static QSizeF notificationSize(); // 340 × 74
    // The main screen's frame inset by 15 on every side; empty without a screen.
    QRectF screenRect() const;
    bool hasSpace() const { return !m_Empty.empty(); }
    int slotCount() const { return int(m_Empty.size() + m_Busy.size()); }
    // The windows of the busy slots, by slot number.
    QList<UXVKUNCWindow *> windows() const;
    // The slot a window is in.
    std::optional<unsigned> slotOfWindow(const UXVKUNCWindow *window) const;

    // The lowest free slot takes the window and moves it there; nothing
    // without space.
    void addWindow(UXVKUNCWindow *window);
    // Frees the window's slot.
    void removeWindow(UXVKUNCWindow *window);
    UXVKUNCWindow *findByUUID(const QString &uuid) const;

    // The slots of a screen rectangle's size, in order: (index, rectangle
    // relative to the rectangle's own origin less the inset).
    static void _enumerateScreenRects(const QSizeF &screenRectSize,
                                      const std::function<void(unsigned index, const QRectF &rect)> &block);
    // The slots of a main screen's frame that may be used (screen points, y
    // up), by number: those that come no nearer than the gap to any frame
    // kept clear.
    static std::map<unsigned, QRectF> usableSlots(const QRectF &screenFrame, const QList<QRectF> &keptClear);
    // Builds the slots again and packs the windows into them; windows that
    // do not fit are handed to the block (the centre ends them).
    void _screenResolutionChanged(const std::function<void(UXVKUNCWindow *)> &noRoom = {});

private:
    std::shared_ptr<UXNotificationScreen> m_Screen;
    QHash<QString, std::shared_ptr<_UXVKUNCRect>> m_Busy;      // by record uuid
    std::map<unsigned, std::shared_ptr<_UXVKUNCRect>> m_Empty; // by slot number
};

class UXVelkaUserNotificationCenter : public UXUserNotificationCenter
{
public:
    // On the desktop's main screen, or on the given one.
    UXVelkaUserNotificationCenter();
    explicit UXVelkaUserNotificationCenter(std::shared_ptr<UXNotificationScreen> screen);
    ~UXVelkaUserNotificationCenter() override;

    void deliver(const UXUserNotificationPtr &notification) override;
    void discard(const UXUserNotificationPtr &notification) override;

    UXVKUNCLayoutManager &layoutManager() { return *m_LayoutManager; }
    // Records waiting for a slot, oldest first.
    const QList<UXUserNotificationPtr> &queue() const { return m_NotificationQueue; }
    UXVKUNCWindow *windowForNotification(const UXUserNotificationPtr &notification) const;

    // After the windows' own end (deleted on a later turn).
    static constexpr double kReleaseDelay = 1;
    void setMemoryRelease(std::function<void()> release) { m_ReleaseMemory = std::move(release); }

private:
    void show(const UXUserNotificationPtr &notification);
    void windowWillClose(UXVKUNCWindow &window);
    void _deliverFromQueue();
    void screenChanged();

    std::unique_ptr<UXVKUNCLayoutManager> m_LayoutManager;
    std::shared_ptr<UXNotificationScreen> m_Screen;
    QList<UXUserNotificationPtr> m_NotificationQueue;
    QSet<UXVKUNCWindow *> m_Windows; // every window until it has closed, in a slot or not
    std::function<void()> m_ReleaseMemory;
    quint64 m_Shown = 0; // windows shown so far: a release waits for the last
    std::shared_ptr<bool> m_Alive = std::make_shared<bool>(true);
    KRSubscriptions m_Subscriptions;
};
