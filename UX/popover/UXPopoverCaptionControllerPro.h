// UXPopoverCaptionControllerPro: the popover's caption row: the product
// name between two small buttons, "My Velka" (the news panel) at the left
// and "Preferences…" at the right. Both are disabled until a core exists;
// with a core the preferences window is made (UXPopoverScreens makers),
// the news panel at its first showing (it downloads what it shows), and a
// press closes the popover and shows the window. A later core (a daemon
// came back) goes to the windows already made, which stay open and
// refresh; only a window that cannot take it is made again.
//
//   m_Caption = UXPopoverCaptionControllerPro::create(popoverController);
//   m_Caption->setCore(core);
//   m_Caption->showPreferences();
//
// Main thread only.
#pragma once

#include <memory>

class UXCore;
class UXCorePro;
class UXPopoverControllerPro;
class UXPopoverWindowController;

// What the application core sees of the caption.
class UXPopoverCaptionController
{
public:
    virtual ~UXPopoverCaptionController();
    virtual void showPreferences() = 0;
    virtual std::shared_ptr<UXCore> core() const = 0;
    virtual void setCore(std::shared_ptr<UXCore> core) = 0;
};

class UXPopoverCaptionControllerPro final : public UXPopoverCaptionController,
                                            public std::enable_shared_from_this<UXPopoverCaptionControllerPro>
{
    struct Private
    {
        explicit Private() = default;
    };

public:
    // Titles the caption and sets its buttons up (disabled).
    static std::shared_ptr<UXPopoverCaptionControllerPro> create(UXPopoverControllerPro *parent);
    UXPopoverCaptionControllerPro(Private, UXPopoverControllerPro *parent);
    ~UXPopoverCaptionControllerPro() override;

    std::shared_ptr<UXCore> core() const override;
    // Buttons enabled exactly with a core; the windows made for it.
    void setCore(std::shared_ptr<UXCore> core) override;
    // Closes the popover, then shows the preferences window.
    void showPreferences() override;
    // Closes the popover, then shows the news panel.
    void _showMyVelka();

    const std::shared_ptr<UXPopoverWindowController> &rssController() const { return m_RSSController; }
    const std::shared_ptr<UXPopoverWindowController> &preferencesController() const { return m_PreferencesController; }

private:
    void initialize();
    void closePopover();
    // The window taking the core, or else one made for it (none without a core or maker).
    template <class Maker>
    void passCore(std::shared_ptr<UXPopoverWindowController> &window, const Maker &maker, bool make);

    UXPopoverControllerPro *m_ParentController;
    std::shared_ptr<UXCorePro> m_Core;
    bool m_HasCore = false;
    std::shared_ptr<UXPopoverWindowController> m_RSSController;
    std::shared_ptr<UXPopoverWindowController> m_PreferencesController;
};
