// The certificate well: empty, holding a file or a keychain item, with a
// drop hovering over it, and disabled.
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/UXCertificateWell.h"
#include "tools/gallery/UXGallery.h"

UX_GALLERY_AREA(certificatewell)
{
    gallery.add({QStringLiteral("certificate-well"), QStringLiteral("UXCertificateWell"), QSizeF(220, 110),
                 {QStringLiteral("empty"), QStringLiteral("file"), QStringLiteral("keychain"),
                  QStringLiteral("highlighted"), QStringLiteral("disabled")},
                 [](UXGalleryContext &context) {
                     auto well = std::make_unique<UXCertificateWell>();
                     well->setEnabled(context.state != QStringLiteral("disabled"));
                     if (context.state == QStringLiteral("file") || context.state == QStringLiteral("disabled") ||
                         context.state == QStringLiteral("highlighted"))
                         well->setPath(QStringLiteral("/home/ann/certificates/velka-management-client.pem"));
                     if (context.state == QStringLiteral("keychain"))
                         well->_setKeychainID(QStringLiteral("Velka management client"));
                     well->setHighlighted(context.state == QStringLiteral("highlighted"));
                     return well;
                 },
                 UX::velkaSheetWindowBackgroundColor()});
}
