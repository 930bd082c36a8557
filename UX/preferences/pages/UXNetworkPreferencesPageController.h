// UXNetworkPreferencesPageController: the Network page: whether the web
// monitor unwraps encrypted traffic, and the export of its trusted root
// certificate to a file.
//
// Export asks the configuration daemon for the certificate; a refusal is
// shown as an alert sheet on the page's window. Otherwise a save panel
// proposes "Sentra Gate Trusted Root Certificate.pem" in the home folder,
// and the bytes, exactly as sent, replace the chosen file atomically; a
// failed write is shown as an alert sheet. Protected: every change extends
// the configuration right.
#pragma once

#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXCheckBox.h"
#include "UX/preferences/UXProtectedPreferencesPageController.h"

#include <optional>

class KRError;

class UXNetworkPreferencesPageController : public UXProtectedPreferencesPageController
{
public:
    explicit UXNetworkPreferencesPageController(const UXPreferencesServices &services);

    QString helpPage() const override { return QStringLiteral("network.html"); }
    void reset() override;

    // Actions.
    void checkSSLtrafficChecked();
    void exportRootCertificatePressed();

    // Writes the bytes to the path atomically (a temporary file renamed over
    // it); the error text when that failed.
    static std::optional<QString> writeCertificate(const QByteArray &certificate, const QString &path);
    static QString certificateFileName(); // "Sentra Gate Trusted Root Certificate.pem"

    UXCheckBox *checkSSLTrafficCheckbox() const { return m_CheckSSLTrafficCheckbox; }
    UXPushButton *exportRootCertificateButton() const { return m_ExportButton; }

protected:
    double initialContentHeight() const override { return 196; }
    void loadContent(UXView &view) override;
    void setLocked(bool locked) override;

private:
    void certificateArrived(const std::optional<KRError> &error, const std::optional<QByteArray> &certificate);
    void saveCertificate(const QByteArray &certificate, const QString &path);
    void showError(const QString &message, const QString &information);

    QPointer<UXCheckBox> m_CheckSSLTrafficCheckbox;
    QPointer<UXPushButton> m_ExportButton;
};
