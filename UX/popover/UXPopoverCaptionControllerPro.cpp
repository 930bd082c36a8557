/*
 * Sets up the caption row's two buttons and keeps the windows behind them in step with the core. A
 * press closes the popover, has made() find or make the window, and shows it. setCore() stores the
 * core, switches the buttons, then hands the core to the windows that exist or, without a core,
 * ends them. The parent is a plain pointer and must outlive this object.
 */
#include "UX/popover/UXPopoverCaptionControllerPro.h"

#include "base/KRLog.h"
#include "base/KRWhileAlive.h"
#include "UX/buttons/UXPopoverLittleButton.h"
#include "UX/application/UXCore.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverIconController.h"
#include "UX/application/UXPopoverWindowController.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/UXPopoverCaptionView.h"

UXPopoverCaptionController::~UXPopoverCaptionController() = default;

std::shared_ptr<UXPopoverCaptionControllerPro> UXPopoverCaptionControllerPro::create(UXPopoverControllerPro *parent)
{
    auto controller = std::make_shared<UXPopoverCaptionControllerPro>(Private(), parent);
    // A second step, since the button actions are bound to the object's shared ownership, which
    // does not exist yet inside the constructor.
    controller->initialize();
    return controller;
}

UXPopoverCaptionControllerPro::UXPopoverCaptionControllerPro(Private, UXPopoverControllerPro *parent)
    : m_ParentController(parent)
{
}

UXPopoverCaptionControllerPro::~UXPopoverCaptionControllerPro()
{
    // Ends both windows and disables the buttons through the parent, so the parent must let go of
    // this controller while its views still exist.
    setCore(nullptr);
}

void UXPopoverCaptionControllerPro::initialize()
{
    if (UXPopoverCaptionView *caption = m_ParentController->captionView())
        caption->setTitle(QStringLiteral("Velka"));
    if (UXPopoverLittleButton *left = m_ParentController->leftCaptionButton()) {
        left->setTitle(UX::localizedString("My Velka"));
        left->setImage(UX::uiImageNamed(QStringLiteral("ic_sentra")));
        left->setAlternateImage(UX::uiImageNamed(QStringLiteral("ic_sentra_press")));
        left->setAction(KR::whileAlive(this, [](const auto &self, UXControl &) {
            self->_showMyVelka();
        }));
        left->setEnabled(false);
    }
    if (UXPopoverLittleButton *right = m_ParentController->rightCaptionButton()) {
        right->setTitle(UX::stringWithFormat(QStringLiteral("%@\u2026"), {UX::localizedString("Preferences")}));
        right->setImage(UX::uiImageNamed(QStringLiteral("ic_gear")));
        right->setAlternateImage(UX::uiImageNamed(QStringLiteral("ic_gear_press")));
        right->setAction(KR::whileAlive(this, [](const auto &self, UXControl &) {
            self->showPreferences();
        }));
        right->setEnabled(false);
    }
}

std::shared_ptr<UXCore> UXPopoverCaptionControllerPro::core() const
{
    return m_Core;
}

void UXPopoverCaptionControllerPro::setCore(std::shared_ptr<UXCore> core)
{
    // The cast gives null for a core that is not a UXCorePro; m_HasCore therefore records
    // separately that there is a core, and the buttons follow that.
    m_Core = std::dynamic_pointer_cast<UXCorePro>(core);
    const bool enabled = static_cast<bool>(core);
    m_HasCore = enabled;
    if (UXPopoverLittleButton *left = m_ParentController->leftCaptionButton())
        left->setEnabled(enabled);
    if (UXPopoverLittleButton *right = m_ParentController->rightCaptionButton())
        right->setEnabled(enabled);
    if (!core) {
        // Without a core the windows are ended and forgotten, so the next press after a core
        // returns makes new ones.
        for (auto *window : {&m_RSSController, &m_PreferencesController}) {
            if (*window)
                (*window)->terminate();
            window->reset();
        }
        return;
    }
    const UXPopoverScreens &screens = m_ParentController->screens();
    // Passing false keeps a window nobody has opened yet unmade; made() does that at the first
    // press.
    passCore(m_RSSController, screens.makeNewsPanel, false);
    passCore(m_PreferencesController, screens.makePreferencesWindow, false);
}

template <class Maker>
void UXPopoverCaptionControllerPro::passCore(std::shared_ptr<UXPopoverWindowController> &window, const Maker &maker,
                                             bool make)
{
    // A window that accepts the core stays as it is, open or not.
    if (window && window->setCore(m_Core))
        return;
    if (window) {
        window->terminate();
        window.reset();
        // Overrides the caller's false: a window that refused the core is replaced at once, while
        // one that never existed stays unmade.
        make = true; // it was there: its successor too
    }
    if (make && maker)
        window = maker(m_Core);
}

void UXPopoverCaptionControllerPro::closePopover()
{
    if (const auto &icon = m_ParentController->iconController())
        icon->setPopoverShown(false);
}

template <class Maker>
const std::shared_ptr<UXPopoverWindowController> &
UXPopoverCaptionControllerPro::made(std::shared_ptr<UXPopoverWindowController> &window, const Maker &maker)
{
    // A maker that returned null leaves the member empty, so the next press tries again.
    if (!window && m_HasCore && maker)
        window = maker(m_Core);
    return window;
}

void UXPopoverCaptionControllerPro::showPreferences()
{
    // Comes first, so the popover closes even when there turns out to be no window to show.
    closePopover();
    if (const auto &window = made(m_PreferencesController, m_ParentController->screens().makePreferencesWindow))
        window->show();
    else
        KR_LOG_INFO(QStringLiteral("Caption: no preferences window to show"));
}

void UXPopoverCaptionControllerPro::_showMyVelka()
{
    closePopover();
    if (const auto &window = made(m_RSSController, m_ParentController->screens().makeNewsPanel))
        window->show();
    else
        KR_LOG_INFO(QStringLiteral("Caption: no news panel to show"));
}
