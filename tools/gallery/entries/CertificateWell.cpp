// The certificate well: empty, holding a file or a keychain item (or an
// item the store did not keep), with a drop hovering over it, focused, and
// disabled.
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/UXCertificateWell.h"
#include "UX/toolkit/UXFocusRing.h"
#include "tools/gallery/UXGallery.h"

// One entry covers all the states at a fixed size. The builder makes a new well for each picture
// and turns the state name into calls on it; "empty" matches none of the content branches, and
// neither does "focused", which adds a ring to an empty well.
UX_GALLERY_AREA(certificatewell)
{
    gallery.add({QStringLiteral("certificate-well"), QStringLiteral("UXCertificateWell"), QSizeF(220, 110),
                 {QStringLiteral("empty"), QStringLiteral("file"), QStringLiteral("keychain"),
                  QStringLiteral("highlighted"), QStringLiteral("disabled"), QStringLiteral("focused"),
                  QStringLiteral("unsaved")},
                 [](UXGalleryContext &context) {
                     auto well = std::make_unique<UXCertificateWell>();
                     well->setEnabled(context.state != QStringLiteral("disabled"));
                     // The disabled and highlighted wells hold a file too, so those pictures show
                     // how the content looks in that condition.
                     if (context.state == QStringLiteral("file") || context.state == QStringLiteral("disabled") ||
                         context.state == QStringLiteral("highlighted"))
                         well->setPath(QStringLiteral("/home/ann/certificates/velka-management-client.pem"));
                     if (context.state == QStringLiteral("keychain"))
                         well->_setKeychainID(QStringLiteral("Velka management client"));
                     // The false marks the item as one the store did not keep; "keychain" makes
                     // the same call with the default.
                     if (context.state == QStringLiteral("unsaved"))
                         well->_setKeychainID(UX::localizedString("Server key (kept until the program quits)"), false);
                     if (context.state == QStringLiteral("focused"))
                         UX::setFocusRingShown(*well, true);
                     // Runs for every state and passes false for all but "highlighted".
                     well->setHighlighted(context.state == QStringLiteral("highlighted"));
                     return well;
                 },
                 UX::velkaSheetWindowBackgroundColor()});
}
