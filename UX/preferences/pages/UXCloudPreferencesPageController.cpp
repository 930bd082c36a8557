/*
 * Builds a page with one checkbox and one link, and ties the checkbox to a flag in the
 * configuration. loadContent() makes the controls and keeps pointers to them; reset() then copies
 * the stored flag into the checkbox, and a click takes the opposite way through useCloudChecked().
 * Without a configuration neither direction touches the flag. The link depends on neither the
 * configuration nor the lock.
 */
#include "UX/preferences/pages/UXCloudPreferencesPageController.h"

#include "UX/preferences/UXPreferencesControls.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/preferences/UXPreferencesPageFactory.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/UXWorkspace.h"

UX_PREFERENCES_PAGE(UXCloudPreferencesPageIdentifier, UXCloudPreferencesPageController)

UXCloudPreferencesPageController::UXCloudPreferencesPageController(const UXPreferencesServices &services)
    : UXProtectedPreferencesPageController(UXCloudPreferencesPageIdentifier, services)
{
    setTitle(UX::localizedString("Cloud"));
}

QUrl UXCloudPreferencesPageController::privacyPolicyURL()
{
    // Percent-escaped as UTF-8 whatever the table gives.
    return QUrl(UX::localizedString("https://www.velka.example/privacy-policy"), QUrl::TolerantMode);
}

void UXCloudPreferencesPageController::loadContent(UXView &view)
{
    // Offsets count down from the top edge: the checkbox spans top - 24 to top - 4, the text top -
    // 64 to top - 28 and the link top - 96 to top - 76.
    const double top = view.frame().height() - kMargin;
    auto *box = UX::makePreferencesCheckBox(QRectF(kMargin + 20, top - 24, 420, 20),
                                            UX::localizedString("Use Velka Cloud"));
    box->setTarget(this, &UXCloudPreferencesPageController::useCloudChecked);
    box->setAutoresizingMask(UXViewMinYMargin);
    view.addSubview(box);
    m_UseCloudCheckbox = box;
    view.addSubview(UX::makePreferencesLabel(
        QRectF(kMargin + 40, top - 64, UXPreferencesPageWidth - 2 * kMargin - 40, 36),
        UX::localizedString("Information about new threats is checked with the cloud service.")));
    // last() is the label just added, so this has to follow its addSubview() directly.
    view.subviews().last()->setAutoresizingMask(UXViewMinYMargin);

    auto *link = new UXLinkLabel(QRectF(kMargin + 40, top - 96, 300, 20));
    link->setTitle(UX::localizedString("Privacy policy by Velka Labs"));
    link->setLinkImage(UX::uiImageNamed(QStringLiteral("link_icon")));
    link->setColor(UX::velkaLinkColor());
    link->setFont(UX::systemFontOfSize(13));
    link->setTarget(this, &UXCloudPreferencesPageController::_linkPressed);
    link->setAutoresizingMask(UXViewMinYMargin);
    // Measured after the title, image and font are set, since they decide the width. A measured
    // width of 180 turns the provisional 300 x 20 frame into 180 x 20 at the same corner.
    const QSizeF size = link->intrinsicContentSize();
    link->setFrame(QRectF(link->frame().topLeft(), QSizeF(size.width(), 20)));
    view.addSubview(link);
    m_PrivacyPolicyLink = link;
}

void UXCloudPreferencesPageController::reset()
{
    UXProtectedPreferencesPageController::reset();
    if (config())
        m_UseCloudCheckbox->setBoolValue(config()->sentraGateShouldUseCloud());
}

void UXCloudPreferencesPageController::setLocked(bool locked)
{
    // The link stays usable.
    if (m_UseCloudCheckbox)
        m_UseCloudCheckbox->setEnabled(!locked);
}

void UXCloudPreferencesPageController::useCloudChecked()
{
    // With nowhere to write, the click changes nothing stored and the right is not extended.
    if (!config())
        return;
    config()->setSentraGateShouldUseCloud(m_UseCloudCheckbox->boolValue());
    extendPermissions();
}

void UXCloudPreferencesPageController::_linkPressed()
{
    UXWorkspace::sharedWorkspace().openURL(privacyPolicyURL());
}
