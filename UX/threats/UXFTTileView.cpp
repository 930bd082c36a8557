/*
 * Shows the threat records of a registry as a grid of tiles, newest detection first, with a detail
 * panel, context menu, hot keys and a neutralize-all command. A sight over the registry supplies
 * the order and the indexes; its events become either a full reload or work on single tiles, and
 * the data source and delegate callbacks read the same sight. The action menu factory depends on
 * the window, registry and config, so a change of one of them rebuilds the factory and then
 * reloads, which hands it to the new tiles. Additions and completed removals mark the view for one
 * delayed reload, and code that works by index runs a waiting reload first.
 */
#include "UX/threats/UXFTTileView.h"

#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"
#include "UX/settings/UXConfig.h"
#include "UX/threats/UXFTActionMenuFactory.h"
#include "UX/threats/UXFTTileCell.h"
#include "UX/threats/UXFTViewPanelView.h"
#include "UX/tiles/UXScrollView.h"
#include "UX/toolkit/UXBaseWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>

// Maps a key press to the position code that handleHotKeys switches on, or -1 when the key is in
// neither table.
int UXANSIVirtualKeyCode(const QKeyEvent &event)
{
    // The keyboard's scan code (X11 and Wayland keycodes are evdev + 8),
    // which names the key's place whatever the layout.
    static const QHash<quint32, int> byEvdev = {
        {30, 0},  {31, 1},  {32, 2},  {33, 3},  {35, 4},  {34, 5},  {44, 6},  {45, 7},  {46, 8},  {47, 9},
        {48, 11}, {16, 12}, {17, 13}, {18, 14}, {19, 15}, {21, 16}, {20, 17}, {22, 32}, {23, 34}, {24, 31},
        {25, 35}, {36, 38}, {37, 40}, {38, 37}, {49, 45}, {50, 46}, {26, 33}, {27, 30}, {39, 41}, {40, 39},
    };
    // Codes up to 8 cannot be evdev + 8 and fall through to the key name. Example: scan code 40
    // gives evdev 32 and so 2, the same result as Key_D below. A scan code that is present but not
    // in the table returns -1 at once, without trying the key name.
    if (const quint32 scanCode = event.nativeScanCode(); scanCode > 8)
        return byEvdev.value(scanCode - 8, -1);
    // No scan code (synthesised events): the key as Qt names it.
    static const QHash<int, int> byKey = {
        {Qt::Key_A, 0}, {Qt::Key_S, 1}, {Qt::Key_D, 2}, {Qt::Key_F, 3}, {Qt::Key_H, 4}, {Qt::Key_G, 5},
        {Qt::Key_Z, 6}, {Qt::Key_X, 7}, {Qt::Key_C, 8}, {Qt::Key_V, 9}, {Qt::Key_B, 11}, {Qt::Key_Q, 12},
        {Qt::Key_W, 13}, {Qt::Key_E, 14}, {Qt::Key_R, 15}, {Qt::Key_Y, 16}, {Qt::Key_T, 17}, {Qt::Key_U, 32},
        {Qt::Key_I, 34}, {Qt::Key_O, 31}, {Qt::Key_P, 35}, {Qt::Key_L, 37}, {Qt::Key_J, 38}, {Qt::Key_K, 40},
        {Qt::Key_N, 45}, {Qt::Key_M, 46},
    };
    return byKey.value(event.key(), -1);
}

// The application-wide key-down monitor: every key press passes by the
// view's hot keys and goes on to its receiver.
class UXFTTileView::HotKeys : public QObject
{
public:
    // Installed on the application, the filter sees events for all its objects, so eventFilter has
    // to narrow them down to presses on widgets.
    explicit HotKeys(UXFTTileView &view) : m_View(&view) { qApp->installEventFilter(this); }
    ~HotKeys() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && m_View && watched && watched->isWidgetType()) {
            auto *key = static_cast<QKeyEvent *>(event);
            // A press reaches the filter once per widget on its way up; take
            // it where it starts (the focus widget, or the view itself).
            const QWidget *focus = QApplication::focusWidget();
            // Without this test one press would run the action again for each parent widget it
            // climbs through. With no focus widget, the active window stands in as the starting
            // point.
            if (watched == focus || watched == m_View.data() || (!focus && watched == QApplication::activeWindow()))
                m_View->handleHotKeys(*key);
        }
        // The result of handleHotKeys is dropped on purpose of this rule: false lets the press
        // travel on even when an action ran.
        return false;
    }

