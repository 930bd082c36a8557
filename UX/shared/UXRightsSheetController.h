// UXRightsSheetController: the unlock sheet. It asks for an administrator's
// name and password and obtains a right with them (the configuration right
// of the protected preferences pages, or any other, such as the threat
// panel's administrator right).
//
//   UXRightsSheetController::sharedInstance()->beginSheetForWindow(window, rights, [weak](long code) {
//       if (code == UXModalResponseOK) ...      // the right is held now
//   });
//
// Opening: both fields are emptied; when the logged-in user belongs to the
// administrators' group, the name field shows the user's full name and the
// password field takes the focus. Unlock (the button, Return in either
// field): with a name and a password, the user of that name (or, for an
// administrator's prefilled full name, the logged-in user) must belong to
// the administrators' group, and then the authority must accept the
// password and grant the right to that account (KRAdminRights::
// obtainWithUserName: the privileged agent checks the credentials, never
// this program), with the password typed, also when the right is held
// already. The authority is asked without holding the loop: while it
// answers (isUnlocking()) the sheet says so beside the buttons, the fields
// and Unlock take nothing, and another Unlock or Return asks nothing more;
// Cancel still ends the sheet and gives its request up (it goes no further
// at the authority, nor holds up the next one, and a right granted by it
// is given back), so a later unlock is answered for its own password only,
// as soon as the authority answers.
// Then the sheet ends with 1. Anything else shakes the sheet and leaves it
// open, saying why beside the buttons (refusalText()) until the next try or
// the sheet's end: a refused account or password, or an authority that did
// not answer, which is never called a wrong password. Cancel (the button,
// Escape) ends it with 0; whoever ends it from outside (the loss of the
// right) gives its own code.
//
// The password field shows one bullet per typed character, never the
// characters, and is emptied, with the name, as soon as the sheet ends,
// however it ends. Tab
// moves between the two fields. The password is handed to the authority
// for the one call and never kept, logged or shown.
//
// One shared instance serves the process; tests make their own with their
// own account lookups. Main thread only.
#pragma once

#include "UX/toolkit/UXTextField.h"
#include "UX/buttons/UXButton.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXSheetSession.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class KRAdminRights;
class KRUser;
class KRUserGroup;
class UXAnimation;
class UXLabel;
class UXView;

// How the sheet finds accounts; system() asks the system's identity lookups.
struct UXRightsSheetAccounts
{
    std::function<std::shared_ptr<KRUser>()> currentUser;
    std::function<std::shared_ptr<KRUser>(const QString &name)> userWithName;
    std::function<std::shared_ptr<KRUserGroup>()> administrators;

    static UXRightsSheetAccounts system();
};

class UXRightsSheetController : public QObject, public UXTextFieldDelegate
{
public:
    explicit UXRightsSheetController(UXRightsSheetAccounts accounts = UXRightsSheetAccounts::system());
    ~UXRightsSheetController() override;

    // The process's sheet, made on first use (main thread) and kept.
    static const std::shared_ptr<UXRightsSheetController> &sharedInstance();

    // Opens the sheet on the window to obtain the configuration right
    // (KRAdminRights::configRights()) / the given right. The completion gets
    // the code the sheet ends with, 0.25 s after it ends (not when the
    // window is gone by then). A sheet still open on another window is ended
    // first with -1001.
    void beginSheetForWindow(UXBaseWindow *window, std::function<void(long returnCode)> completion);
    void beginSheetForWindow(UXBaseWindow *window, const std::shared_ptr<KRAdminRights> &rights,
                             std::function<void(long returnCode)> completion);

    // The buttons' actions.
    void unlock();
    void cancel();
    // The refusal: the sheet shakes (UXSheetShake.h) and stays open.
    void shakeWindow();
    bool isShaking() const;

    bool isCurrentUserAdministrator() const { return m_CurrentUserIsAdministrator; }
    // The authority is being asked for the right.
    bool isUnlocking() const { return m_Unlocking; }
    // Shows the sheet waiting for the authority (Unlock and the fields take
    // nothing, "Checking…" beside the buttons) or not; unlock() does it.
    void setUnlocking(bool unlocking);
    // What the sheet says for an authority's status other than success.
    static QString refusalTextForStatus(int status);
    // Why the last unlock was refused, as the sheet shows it; empty when it
    // shows nothing. unlock() sets it; empty hides it.
    QString refusalText() const;
    void setRefusal(const QString &text);
    UXBaseWindow *sheetWindow() const { return m_SheetWindow; }
    UXTextField *usernameTextField() const { return m_UsernameField; }
    UXSecureTextField *passwordTextField() const { return m_PasswordField; }
    UXPushButton *unlockButton() const { return m_UnlockButton; }
    UXPushButton *cancelButton() const { return m_CancelButton; }

    // The sheet's content: Return unlocks, Escape cancels.
    void keyDown(int key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildSheet();
    void unlockAnswered(int status);
    void endSheet(long returnCode);
    void clearFields();
    void sheetDidEnd();

    UXRightsSheetAccounts m_Accounts;
    UXBaseWindow *m_SheetWindow = nullptr; // owned
    QPointer<UXTextField> m_UsernameField;
    QPointer<UXSecureTextField> m_PasswordField;
    QPointer<UXPushButton> m_UnlockButton;
    QPointer<UXPushButton> m_CancelButton;
    QPointer<UXLabel> m_RefusalLabel;
    QPointer<UXView> m_Content;
    std::shared_ptr<KRAdminRights> m_RightsToObtain;
    bool m_CurrentUserIsAdministrator = false;
    bool m_Unlocking = false;
    // Counts the unlocks asked for; an answer to an earlier one (its sheet
    // ended meanwhile) finds another count.
    quint64 m_UnlockSerial = 0;
    // The authority's request of the unlock under way (KRAdminRights::Ticket).
    quint64 m_UnlockTicket = 0;
    std::shared_ptr<UXAnimation> m_Shake;
    UXSheetSession m_Session{[this] { sheetDidEnd(); }};
};
