// UXFTTileView: the tile view of one threat registry (the current scan's
// threats, all threats or the quarantine): every record as a threat tile,
// newest detection first; it follows the registry's events (reloads, a fade
// on changed tiles, a shrink or grow on removed ones), gives the selection a
// context menu and hot keys, neutralizes all pending threats at once and
// tells its subscribers after every reload.
//
//   auto *tiles = new UXFTTileView;
//   scroll->setDocumentView(tiles);
//   tiles->setConfig(core->config());
//   tiles->setThreatRegistry(core->threatRegistry());
//   m_Subscriptions += tiles->subscribe([this] { updateButtons(); });
//
// Hot keys: Ctrl+Shift (the command modifier with Shift) and D (delete), C
// (cure), R (restore), I (ignore), M (quarantine) or P (restore to…), taken
// by the key's place on a US keyboard whatever the layout, while the view's
// window is the active window; other modifiers may be held too. The key
// still reaches its normal receiver.
//
// A click on a tile shows its detail (UXFTViewPanelView) in an overlay
// panel over the enclosing scroll view; the detail follows changes of its
// threat and closes when the threat goes, also with its registry (the
// file checker's connection lost, or another registry given).
//
// Reloads happen only while the window is visible (showing it reloads); the
// subscribers are told after every reload even so. Main thread.
#pragma once

#include "base/KRSignal.h"
#include "KR/scan/KRFileThreatRegistry.h"
#include "KR/scan/KRFileThreatRegistrySight.h"
#include "UX/tiles/UXTileView.h"
#include "UX/tiles/UXViewPanel.h"

#include <memory>

class QKeyEvent;
class UXConfig;
class UXFTActionMenuFactory;
class UXFTViewPanelView;

// The physical key of a key event as the virtual key code of the same key on
// a US keyboard (2 D, 8 C, 15 R, 34 I, 35 P, 46 M, ...), -1 when unknown.
int UXANSIVirtualKeyCode(const QKeyEvent &event);

class UXFTTileView : public UXTileView,
                     public UXTileViewContentManagerDataSource,
                     public UXTileViewContentManagerDelegate,
                     public UXViewPanelDelegate
{
public:
    explicit UXFTTileView(const QRectF &frame = QRectF(), QWidget *parent = nullptr);
    ~UXFTTileView() override;

    const KRFileThreatRegistry::Ptr &threatRegistry() const { return m_Registry; }
    void setThreatRegistry(KRFileThreatRegistry::Ptr registry);
    const std::shared_ptr<UXConfig> &config() const { return m_Config; }
    void setConfig(std::shared_ptr<UXConfig> config);
    const KRFileThreatRegistrySight::Ptr &threatRegistrySight() const { return m_Sight; }
    const std::shared_ptr<UXFTActionMenuFactory> &actionMenuFactory() const { return m_ActionMenuFactory; }
    // The detail of a clicked tile, over the enclosing scroll view.
    UXViewPanel &panel() const { return *m_Panel; }
    // The detail's content (null once the panel's views are gone).
    UXFTViewPanelView *panelView() const;

    // Every pending threat of the view (not settled, not busy) in one call
    // to the registry; nothing without a settings model.
    void neutralizeAll();

    // Called on a later turn, and after every reload.
    [[nodiscard]] KRSignal<>::SlotPtr subscribe(std::function<void()> callback);
    void terminate();

    // The hot keys of one key press; true when one acted.
    bool handleHotKeys(QKeyEvent &event);

    // Data source and delegate.
    qsizetype numberOfItemsInTileViewContentManager(UXTileViewContentManager &manager) override;
    std::any tileViewContentManagerObjectValue(UXTileViewContentManager &manager, qsizetype index) override;
    void tileViewContentManagerClicked(UXTileViewContentManager &manager, UXTileCell &cell) override;
    void tileViewContentManagerSelectionDidChange(UXTileViewContentManager &) override {}
    void tileViewContentManagerPrepareCell(UXTileViewContentManager &manager, UXTileCell &cell) override;
    QMenu *tileViewContentManagerPrepareMenu(UXTileViewContentManager &manager, QMenu *menu,
                                             const UXEvent &event) override;

    // The panel's delegate.
    void viewPanelWillShow(UXViewPanel &) override {}
    void viewPanelDidShow(UXViewPanel &) override {}
    void viewPanelWillHide(UXViewPanel &) override {}
    void viewPanelDidHide(UXViewPanel &panel) override;

protected:
    void viewDidMoveToWindow() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class HotKeys;

    void updateActionsMenuFactory();
    void threatsDidModify(const KRIndexSet &positions);
    void threatsWillRemove(const KRIndexSet &positions);
    void reloadData();
    // Additions and removals reload once per turn of the loop, however many
    // events the turn brings; events that address tiles by position reload
    // first what is due.
    void setNeedsReload();
    void reloadIfNeeded();
    QList<KRFileThreatPtr> pendingSelectedThreats() const;

    KRFileThreatRegistry::Ptr m_Registry;
    std::shared_ptr<UXConfig> m_Config;
    KRFileThreatRegistrySight::Ptr m_Sight;
    KRSignal<> m_Signal;
    bool m_NeedsReload = false;
    KRSubscriptions m_SightSlot;
    KRSubscriptions m_ConfigSlot;
    std::shared_ptr<UXFTActionMenuFactory> m_ActionMenuFactory;
    std::unique_ptr<HotKeys> m_EventMonitor;
    std::unique_ptr<UXViewPanel> m_Panel;
    UXFTViewPanelView *m_PanelView = nullptr; // the panel's plate owns it
    QPointer<QWidget> m_PanelViewGuard;
    QPointer<QWidget> m_ObservedWindow;
};
