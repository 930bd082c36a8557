// UXPopoverCaptionControllerPro: the popover's caption row: the product
// name between two small buttons, "My Velka" (the news panel) at the left
// and "Preferences…" at the right. Both are disabled until a core exists;
// with a core the two windows are made (UXPopoverScreens makers) and a
// press closes the popover and shows the window.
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

    UXPopoverControllerPro *m_ParentController;
    std::shared_ptr<UXCorePro> m_Core;
    std::shared_ptr<UXPopoverWindowController> m_RSSController;
    std::shared_ptr<UXPopoverWindowController> m_PreferencesController;
};