private:
    QPointer<UXFTTileView> m_View;
};

UXFTTileView::UXFTTileView(const QRectF &frame, QWidget *parent)
    : UXTileView(frame, parent)
{
    contentManager().setCellClass(UXTileCellClass::of<UXFTTileCell>());
    contentManager().setDataSource(this);
    contentManager().setDelegate(this);
    // The panel lives as long as this view, hidden until a tile is clicked, and is reused for each
    // threat shown.
    m_Panel = std::make_unique<UXViewPanel>();
    m_PanelView = new UXFTViewPanelView(QRectF(0, 0, 100, 100));
    m_PanelViewGuard = m_PanelView;
    m_Panel->setContentView(m_PanelView);
    m_Panel->setDelegate(this);
    UXViewPanel *panel = m_Panel.get();
    // Captures the panel rather than this view; closing goes through hide(), the same path the
    // code below uses when a threat disappears.
    m_PanelView->setCloseAction([panel] { panel->hide(); });
    m_EventMonitor = std::make_unique<HotKeys>(*this);
}

UXFTTileView::~UXFTTileView()
{
    // The key monitor goes first, so no press can reach the view while the rest is taken down.
    m_EventMonitor.reset();
    // The panel takes its views away silently (they may sit in the scroll view).
    m_Panel->setDelegate(nullptr);
    m_Panel.reset();
    // Drops the subscriptions before the sight closes, so that closing cannot call back into a
    // view being destroyed.
    terminate();
    if (m_Sight)
        m_Sight->close();
    contentManager().setDataSource(nullptr);
    contentManager().setDelegate(nullptr);
}

// Ends the registry and config notifications only; the tiles, sight and panel stay. Calling it
// twice does no harm, as the slots are then already empty.
void UXFTTileView::terminate()
{
    m_SightSlot.clear();
    m_ConfigSlot.clear();
}

// Swaps the data behind the tiles; null empties the view. The order is fixed: hide the detail,
// unsubscribe, close the old sight, then build the new one, the factory and the tiles.
void UXFTTileView::setThreatRegistry(KRFileThreatRegistry::Ptr registry)
{
    if (registry == m_Registry)
        return;
    // The detail shows a record of the registry that goes: it goes with it
    // (a new registry holds records of its own).
    m_Panel->hide();
    m_SightSlot.clear();
    if (m_Sight)
        m_Sight->close();
    m_Sight.reset();
    m_Registry = std::move(registry);
    if (m_Registry) {
        m_Sight = KRFileThreatRegistrySight::create(m_Registry);
        m_SightSlot += m_Sight->subscribe(KR::whileAlive(this, [](UXFTTileView *self, auto &, const KRFileThreatRegistryEventPtr &event) {
            // An event may still arrive when the sight has been reset; the handlers below would
            // dereference it.
            if (!self->m_Sight)
                return;
            switch (event->type()) {
            case KRFileThreatRegistryEventDidAdd:
            case KRFileThreatRegistryEventDidRemove:
                // Additions and removals shift indexes, so they end in a full reload; being merely
                // marked, a burst of them costs one reload.
                self->setNeedsReload();
                break;
            case KRFileThreatRegistryEventDidModify:
                // The indexes come from the sight as it is now, while the tiles may still stand as
                // before a pending addition. Running the waiting reload first makes both agree,
                // otherwise the wrong tile would be refreshed.
                self->reloadIfNeeded();
                self->threatsDidModify(self->m_Sight->indexesOfThreats(event->threats()));
                break;
            case KRFileThreatRegistryEventWillRemove:
                // Same reason as above. The records are still in the sight at this point, so their
                // indexes can be looked up.
                self->reloadIfNeeded();
                self->threatsWillRemove(self->m_Sight->indexesOfThreats(event->threats()));
                break;
            default:
                break;
            }
        }));
        // Newest detection first.
        m_Sight->setSortKey(KRFileThreatRegistrySight::newestFirst);
    }
    updateActionsMenuFactory();
    reloadData();
}

