// UXPopoverFooterController: the popover's footer button: "Threats" with
// the number of known threats that still wait for a final action, which
// opens the threat panel. Disabled until a core exists. While the count
// cannot be known (no core, the file checker away or its threat list not
// come yet) the button shows neither a number nor a shield.
//
//   auto footer = UXPopoverFooterController::create(button);
//   footer->setCore(core);
//   footer->setThreatPanelController(panel);   // and the count follows the registry
//
// The count follows the core's threat registry, subscribed anew at every
// connection and disconnection of the file checker (the registry changes
// with the connection). A burst of registry events gives one update, 0.5 s
// after its first event (a timer of the scheduler that also runs in menus
// and modal panels), read from the registry at that moment. The coming of
// the file checker's list counts as such an event (an empty list changes no
// registry); until it comes nothing is read and no timer waits.
//
// UXPopoverFooterControllerPro also makes the threat panel for each core
// (UXPopoverScreens::makeThreatPanel, or a popover page that says the list
// is not available) and closes the popover before the panel opens, except
// for the scan details. Made with create(). Main thread only.
#pragma once

#include "base/KRSignal.h"
#include "KR/core/KRTimer.h"

#include <QPointer>

#include <memory>
#include <optional>

class UXCore;
class UXPopoverButton;
class UXPopoverControllerPro;
class UXThreatPanelController;

class UXPopoverFooterController : public std::enable_shared_from_this<UXPopoverFooterController>
{
public:
    static constexpr double kUpdateDelay = 0.5;

    // Sets the button up (disabled, "0").
    static std::shared_ptr<UXPopoverFooterController> create(UXPopoverButton *button);
    virtual ~UXPopoverFooterController();
    UXPopoverFooterController(const UXPopoverFooterController &) = delete;
    UXPopoverFooterController &operator=(const UXPopoverFooterController &) = delete;

    UXPopoverButton *button() const { return m_Button; }

    const std::shared_ptr<UXCore> &core() const { return m_Core; }
    // Ends the subscriptions, drops the threat panel; the button is enabled
    // exactly with a core.
    virtual void setCore(std::shared_ptr<UXCore> core);

    const std::shared_ptr<UXThreatPanelController> &threatPanelController() const { return m_ThreatPanelController; }
    // Keeps the panel and, with one, follows the threat registry.
    void setThreatPanelController(std::shared_ptr<UXThreatPanelController> controller);

    // 0 while not known.
    quint64 threatCount() const { return m_ThreatCount.value_or(0); }
    bool isThreatCountKnown() const { return m_ThreatCount.has_value(); }
    // On a change: the count as the additional title, "threat" or
    // "no_threat"; none: no title and no image.
    void setThreatCount(std::optional<quint64> count);
    bool isUpdatePending() const { return static_cast<bool>(m_UpdateTimer); }

    // With a core: the panel on that page.
    virtual void showThreats();
    virtual void showQuarantine();
    virtual void showScanDetails();
    // The button's action: the panel on its first page with content.
    virtual void _showThreats();

    // Ends the registry subscription and the pending update.
    void terminate();

protected:
    explicit UXPopoverFooterController(UXPopoverButton *button);
    void initialize();

private:
    void followThreatRegistry();
    void _updateThreatCountDelayed();

    QPointer<UXPopoverButton> m_Button;
    std::shared_ptr<UXCore> m_Core;
    std::shared_ptr<UXThreatPanelController> m_ThreatPanelController;
    std::optional<quint64> m_ThreatCount = 0;
    std::shared_ptr<KRTimer> m_UpdateTimer;
    KRSubscriptions m_FileCheckSlot;
    KRSubscriptions m_ThreatRegistrySlot;
};

class UXPopoverFooterControllerPro final : public UXPopoverFooterController
{
public:
    // The parent's footer button.
    static std::shared_ptr<UXPopoverFooterControllerPro> create(UXPopoverControllerPro *parent);

    void setCore(std::shared_ptr<UXCore> core) override;
    void showThreats() override;
    void showQuarantine() override;
    void _showThreats() override;

private:
    explicit UXPopoverFooterControllerPro(UXPopoverControllerPro *parent);
    void closePopover();

    UXPopoverControllerPro *m_ParentController;
};
