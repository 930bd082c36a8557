/*
 * Builds a preferences page with a checkbox for unwrapping SSL and a button that exports a
 * certificate. The checkbox is filled from the configuration in reset() and written straight back
 * when clicked. Export runs through callbacks: the daemon's reply goes to certificateArrived,
 * which opens a save panel, and the chosen path goes to saveCertificate and on to
 * writeCertificate. A failure on the way ends in showError. The control pointers stay empty until
 * loadContent has run.
 */
#include "UX/preferences/pages/UXNetworkPreferencesPageController.h"

#include "KR/configd/KRConfigD.h"
#include "base/KRError.h"
#include "base/KRLog.h"
#include "base/KRWhileAlive.h"
#include "UX/buttons/UXButtonRow.h"
#include "UX/preferences/UXPreferencesControls.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/preferences/UXPreferencesPageFactory.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/buttons/NSAlert+VLK.h"
#include "UX/toolkit/UXOpenPanel.h"

#include <QDir>
#include <QSaveFile>

UX_PREFERENCES_PAGE(UXNetworkPreferencesPageIdentifier, UXNetworkPreferencesPageController)

UXNetworkPreferencesPageController::UXNetworkPreferencesPageController(const UXPreferencesServices &services)
    : UXProtectedPreferencesPageController(UXNetworkPreferencesPageIdentifier, services)
{
    setTitle(UX::localizedString("Network"));
}

QString UXNetworkPreferencesPageController::certificateFileName()
{
    return QStringLiteral("Sentra Gate Trusted Root Certificate.pem");
}

// Frames are measured down from the top edge with y pointing up, so top - 74 lies below top - 24.
// The UXViewMinYMargin masks leave the space under the controls flexible, which keeps them at the
// top when the view's height changes.
void UXNetworkPreferencesPageController::loadContent(UXView &view)
{
    const double top = view.frame().height() - kMargin;
    auto *box = UX::makePreferencesCheckBox(QRectF(kMargin + 20, top - 24, 420, 20),
                                            UX::localizedString("Check encrypted (SSL) traffic"));
    box->setTarget(this, &UXNetworkPreferencesPageController::checkSSLtrafficChecked);
    box->setAutoresizingMask(UXViewMinYMargin);
    view.addSubview(box);
    m_CheckSSLTrafficCheckbox = box;

    auto *exportButton = new UXPushButton(QRectF(kMargin + 20, top - 74, 240, 28));
    exportButton->setTitle(UX::localizedString("Export Root Certificate…"));
    // The button is widened to its translated title first, and the note starts 10 to the right of
    // the value returned. A longer title therefore moves the note right and narrows it by the same
    // amount, so its right edge stays at kMargin from the page's edge.
    const double noteX = UX::widenToFitTitle(*exportButton) + 10;
    exportButton->setTarget(this, &UXNetworkPreferencesPageController::exportRootCertificatePressed);
    exportButton->setAutoresizingMask(UXViewMinYMargin);
    view.addSubview(exportButton);
    m_ExportButton = exportButton;
    // Beside the button, on two lines where the button leaves too little room for one.
    auto *note = UX::makePreferencesLabel(QRectF(noteX, top - 78, UXPreferencesPageWidth - kMargin - noteX, 36),
                                          UX::localizedString("for other programs that check certificates"));
    note->setAutoresizingMask(UXViewMinYMargin);
    view.addSubview(note);
}

void UXNetworkPreferencesPageController::reset()
{
    UXProtectedPreferencesPageController::reset();
    // Without a configuration the box keeps the state it had.
    if (config())
        m_CheckSSLTrafficCheckbox->setBoolValue(config()->shouldUnwrapSSL());
}

void UXNetworkPreferencesPageController::setLocked(bool locked)
{
    // Both pointers are checked because they are empty before loadContent has created the
    // controls.
    if (m_CheckSSLTrafficCheckbox)
        m_CheckSSLTrafficCheckbox->setEnabled(!locked);
    if (m_ExportButton)
        m_ExportButton->setEnabled(!locked);
}

