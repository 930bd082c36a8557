// UXHQAgentPreferencesPageController: the central-management page ("Mode"):
// the switch that attaches the station to a central-management server or
// detaches it, and a status box that follows the central-management agent.
//
// Ticking the switch opens the connection sheet with the stored record; a
// record back from it is stored (secret store and defaults) and the box is
// shown, anything else puts the switch back off. Clearing the switch opens
// the disconnection sheet; anything but a disconnect puts the switch back
// on. Both extend the configuration right.
//
// When the secret store did not keep the station password or the server's
// key, the box says so under the comment, and the connection sheet opens
// knowing it; while the store has not answered, both say the secrets are
// being saved, and what it kept once it answers. Nothing waits for the
// store: the page asks the settings model to read the secrets when it
// loads, the sheet opens at once with what is known, and secrets read
// later fill what its form still lacks.
//
// The box follows the agent proxy's state (first match): a connection
// error: red, "Error" and the error; starting: yellow, "Pending",
// "Connecting to server…"; started and pending on the server: yellow,
// "Pending", waiting for approval; started: green, "Connected"; stopped
// without an error: the box is hidden. Texts of the daemon are shown as
// plain text; only the support text of our own tables carries a link.
//
// Main thread.
#pragma once

#include "base/KRError.h"
#include "base/KRSignal.h"
#include "UX/buttons/UXCheckBox.h"
#include "UX/preferences/UXProtectedPreferencesPageController.h"
#include "UX/preferences/pages/UXHQAgentConnectionSheetController.h"
#include "UX/preferences/pages/UXHQAgentDisconnectionSheetController.h"
#include "UX/preferences/pages/UXHQConnectionStatusCommentTextField.h"
#include "UX/toolkit/UXLabel.h"

#include <QImage>
#include <QPointer>

#include <memory>

class KRHqAgent;

// What the status box shows.
enum class UXHQConnectionStatus { Hidden, Error, Connecting, Waiting, Connected };

class UXHQAgentPreferencesPageController : public UXProtectedPreferencesPageController
{
public:
    explicit UXHQAgentPreferencesPageController(const UXPreferencesServices &services);
    ~UXHQAgentPreferencesPageController() override;

    QString helpPage() const override { return QStringLiteral("central_protection_mode.html"); }
    void reset() override;
    void terminate() override;
    void viewDidAppear() override;

    // The row of the state table for the agent's state.
    static UXHQConnectionStatus connectionStatusFor(quint64 state, bool hasError, bool pendingOnServer);
    // The comment of an agent error: the central-management error's text and
    // suggestion, or the request to report the text with the support link.
    static UXAttributedString _preprocessErrorComment(const KRError &error);

    // The switch's action.
    void enableHQConnectionChecked();
    bool isConnectionStatusVisible() const { return m_IsConnectionStatusVisible; }
    void setConnectionStatusVisible(bool visible);

    UXHQConnectionStatus shownStatus() const { return m_ShownStatus; }
    UXCheckBox *enableHQConnectionCheckbox() const { return m_EnableCheckbox; }
    UXView *connectionStatusBox() const;
    UXLabel *connectionStatusLabel() const { return m_StatusLabel; }
    UXLabel *serverAddressLabel() const { return m_ServerAddressLabel; }
    UXHQConnectionStatusCommentTextField *connectionStatusCommentLabel() const { return m_CommentLabel; }
    // The note on secrets the store did not keep (empty title: none).
    UXLabel *secretsNoteLabel() const;
    // Says what of the settings the secret store did not keep (nothing when
    // it kept everything); reset() reads it again from the settings model.
    void showSecretsKept(const KRHQAgentSettings::KeychainKept &kept);
    // The status image shown ("red", "yellow", "green"; empty before any).
    QString statusImageName() const { return m_StatusImageName; }
    UXHQAgentConnectionSheetController &connectionSheet() { return *m_ConnectionSheet; }
    UXHQAgentDisconnectionSheetController &disconnectionSheet() { return *m_DisconnectionSheet; }

protected:
    double initialContentHeight() const override;
    void loadContent(UXView &view) override;
    void pageDidLoad() override;
    void setLocked(bool locked) override;

private:
    class StatusBox;

    std::shared_ptr<KRHqAgent> agent() const;
    // The settings model's secrets kept changed: the note, and an open
    // sheet filled from the same settings.
    void secretsKeptDidChange();
    void _hideBox(bool hide);
    void _showError(const KRError &error);
    void _showWaiting();
    void _showConnecting();
    void _showConnected(bool green);
    void _setConnectionStatus(const QString &comment);
    void _setAttributedConnectionStatus(const UXAttributedString &comment);
    void setStatus(const QString &image, const QString &word);
    void updateHeight();

    std::unique_ptr<UXHQAgentConnectionSheetController> m_ConnectionSheet;
    std::unique_ptr<UXHQAgentDisconnectionSheetController> m_DisconnectionSheet;
    bool m_IsConnectionStatusVisible = false;
    UXHQConnectionStatus m_ShownStatus = UXHQConnectionStatus::Hidden;
    QString m_StatusImageName;
    QPointer<UXCheckBox> m_EnableCheckbox;
    QPointer<StatusBox> m_StatusBox;
    QPointer<UXLabel> m_StatusLabel;
    QPointer<UXLabel> m_ServerAddressLabel;
    QPointer<UXHQConnectionStatusCommentTextField> m_CommentLabel;
    KRSubscriptions m_Slot;
    quint64 m_SheetOpening = 0;       // counts the connection sheet's openings
    quint64 m_SheetSecretsSerial = 0; // the model's serial when it last opened
};
