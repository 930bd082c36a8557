/*
 * Shows two switches that write to the settings model as soon as they are changed, and a button
 * that restores the defaults. Restoring runs in steps: resetToDefaults() asks, restore() empties
 * the record and resets the components, and restored() reports the outcome once the model has
 * answered. reset() carries values the other way, from the model to the switches, and needs the
 * content loaded.
 */
#include "UX/preferences/pages/UXMainPreferencesPageController.h"

#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"
#include "UX/buttons/UXButtonRow.h"
#include "UX/preferences/UXPreferencesControls.h"
#include "UX/preferences/UXPreferencesPageFactory.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/text/UXErrorText.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/buttons/NSAlert+VLK.h"

UX_PREFERENCES_PAGE(UXMainPreferencesPageIdentifier, UXMainPreferencesPageController)

UXMainPreferencesPageController::UXMainPreferencesPageController(const UXPreferencesServices &services)
    : UXProtectedPreferencesPageController(UXMainPreferencesPageIdentifier, services)
{
    setTitle(UX::localizedString("Main"));
}

void UXMainPreferencesPageController::loadContent(UXView &view)
{
    // Rows are placed downwards from the top edge by subtracting from y, so each later control has
    // a smaller y.
    const double top = view.frame().height() - kMargin;
    auto *sound = UX::makePreferencesCheckBox(QRectF(kMargin + 20, top - 22, 400, 20),
                                              UX::localizedString("Use sound alerts"));
    sound->setTarget(this, &UXMainPreferencesPageController::soundEnabledChanged);
    view.addSubview(sound);
    m_SoundCheckbox = sound;
    auto *notifications = UX::makePreferencesCheckBox(QRectF(kMargin + 20, top - 50, 400, 20),
                                                      UX::localizedString("Show notifications"));
    notifications->setTarget(this, &UXMainPreferencesPageController::enableNotificationsChanged);
    view.addSubview(notifications);
    m_NotificationsCheckbox = notifications;
    auto *restore = new UXPushButton(QRectF(kMargin + 20, top - 100, 220, 28));
    restore->setTitle(UX::localizedString("Restore Default Settings…"));
    UX::widenToFitTitle(*restore);
    restore->setTarget(this, &UXMainPreferencesPageController::resetToDefaults);
    view.addSubview(restore);
    m_RestoreButton = restore;
    // The flexible margin below the controls keeps them at their distance from the top edge when
    // the view's height changes.
    for (UXView *control : {static_cast<UXView *>(sound), static_cast<UXView *>(notifications),
                            static_cast<UXView *>(restore)})
        control->setAutoresizingMask(UXViewMinYMargin);
}

void UXMainPreferencesPageController::reset()
{
    UXProtectedPreferencesPageController::reset();
    // Without a settings model the switches keep what they show.
    if (!config())
        return;
    m_SoundCheckbox->setBoolValue(config()->soundEnabled());
    m_NotificationsCheckbox->setBoolValue(config()->notificationsEnabled());
}

void UXMainPreferencesPageController::setLocked(bool locked)
{
    // The two switches are the user's own: only restoring needs the right.
    if (m_RestoreButton)
        m_RestoreButton->setEnabled(!locked);
}

void UXMainPreferencesPageController::soundEnabledChanged()
{
    if (config())
        config()->setSoundEnabled(m_SoundCheckbox->boolValue());
}

void UXMainPreferencesPageController::enableNotificationsChanged()
{
    if (config())
        config()->setNotificationsEnabled(m_NotificationsCheckbox->boolValue());
}

void UXMainPreferencesPageController::show(const std::shared_ptr<UXAlert> &alert, std::function<void(long)> handler)
{
    // The member names the alert on screen for shownAlert(), and the callback below holds its own
    // reference to the same alert.
    m_ShownAlert = alert;
    auto done = KR::whileAlive(this, [alert, handler = std::move(handler)](const auto &self, long code) {
        // Cleared only if it is still this alert, since a later show() may have put another in its
        // place. This comes before the handler, so an alert the handler shows is not wiped out
        // afterwards.
        if (self->m_ShownAlert == alert)
            self->m_ShownAlert.reset();
        if (handler)
            handler(code);
    });
    // With no window to carry a sheet the alert runs modally, and the same callback receives its
    // code either way.
    if (UXBaseWindow *window = pageWindow())
        alert->beginSheetForWindow(window, done);
    else
        UXAlertRunModalAndNotify(alert, done);
}

void UXMainPreferencesPageController::resetToDefaults()
{
    auto alert = UXAlert::stylizedAlertWithMessageText(
        UX::localizedString("Are you sure you want to restore the default settings?"), UX::localizedString("Restore"),
        UX::localizedString("Cancel"), QString(),
        UX::localizedString("This will reset all your current settings for Velka."));
    show(alert, KR::whileAlive(this, [](const auto &self, long code) {
        // Only the Restore button goes on; Cancel or any other code leaves the settings untouched.
        if (code == UXAlertDefaultReturn)
            self->restore();
    }));
}

void UXMainPreferencesPageController::restore()
{
    // The local pointer keeps the model alive across both calls below.
    const std::shared_ptr<UXConfigPro> model = config();
    if (!model)
        return;
    // The user's record is emptied before the components are reset, so by the time the completion
    // leads to reset(), the switches no longer read the old record.
    model->removeAllObjects();
    model->resetAllSettingsToDefault(KR::whileAlive(this, [](const auto &self, const KRErrorOpt &error) {
        // The error becomes text here, and from now on an empty optional means success.
        const std::optional<QString> failure =
            error ? std::optional<QString>(UX::localizedConfigurationErrorWords(*error)) : std::nullopt;
        // The result is shown from a call of its own, so that neither reset() nor the alert runs
        // inside the model's completion.
        performAfterDelay(0, KR::whileAlive(self, [failure](const auto &self) {
            self->restored(failure);
        }));
    }));
}

void UXMainPreferencesPageController::restored(const std::optional<QString> &failure)
{
    std::shared_ptr<UXAlert> alert;
    if (failure) {
        alert = UXAlert::stylizedAlertWithMessageText(UX::localizedString("Failed to restore default settings"),
                                                      UX::localizedString("Close"), QString(), QString(), *failure);
    } else {
        alert = UXAlert::stylizedAlertWithMessageText(
            UX::localizedString("Default settings restored."), UX::localizedString("Close"), QString(), QString(),
            UX::localizedString("All of your previous settings have been changed."));
        // Only a success reloads the switches, and it does so before the alert appears, so the
        // page behind the alert already shows the defaults.
        reset();
    }
    show(alert, nullptr);
}