void UXFTTileView::setConfig(std::shared_ptr<UXConfig> config)
{
    // The same config again returns early, which keeps the subscription and avoids a needless
    // reload.
    if (config == m_Config)
        return;
    m_ConfigSlot.clear();
    m_Config = std::move(config);
    if (m_Config) {
        m_ConfigSlot += m_Config->subscribe(KR::whileAlive(this, &UXFTTileView::reloadData));
    }
    updateActionsMenuFactory();
    reloadData();
}

void UXFTTileView::updateActionsMenuFactory()
{
    // Stays null until both registry and config are set; hot keys and menus then do nothing.
    // Callers follow with reloadData, because existing tiles keep the factory they were given.
    m_ActionMenuFactory.reset();
    if (m_Registry && m_Config)
        m_ActionMenuFactory = std::make_shared<UXFTActionMenuFactory>(hostWindow(), m_Registry, m_Config);
}

void UXFTTileView::viewDidMoveToWindow()
{
    // The filter moves from the old window to the new one, so that Show and Hide of a former
    // window no longer trigger reloads.
    if (m_ObservedWindow)
        m_ObservedWindow->removeEventFilter(this);
    m_ObservedWindow = window();
    if (m_ObservedWindow)
        m_ObservedWindow->installEventFilter(this);
    updateActionsMenuFactory();
    reloadData();
}

