// UXPopoverCaptionControllerPro: the popover's caption row: the product
// name between two small buttons, "My Velka" (the news panel) at the left
// and "Preferences…" at the right. Both are disabled until a core exists;
// with a core each window is made (UXPopoverScreens makers) at its first
// showing (the news panel downloads what it shows; the preferences window
// is large, and an idle program need not hold it), and a press closes the
// popover and shows the window. A later core (a daemon came back) goes to
// the windows already made, which stay open and refresh; only a window
// that cannot take it is made again.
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
    // Buttons enabled exactly with a core; the windows made pass to it.
    void setCore(std::shared_ptr<UXCore> core) override;
    // Closes the popover, then shows the preferences window (made now the first time).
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
    // The window, made for the core if none is (null without a core or maker).
    template <class Maker>
    const std::shared_ptr<UXPopoverWindowController> &made(std::shared_ptr<UXPopoverWindowController> &window,
                                                            const Maker &maker);

    UXPopoverControllerPro *m_ParentController;
    std::shared_ptr<UXCorePro> m_Core;
    bool m_HasCore = false;
    std::shared_ptr<UXPopoverWindowController> m_RSSController;
    std::shared_ptr<UXPopoverWindowController> m_PreferencesController;
};