void UXNetworkPreferencesPageController::checkSSLtrafficChecked()
{
    if (!config())
        return;
    // The setting is stored on the click itself; there is no separate apply step. The permission
    // is extended after the change, and not at all when there is no configuration.
    config()->setShouldUnwrapSSL(m_CheckSSLTrafficCheckbox->boolValue());
    extendPermissions();
}

void UXNetworkPreferencesPageController::exportRootCertificatePressed()
{
    const std::shared_ptr<KRConfigD> &configD = services().configD;
    if (!configD)
        return;
    // The reply arrives in a callback, so the page is reached through the self that whileAlive
    // passes in, not through a captured this.
    configD->getCertificate(KR::whileAlive(this, [](const auto &self, const KRErrorOpt &error,
                                                    const std::optional<QByteArray> &certificate) {
        self->certificateArrived(error, certificate);
    }));
    // Runs as soon as the request has been made, whether or not the certificate arrives later.
    extendPermissions();
}

void UXNetworkPreferencesPageController::certificateArrived(const std::optional<KRError> &error,
                                                            const std::optional<QByteArray> &certificate)
{
    // A reply with neither an error nor a certificate counts as a failure too and gets its own
    // text. Past this check the optional is known to hold a value.
    if (error || !certificate) {
        showError(UX::localizedString("The certificate could not be exported."),
                  error ? error->localizedDescription() : UX::localizedString("No certificate was received."));
        return;
    }
    UXOpenPanel::Options options;
    options.isSavePanel = true;
    options.canCreateDirectories = true;
    options.directory = QDir::homePath();
    options.nameFieldStringValue = certificateFileName();
    options.defaultSuffix = QStringLiteral("pem");
    options.window = view(); // above the preferences window
    // The panel's callback needs the bytes after this method's reference parameter may be gone, so
    // it captures its own QByteArray. The copy is cheap because QByteArray shares its data.
    const QByteArray bytes = *certificate;
    UXOpenPanel::run(options, KR::whileAlive(this, [bytes](const auto &self, const QStringList &paths) {
        // An empty list means no file was chosen: nothing is written and no alert appears.
        if (!paths.isEmpty())
            self->saveCertificate(bytes, paths.first());
    }));
}

// QSaveFile collects the data in a temporary file and puts it in place of the target in commit().
// A return before that leaves an existing file at the path as it was. The result is inverted
// compared with a success flag: nullopt means written, a string means failed.
std::optional<QString> UXNetworkPreferencesPageController::writeCertificate(const QByteArray &certificate,
                                                                            const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // A short write counts as a failure, as does -1. The reason is read before cancelWriting() so
    // that it describes the write and not the cancelling.
    if (file.write(certificate) != certificate.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    // Errors can still surface here, when buffered data is flushed or the file is renamed, so a
    // complete write() alone does not prove success.
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

void UXNetworkPreferencesPageController::saveCertificate(const QByteArray &certificate, const QString &path)
{
    // The condition is true on failure, since writeCertificate returns the error text. Success is
    // silent.
    if (const std::optional<QString> failure = writeCertificate(certificate, path)) {
        KR_LOG_ERROR(QStringLiteral("Network: the certificate could not be written to %1: %2").arg(path, *failure));
        showError(UX::localizedString("The certificate could not be saved."), *failure);
    }
}

void UXNetworkPreferencesPageController::showError(const QString &message, const QString &information)
{
    // With no page window there is nothing to attach a sheet to, so the alert runs modally instead
    // and the message is still shown.
    UXBaseWindow *window = pageWindow();
    auto alert = UXAlert::stylizedAlertWithMessageText(message, QString(), QString(), QString(), information);
    if (window)
        alert->beginSheetForWindow(window, nullptr);
    else
        UXAlertRunModalAndNotify(alert, nullptr);
}