bool UXFTTileView::eventFilter(QObject *watched, QEvent *event)
{
    // reloadData skips the tiles while the window is hidden, so the Show event is what brings them
    // up to date. The event itself is passed on to the base class.
    if (watched == m_ObservedWindow && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        reloadData();
    return UXTileView::eventFilter(watched, event);
}

KRSignal<>::SlotPtr UXFTTileView::subscribe(std::function<void()> callback)
{
    auto slot = m_Signal.subscribe(std::move(callback));
    // Fires the new slot once by itself, so a subscriber gets a first call without waiting for the
    // next reload.
    slot->fireAsync(nullptr);
    return slot;
}

void UXFTTileView::setNeedsReload()
{
    if (m_NeedsReload)
        return;
    m_NeedsReload = true;
    // Delay 0 puts the reload off until control returns to the run loop. Three additions in a row
    // schedule one call: the first sets the flag, the other two return above.
    performAfterDelay(0, KRRunLoopCommonModes(), KR::whileAlive(this, &UXFTTileView::reloadIfNeeded));
}

void UXFTTileView::reloadIfNeeded()
{
    if (m_NeedsReload)
        reloadData();
}

void UXFTTileView::reloadData()
{
    // Cleared before anything else, so a delayed call still on its way finds nothing to do.
    m_NeedsReload = false;
    // Subscribers are told even when the window is hidden and the tiles are left alone.
    m_Signal.fireAsync(nullptr);
    if (!window() || !window()->isVisible())
        return;
    contentManager().reloadData();
    UXFTViewPanelView *detail = panelView();
    if (m_Panel->isVisible() && detail && detail->cell()) {
        // The detail's threat where the reload put it; a threat that is no
        // longer shown (the registry closed with the file checker's
        // connection) takes the detail with it.
        const KRFileThreatPtr shown = detail->cell()->fileThreat();
        // The lookup goes by record, not by the old index, since the reload may have moved it. No
        // sight, no record or no tile at that index all end in a null cell and a hidden panel.
        const qsizetype index = m_Sight && shown ? m_Sight->indexOfThreat(shown) : KRNotFound;
        auto cell = index == KRNotFound ? nullptr
                                        : std::dynamic_pointer_cast<UXFTTileCell>(contentManager().cellAtIndex(index));
        if (!cell) {
            m_Panel->hide();
            return;
        }
        const UXViewAnimation animation = detail->animation();
        // The threat on show is the same, only its tile object is new, so the swap is made without
        // animation and the previous setting is put back.
        detail->setAnimation(UXViewAnimationNone);
        detail->setCell(cell);
        detail->setAnimation(animation);
    }
}

UXFTViewPanelView *UXFTTileView::panelView() const
{
    // The guard turns null when the panel view is destroyed elsewhere, and callers must check for
    // null.
    return m_PanelViewGuard ? m_PanelView : nullptr;
}

// Expects indexes that match the tiles on screen. With no detail open the tiles fade to their new
// state; with one open they are replaced without a fade.
void UXFTTileView::threatsDidModify(const KRIndexSet &positions)
{
    UXFTViewPanelView *detail = panelView();
    if (!m_Panel->isVisible() || !detail) {
        for (qsizetype position : positions)
            contentManager().reloadItem(position, UXViewAnimationFadeIn, nullptr);
        return;
    }
    // The tiles first (the record changed in place: only a new tile shows
    // it), then the detail takes the new tile of its threat.
    for (qsizetype position : positions)
        contentManager().reloadItem(position);
    if (detail->cell() && positions.contains(detail->cell()->index())) {
        if (auto cell = std::dynamic_pointer_cast<UXFTTileCell>(contentManager().cellAtIndex(detail->cell()->index())))
            detail->setCell(cell);
    }
}

// Runs before the records leave the sight. It animates the tiles out and closes the detail if its
// threat is among them; the later did-remove event does the reload.
void UXFTTileView::threatsWillRemove(const KRIndexSet &positions)
{
    UXFTViewPanelView *detail = panelView();
    if (detail && detail->cell() && positions.contains(detail->cell()->index()))
        m_Panel->hide();
    if (m_Panel->isVisible())
        return; // the did-remove that follows reloads
    for (qsizetype position : positions) {
        const KRFileThreatPtr &threat = m_Sight->threatAtIndex(position);
        contentManager().animateItemRemove(
            position,
            threat && threat->lastAction() == KRActionRestore ? UXViewAnimationGrowAndFade : UXViewAnimationShrinkAndFade,
            true);
    }
}

// Works on the whole registry view, not the selection. Settled threats and those with an action
// under way are left out, and with none left no action is started.
void UXFTTileView::neutralizeAll()
{
    if (!m_Config || !m_Registry || !m_Sight)
        return;
    KRFileThreatSet pending;
    for (qsizetype i = 0; i < m_Sight->count(); ++i) {
        const KRFileThreatPtr &threat = m_Sight->threatAtIndex(i);
        if (threat && !threat->isInFinalState() && threat->currentAction() == 0)
            pending.insert(threat);
    }
    if (pending.isEmpty())
        return;
    const KRScanSettings settings = m_Config->scanSettings();
    // The user's configured action set wins; the default set fills in when the settings hold none.
    const KRActionSet set = settings.actionSet() ? *settings.actionSet() : KRActionSet::defaultActionSet();
    m_Registry->performAction(KRActionNeutralize, set, std::nullopt, pending);
}

QList<KRFileThreatPtr> UXFTTileView::pendingSelectedThreats() const
{
    QList<KRFileThreatPtr> threats;
    if (!m_Sight)
        return threats;
    for (const KRFileThreatPtr &threat : m_Sight->threatsAtIndexes(contentManager().selection())) {
        if (threat && !threat->isInFinalState() && threat->currentAction() == 0)
            threats.append(threat);
    }
    return threats;
}

// Takes a press only with Ctrl and Shift held, in the key window, while the view is not hidden;
// further modifiers do not prevent a match. True means the key was matched, even if the selection
// held no pending threat and the set is empty.
bool UXFTTileView::handleHotKeys(QKeyEvent &event)
{
    UXBaseWindow *host = hostWindow();
    if (!host || !host->isKeyWindow() || isHidden() || !m_ActionMenuFactory)
        return false;
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    if (!(modifiers & Qt::ControlModifier) || !(modifiers & Qt::ShiftModifier))
        return false;
    const QList<KRFileThreatPtr> list = pendingSelectedThreats();
    const KRFileThreatSet threats(list.begin(), list.end());
    // The local copy keeps the factory alive through the call, even if the action leads to
    // updateActionsMenuFactory replacing the member.
    const std::shared_ptr<UXFTActionMenuFactory> factory = m_ActionMenuFactory;
    // The codes are those of UXANSIVirtualKeyCode: 2 is D, 8 is C, 15 is R, 34 is I, 46 is M and
    // 35 is P, by place on the keyboard when a scan code is known.
    switch (UXANSIVirtualKeyCode(event)) {
    case 2:
        factory->performAction(KRActionDelete, threats);
        return true;
    case 8:
        factory->performAction(KRActionCure, threats);
        return true;
    case 15:
        factory->performAction(KRActionRestore, threats);
        return true;
    case 34:
        factory->performAction(KRActionIgnore, threats);
        return true;
    case 46:
        factory->performAction(KRActionQuarantine, threats);
        return true;
    case 35:
        factory->performRestoreAsActionToFileThreats(threats);
        return true;
    default:
        return false;
    }
}

qsizetype UXFTTileView::numberOfItemsInTileViewContentManager(UXTileViewContentManager &)
{
    return m_Sight ? m_Sight->count() : 0;
}

std::any UXFTTileView::tileViewContentManagerObjectValue(UXTileViewContentManager &, qsizetype index)
{
    // An index outside the sight yields an empty value, so a request that comes after records have
    // gone is harmless.
    if (!m_Sight || index < 0 || index >= m_Sight->count())
        return {};
    return m_Sight->threatAtIndex(index);
}

void UXFTTileView::tileViewContentManagerClicked(UXTileViewContentManager &, UXTileCell &cell)
{
    UXFTViewPanelView *detail = panelView();
    auto threatCell = std::dynamic_pointer_cast<UXFTTileCell>(cell.shared_from_this());
    if (!detail || !threatCell)
        return;
    // A click on the tile already shown in the open panel changes nothing.
    if (m_Panel->isVisible() && detail->cell() == threatCell)
        return;
    UXScrollView *scroll = enclosingScrollView();
    if (!scroll)
        return;
    // The cell's frame is in document coordinates; it is converted to the view and then to the
    // scroll view, which becomes the panel's host on the next line and so must share the rect's
    // coordinates.
    const QRectF rect = convertRectToView(convertRectFromDocument(cell.frame()), scroll);
    m_Panel->setView(scroll);
    detail->setCell(threatCell);
    m_Panel->showForRect(rect, cell.contentLayer());
}

void UXFTTileView::viewPanelDidHide(UXViewPanel &)
{
    // Gives the keyboard back to the tiles once the panel is gone.
    if (UXBaseWindow *host = hostWindow())
        host->makeFirstResponder(this);
}

void UXFTTileView::tileViewContentManagerPrepareCell(UXTileViewContentManager &, UXTileCell &cell)
{
    if (auto *threatCell = dynamic_cast<UXFTTileCell *>(&cell)) {
        // The factory has to be set before presentContent, which builds the cell's views once. It
        // may be null here.
        threatCell->setActionMenuFactory(m_ActionMenuFactory);
        threatCell->presentContent();
    }
}

QMenu *UXFTTileView::tileViewContentManagerPrepareMenu(UXTileViewContentManager &, QMenu *, const UXEvent &)
{
    if (!m_ActionMenuFactory || !m_Sight)
        return nullptr;
    // Takes the full selection, settled and busy threats included, unlike the hot keys, which
    // filter them out.
    const QList<KRFileThreatPtr> list = m_Sight->threatsAtIndexes(contentManager().selection());
    return m_ActionMenuFactory->groupActionMenuForFileThreats(KRFileThreatSet(list.begin(), list.end()));
}
