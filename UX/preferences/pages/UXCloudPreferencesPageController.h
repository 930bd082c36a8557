// UXCloudPreferencesPageController: the Cloud page: whether the web monitor
// uses the Velka Cloud, and the link to the privacy policy (usable also
// while the page is locked). Protected: every change extends the
// configuration right.
#pragma once

#include "UX/buttons/UXCheckBox.h"
#include "UX/preferences/UXProtectedPreferencesPageController.h"
#include "UX/toolkit/UXLinkLabel.h"

#include <QUrl>

class UXCloudPreferencesPageController : public UXProtectedPreferencesPageController
{
public:
    explicit UXCloudPreferencesPageController(const UXPreferencesServices &services);

    QString helpPage() const override { return QStringLiteral("velka_cloud.html"); }
    void reset() override;

    // Actions.
    void useCloudChecked();
    void _linkPressed();

    // The policy's address: a key of the string tables, so a localisation
    // may give another.
    static QUrl privacyPolicyURL();

    UXCheckBox *useCloudCheckbox() const { return m_UseCloudCheckbox; }
    UXLinkLabel *privacyPolicyLink() const { return m_PrivacyPolicyLink; }

protected:
    double initialContentHeight() const override { return 196; }
    void loadContent(UXView &view) override;
    void setLocked(bool locked) override;

private:
    QPointer<UXCheckBox> m_UseCloudCheckbox;
    QPointer<UXLinkLabel> m_PrivacyPolicyLink;
};
