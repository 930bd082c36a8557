// UXHQAgentConnectionForm: the views of the central-management connection
// sheet and their layout: the title, the server's address and port, the
// well for the server's public key or a settings file, the disclosure button
// over the station options (ID, password, compression and encryption modes,
// "connect as a new station") and the Cancel and Connect buttons. Under the
// well, while the form holds a certificate without the server's public key,
// a line says that the key file is still needed; and while it holds secrets
// that the secret store did not keep, a note says so. The address field has
// the focus when the sheet shows.
//
// The form is laid out top down in a borderless sheet window of kSheetWidth
// points (which it owns), whose height follows whether the options show;
// mirrored in right to left, the buttons on the bottom edge. The connection
// sheet controller derives from it, fills it and answers its controls.
// Main thread.
#pragma once

#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXCheckBox.h"
#include "UX/buttons/UXPopUpButton.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXCertificateWell.h"
#include "UX/toolkit/UXDisclosureTriangle.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/UXTextField.h"

#include <QList>
#include <QPointer>

class UXView;

class UXHQAgentConnectionForm
{
public:
    UXHQAgentConnectionForm();
    virtual ~UXHQAgentConnectionForm();
    UXHQAgentConnectionForm(const UXHQAgentConnectionForm &) = delete;
    UXHQAgentConnectionForm &operator=(const UXHQAgentConnectionForm &) = delete;

    bool optionsShown() const { return m_OptionsShown; }
    bool publicKeyHintShown() const { return m_PublicKeyHintShown; }
    // The note on secrets not kept; empty while hidden.
    QString secretsNote() const { return m_SecretsNote; }
    // The text the hint under the well shows.
    static QString publicKeyHintText();

    UXBaseWindow *sheetWindow() const { return m_SheetWindow; }
    UXTextField *serverAddressField() const { return m_ServerAddressField; }
    UXTextField *serverPortField() const { return m_ServerPortField; }
    UXCertificateWell *certificateFileWell() const { return m_CertificateFileWell; }
    UXLabel *publicKeyHintLabel() const { return m_PublicKeyHintLabel; }
    UXLabel *secretsNoteLabel() const { return m_SecretsNoteLabel; }
    UXPushButton *connectButton() const { return m_ConnectButton; }
    UXPushButton *cancelButton() const { return m_CancelButton; }
    UXDisclosureTriangle *discloseButton() const { return m_DiscloseButton; }
    UXLabel *discloseButtonTitle() const { return m_DiscloseButtonTitle; }
    UXLabel *stationIDLabel() const { return m_StationIDLabel; }
    UXTextField *stationIDField() const { return m_StationIDField; }
    UXLabel *stationPasswordLabel() const { return m_StationPasswordLabel; }
    UXSecureTextField *stationPasswordField() const { return m_StationPasswordField; }
    UXPopUpButton *connectionCompressionPopUp() const { return m_CompressionPopUp; }
    UXPopUpButton *connectionEncriptionPopUp() const { return m_EncriptionPopUp; }
    UXCheckBox *connectAsNewbieCheckbox() const { return m_ConnectAsNewbieCheckbox; }

protected:
    // What Connect locks, as it was before.
    struct LockedControls
    {
        bool password = false;
        bool stationID = false;
        bool compression = false;
        bool encription = false;
    };

    // The four text fields, the password last.
    QList<UXTextField *> textFields() const;
    void _hideAdditionalOptions(bool hide);
    // Shows or hides the line under the well (the window follows).
    void setPublicKeyHintShown(bool shown);
    // Shows the note under the well (empty hides it; the window follows).
    void setSecretsNote(const QString &note);
    // The window's height for the options, then the layout.
    void _resizeWindow();
    void layoutForm();
    void setStationFieldsEnabled(bool enabled);
    // The station labels in the colour of enabled (or disabled) fields.
    void setStationLabelsEnabled(bool enabled);
    // Disables every control but the well and the disclosure button.
    LockedControls lockForm();
    void restoreForm(const LockedControls &locked);

    UXBaseWindow *m_SheetWindow = nullptr; // owned
    QPointer<UXView> m_Content;
    QPointer<UXLabel> m_TitleLabel;
    QPointer<UXLabel> m_ServerAddressLabel;
    QPointer<UXTextField> m_ServerAddressField;
    QPointer<UXLabel> m_PortSeparator;
    QPointer<UXTextField> m_ServerPortField;
    QPointer<UXLabel> m_CertificateLabel;
    QPointer<UXCertificateWell> m_CertificateFileWell;
    QPointer<UXLabel> m_PublicKeyHintLabel;
    QPointer<UXLabel> m_SecretsNoteLabel;
    QPointer<UXDisclosureTriangle> m_DiscloseButton;
    QPointer<UXLabel> m_DiscloseButtonTitle;
    QPointer<UXLabel> m_StationIDLabel;
    QPointer<UXTextField> m_StationIDField;
    QPointer<UXLabel> m_StationPasswordLabel;
    QPointer<UXSecureTextField> m_StationPasswordField;
    QPointer<UXLabel> m_CompressionLabel;
    QPointer<UXPopUpButton> m_CompressionPopUp;
    QPointer<UXLabel> m_EncriptionLabel;
    QPointer<UXPopUpButton> m_EncriptionPopUp;
    QPointer<UXCheckBox> m_ConnectAsNewbieCheckbox;
    QPointer<UXPushButton> m_ConnectButton;
    QPointer<UXPushButton> m_CancelButton;
    bool m_OptionsShown = false;
    bool m_PublicKeyHintShown = false;
    QString m_SecretsNote;

private:
    void buildSheet();
    // A wrapping line's height at the form's width.
    static double lineHeight(const UXLabel &label);
    double publicKeyHintHeight() const;
    // The rows under the well: the hint and the note, each with its gap.
    double rowsUnderWellHeight() const;
};
