/*
 * Keeps the program's single preferences window controller behind a lazily created object.
 * setCore() has to run before either show call can succeed, and again after terminate(), which
 * drops the controller.
 */
#include "UX/preferences/UXPreferences.h"

#include "UX/application/UXCore.h"
#include "UX/preferences/UXPreferencesWindowControllerPro.h"

UXPreferences &UXPreferences::shared()
{
    // Never destroyed: its window must not outlive the application object.
    static auto *instance = new UXPreferences;
    return *instance;
}

// Defined here, where the controller type is complete, as unique_ptr needs to delete it.
UXPreferences::UXPreferences() = default;
UXPreferences::~UXPreferences() = default;

void UXPreferences::setCore(const std::shared_ptr<UXCorePro> &core)
{
    if (!core)
        return;
    if (m_WindowController && m_WindowController->services().config == core->configPro()) {
        m_WindowController->setCore(core);
        return;
    }
    // The old window goes first; assignment alone would construct the new controller while the old
    // one still existed.
    m_WindowController.reset();
    m_WindowController = std::make_unique<UXPreferencesWindowControllerPro>(UXPreferencesServices::withCore(core));
}

bool UXPreferences::showWindow()
{
    if (!m_WindowController)
        return false;
    m_WindowController->show();
    return true;
}

bool UXPreferences::showPage(const QString &identifier)
{
    return m_WindowController && m_WindowController->showPage(identifier);
}

void UXPreferences::terminate()
{
    m_WindowController.reset();
}
