// UXMainPreferencesPageController: the Main page: sound alerts and
// notifications (usable while locked: they live in the user's own
// settings), and the restoring of every default setting (needs the
// configuration right): a question first, then the user's record is
// emptied, every daemon component gets its default configuration, and a
// second alert tells how it went.
#pragma once

#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXCheckBox.h"
#include "UX/preferences/UXProtectedPreferencesPageController.h"

#include <memory>

class UXAlert;

class UXMainPreferencesPageController : public UXProtectedPreferencesPageController
{
public:
    explicit UXMainPreferencesPageController(const UXPreferencesServices &services);

    QString helpPage() const override { return QStringLiteral("general_settings.html"); }
    void reset() override;

    // Actions.
    void soundEnabledChanged();
    void enableNotificationsChanged();
    void resetToDefaults();

    UXCheckBox *useSoundAlertsCheckbox() const { return m_SoundCheckbox; }
    UXCheckBox *enableNotificationsCheckbox() const { return m_NotificationsCheckbox; }
    UXPushButton *restoreToDefaultsButton() const { return m_RestoreButton; }
    // The alert on screen (the question or the result), or null.
    UXAlert *shownAlert() const { return m_ShownAlert.get(); }

protected:
    double initialContentHeight() const override { return 200; }
    void loadContent(UXView &view) override;
    void setLocked(bool locked) override;

private:
    void restore();
    void restored(const std::optional<QString> &failure);
    void show(const std::shared_ptr<UXAlert> &alert, std::function<void(long)> handler);

    QPointer<UXCheckBox> m_SoundCheckbox;
    QPointer<UXCheckBox> m_NotificationsCheckbox;
    QPointer<UXPushButton> m_RestoreButton;
    std::shared_ptr<UXAlert> m_ShownAlert;
};
