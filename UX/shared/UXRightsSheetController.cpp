/*
 * Collects an administrator's name and password in a modal sheet and trades them for a right. The
 * window and its controls are built once, then reset and handed to m_Session for each opening.
 * unlock() checks the account here and passes the password to the right, whose answer comes back
 * later through unlockAnswered(); that either ends the sheet or shows a refusal and shakes it.
 * When the session ends, sheetDidEnd() withdraws a pending request, empties the fields and drops
 * the right. m_Unlocking and m_UnlockSerial together decide whether an answer still belongs to the
 * sheet on screen.
 */
#include "UX/shared/UXRightsSheetController.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRUser.h"
#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXButtonRow.h"
#include "UX/toolkit/UXPreferencesSheetBackgroundView.h"
#include "UX/shared/UXSheetShake.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/UXAnimation.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXImage.h"
#include "base/KRWhileAlive.h"

#include <QKeyEvent>
#include <QLineEdit>


namespace {

// The frames in buildSheet() are fixed against this width: their right edges at 420 leave the same
// 20 points as the left margin.
const QSizeF kSheetSize(440, 200);

// The sheet's content: Escape cancels. Return goes to Unlock, the sheet's
// default button, as in every sheet (UXBaseWindow).
class UXRightsSheetView : public UXPreferencesSheetBackgroundView
{
public:
    UXRightsSheetView(const QRectF &frame, UXRightsSheetController *controller)
        : UXPreferencesSheetBackgroundView(frame), m_Controller(controller)
    {
    }

protected:
    void keyDown(const UXEvent &event) override
    {
        // Only Escape may be passed on, because the controller's keyDown() takes every other key
        // as a request to unlock.
        if (m_Controller && event.keyCode() == Qt::Key_Escape) {
            m_Controller->keyDown(event.keyCode());
            return;
        }
        UXPreferencesSheetBackgroundView::keyDown(event);
    }

private:
    // Becomes null when the controller is destroyed, so keyDown() can still be called on a view
    // that outlives it.
    QPointer<UXRightsSheetController> m_Controller;
};

// The label comes back without a place in any view; each caller has to add it to the content
// itself.
UXLabel *makeLabel(const QRectF &frame, const QString &title, const QFont &font, UXTextAlignment alignment)
{
    auto *label = new UXLabel(frame);
    label->setHcenterAlignment(false);
    label->setAlignment(alignment);
    label->setFont(font);
    label->setColor(UX::velkaPreferencesControlTitleColor());
    label->setTitle(title);
    return label;
}

} // namespace

// These are lookups, not stored results: the sheet runs them when it opens and again at each
// unlock, so a membership that changed in between counts as it stands at the unlock.
UXRightsSheetAccounts UXRightsSheetAccounts::system()
{
    // The administrators' group as named now (the names may be set after
    // the group's first use elsewhere).
    return {[] { return KRUser::currentUser(); }, [](const QString &name) { return KRUser::userWithName(name); },
            [] { return KRUserGroup::firstExistingGroup(KRUserGroup::administratorsGroupNames()); }};
}

UXRightsSheetController::UXRightsSheetController(UXRightsSheetAccounts accounts) : m_Accounts(std::move(accounts))
{
    buildSheet();
}

// The order matters: the shake moves the content and clearFields() writes into the fields, so both
// have to come before the window is deleted. Later the null checks would just skip the fields, and
// the typed password would not be wiped.
UXRightsSheetController::~UXRightsSheetController()
{
    if (m_Shake)
        m_Shake->stop();
    clearFields();
    delete m_SheetWindow;
}

// The static is a plain pointer to a shared_ptr on the heap, so no destructor runs for it at exit
// and the reference it holds keeps the count above zero, whatever the callers drop.
const std::shared_ptr<UXRightsSheetController> &UXRightsSheetController::sharedInstance()
{
    // Never destroyed: its window must not outlive the application object's end.
    static const auto *instance =
        new std::shared_ptr<UXRightsSheetController>(std::make_shared<UXRightsSheetController>());
    return *instance;
}

// Called once, by the constructor. The controls are reused for every sheet, so whatever one sheet
// changes in them must be undone by clearFields() or setUnlocking(false) before the next.
void UXRightsSheetController::buildSheet()
{
    m_SheetWindow = new UXBaseWindow(QRectF(QPointF(0, 0), kSheetSize), UXWindowStyleMaskBorderless);
    m_SheetWindow->setBackgroundColor(UX::velkaSheetWindowBackgroundColor());
    auto *content = new UXRightsSheetView(QRectF(QPointF(0, 0), kSheetSize), this);
    m_SheetWindow->setContentView(content);
    m_Content = content;

    // Laid out left to right (y up), mirrored once at the end.
    auto *icon = new UXImage(QRectF(20, 124, 40, 48));
    icon->setImage(UX::imageNamed(QStringLiteral("rights_sheet_lock"))); // UXImage mirrors it
    icon->setScale(true);
    content->addSubview(icon);
    content->addSubview(makeLabel(QRectF(76, 150, 344, 22), UX::localizedString("Velka wants to make changes."),
                                  UX::boldSystemFontOfSize(13), UXTextAlignmentLeft));
    auto *info = makeLabel(QRectF(76, 114, 344, 36),
                           UX::localizedString("Enter an administrator's name and password to allow this."),
                           UX::systemFontOfSize(12), UXTextAlignmentLeft);
    content->addSubview(info);

    const QFont font = UX::systemFontOfSize(13);
    content->addSubview(makeLabel(QRectF(20, 82, 116, 22), UX::localizedString("Name:"), font, UXTextAlignmentRight));
    content->addSubview(
        makeLabel(QRectF(20, 52, 116, 22), UX::localizedString("Password:"), font, UXTextAlignmentRight));
    auto *name = new UXTextField(QRectF(144, 82, 276, 22));
    name->setDelegate(this);
    content->addSubview(name);
    m_UsernameField = name;
    auto *password = new UXSecureTextField(QRectF(144, 52, 276, 22));
    // One bullet per character; nothing to copy out of it.
    password->lineEdit()->setEchoMode(QLineEdit::Password);
    password->lineEdit()->setContextMenuPolicy(Qt::NoContextMenu);
    password->setDelegate(this);
    content->addSubview(password);
    m_PasswordField = password;
    // The casts give the braced list a single element type, without which the loop would not
    // compile. The filter goes on the inner line edits since they receive the key presses, and
    // eventFilter() compares the watched object with them.
    for (UXTextField *field : {static_cast<UXTextField *>(name), static_cast<UXTextField *>(password)})
        field->lineEdit()->installEventFilter(this);

    auto *cancel = new UXPushButton(QRectF(216, 12, 96, 28));
    cancel->setTitle(UX::localizedString("Cancel"));
    cancel->setTarget(this, &UXRightsSheetController::cancel);
    content->addSubview(cancel);
    cancel->setKeyEquivalent(UXKeyEquivalentEscape);
    m_CancelButton = cancel;
    auto *unlockButton = new UXPushButton(QRectF(324, 12, 96, 28));
    unlockButton->setTitle(UX::localizedString("Unlock"));
    unlockButton->setStyle(UXButtonStyleGreen);
    unlockButton->setKeyEquivalent(UXKeyEquivalentReturn);
    unlockButton->setTarget(this, &UXRightsSheetController::unlock);
    content->addSubview(unlockButton);
    m_UnlockButton = unlockButton;
    // As wide as their titles in every language.
    const double buttonsLeft = UX::placeButtonsEndingAt({cancel, unlockButton}, 420, 96, 12);

    // Why the last unlock was refused, beside the buttons.
    auto *refusal = makeLabel(QRectF(20, 10, buttonsLeft - 8 - 20, 32), QString(), UX::systemFontOfSize(11),
                              UXTextAlignmentLeft);
    // The label's width stops 8 points short of the buttons: with their left edge at 216, as in
    // Cancel's frame above, it is 216 - 8 - 20 = 188 wide and ends at 208. It stays hidden until
    // there is a refusal or a progress text to show.
    refusal->setColor(UX::velkaPopoverErrorColor());
    refusal->setHidden(true);
    content->addSubview(refusal);
    m_RefusalLabel = refusal;

    // A subview added after this call would keep its left-to-right place in a right-to-left
    // language.
    content->invertLayoutIfDirectionIsRightToLeft();
}

void UXRightsSheetController::beginSheetForWindow(UXBaseWindow *window, std::function<void(long)> completion)
{
    beginSheetForWindow(window, KRAdminRights::configRights(), std::move(completion));
}

// Without a window or a right, a release build returns here and the completion is not called; a
// sheet already open stays as it is.
void UXRightsSheetController::beginSheetForWindow(UXBaseWindow *window, const std::shared_ptr<KRAdminRights> &rights,
                                                  std::function<void(long)> completion)
{
    Q_ASSERT_X(window && rights, "UXRightsSheetController::beginSheetForWindow", "no window or right");
    if (!window || !rights)
        return;
    // The old sheet has to end before anything is set for the new one: sheetDidEnd() empties the
    // fields and drops m_RightsToObtain, and would otherwise take the new right with it.
    if (m_Session.isOpen())
        endSheet(-1001); // open on another window, or waiting there
    clearFields();
    m_CurrentUserIsAdministrator = false;
    m_RightsToObtain = rights;
    UXTextField *first = m_UsernameField;
    // Each lookup may be an empty function, and calling an empty std::function throws. A missing
    // one therefore counts as having found no account.
    const std::shared_ptr<KRUser> user = m_Accounts.currentUser ? m_Accounts.currentUser() : nullptr;
    const std::shared_ptr<KRUserGroup> administrators = m_Accounts.administrators ? m_Accounts.administrators()
                                                                                  : nullptr;
    if (user && administrators && user->isMemberOfGroup(administrators)) {
        m_CurrentUserIsAdministrator = true;
        // This is the full name, which a lookup by name need not find; unlock() has a fallback for
        // exactly this text.
        m_UsernameField->setStringValue(user->fullName());
        first = m_PasswordField;
    }
    // The sheet focuses its content when it shows: the field takes it.
    m_Content->setFocusProxy(first);

    m_Session.begin(window, m_SheetWindow, std::move(completion));
}

// There are three ways out: nothing happens when no sheet is shown or a request is pending, the
// authority is asked, or the try is refused on the spot. An empty name or password reaches the end
// with an empty refusal, so the sheet shakes without words and an earlier refusal disappears.
void UXRightsSheetController::unlock()
{
    if (!m_Session.isAttached() || m_Unlocking)
        return; // not shown, or asking already
    const QString name = m_UsernameField->stringValue();
    const QString password = m_PasswordField->stringValue();
    QString refusal;
    if (!name.isEmpty() && !password.isEmpty() && m_RightsToObtain) {
        std::shared_ptr<KRUser> user = m_Accounts.userWithName ? m_Accounts.userWithName(name) : nullptr;
        const std::shared_ptr<KRUser> current = m_Accounts.currentUser ? m_Accounts.currentUser() : nullptr;
        // The lookup by name wins. The logged-in user stands in only when it finds nobody, the
        // sheet opened for an administrator, and the text is still exactly that user's full name;
        // one changed letter and the try is refused.
        if (!user && m_CurrentUserIsAdministrator && current && name == current->fullName())
            user = current;
        const std::shared_ptr<KRUserGroup> administrators = m_Accounts.administrators ? m_Accounts.administrators()
                                                                                      : nullptr;
        if (!user) {
            // An unknown name gets the same words as a wrong password.
            refusal = refusalTextForStatus(KRAuthorityDenied);
        } else if (!(administrators && user->isMemberOfGroup(administrators))) {
            refusal = UX::localizedString("Only an administrator can allow this.");
        } else {
            // The password is checked, then the right granted, by the
            // authority on the right's worker: always against what was
            // typed, also when the right is held already.
            const quint64 serial = ++m_UnlockSerial;
            // The serial and the flag are both set before the request goes out, because the answer
            // is accepted only if it matches them.
            setUnlocking(true);
            // The request names the account by its posixName(), since the typed text may be a full
            // name. The last callback holds its own copies of the user and the password and
            // nothing of the controller, so it can run on the worker without touching the fields.
            m_UnlockTicket = m_RightsToObtain->obtainWithUserName(
                user->posixName(), password,
                KR::whileAlive(this, [serial](const auto &self, int status) {
                    // Say the first unlock has serial 1 and its sheet is cancelled: sheetDidEnd()
                    // raises the count to 2 and the next unlock to 3. A late answer still carrying
                    // 1 is then ignored, although m_Unlocking is true again.
                    if (serial == self->m_UnlockSerial && self->m_Unlocking)
                        self->unlockAnswered(status);
                }),
                [user, password] { return user->authenticationStatus(password); });
            return;
        }
    }
    setRefusal(refusal);
    shakeWindow();
}

void UXRightsSheetController::unlockAnswered(int status)
{
    // The ticket and the flag are cleared before endSheet(1). Otherwise sheetDidEnd() would take
    // the request for a pending one and cancel it, giving back the right just granted.
    m_UnlockTicket = 0;
    setUnlocking(false);
    if (!m_Session.isAttached())
        return;
    if (status == KRAuthoritySuccess) {
        endSheet(1);
        return;
    }
    // This has to follow setUnlocking(false), which blanks the label. The name and password stay
    // in their fields, so the user can correct either.
    setRefusal(refusalTextForStatus(status));
    if (m_PasswordField)
        m_PasswordField->lineEdit()->setFocus(Qt::OtherFocusReason); // the fields took none while waiting
    shakeWindow();
}

// The default case takes in every other status, success included, so a caller has to sort out
// success first, as unlockAnswered() does.
QString UXRightsSheetController::refusalTextForStatus(int status)
{
    switch (status) {
    case KRAuthorityDenied:
        return UX::localizedString("The name or password is incorrect.");
    case KRAuthorityUnavailable:
        return UX::localizedString("Velka's privileged agent is not answering.");
    default:
        return UX::localizedString("The permission could not be checked.");
    }
}

// Both directions overwrite the refusal label, so a refusal must be set after this call. Cancel is
// left enabled on purpose of the wait: it is the way out while the authority has not answered.
void UXRightsSheetController::setUnlocking(bool unlocking)
{
    m_Unlocking = unlocking;
    if (m_UsernameField)
        m_UsernameField->setEnabled(!unlocking);
    if (m_PasswordField)
        m_PasswordField->setEnabled(!unlocking);
    if (m_UnlockButton)
        m_UnlockButton->setEnabled(!unlocking);
    if (!m_RefusalLabel)
        return;
    // The progress shows where a refusal would.
    m_RefusalLabel->setColor(unlocking ? UX::velkaPreferencesControlTitleColor() : UX::velkaPopoverErrorColor());
    m_RefusalLabel->setTitle(unlocking ? UX::localizedString("Checking…") : QString());
    m_RefusalLabel->setHidden(!unlocking);
}

void UXRightsSheetController::cancel()
{
    endSheet(0);
}

void UXRightsSheetController::keyDown(int key)
{
    if (key == Qt::Key_Escape)
        cancel();
    else
        unlock();
}

// The codes used here are 1 for a granted right, 0 for Cancel and -1001 for a sheet displaced by a
// new one.
void UXRightsSheetController::endSheet(long returnCode)
{
    if (m_Shake) {
        m_Shake->stop(); // back in place before the content leaves the window
        m_Shake.reset();
    }
    m_Session.end(returnCode);
}

void UXRightsSheetController::sheetDidEnd()
{
    // The request is cancelled through the right that issued its ticket, so m_RightsToObtain may
    // be reset only at the end of this function.
    if (m_Unlocking) {
        // Its answer is for nobody now: a right granted by it is given back.
        if (m_RightsToObtain && m_UnlockTicket)
            m_RightsToObtain->cancelObtaining(m_UnlockTicket);
        m_UnlockTicket = 0;
        setUnlocking(false);
        ++m_UnlockSerial;
    }
    // Already done when the end came through endSheet(); this covers a session that ends by
    // another path.
    if (m_Shake) {
        m_Shake->stop();
        m_Shake.reset();
    }
    clearFields();
    m_RightsToObtain.reset();
}

// Sets no colour: it relies on buildSheet() or setUnlocking(false) having left the label in the
// error colour.
void UXRightsSheetController::setRefusal(const QString &text)
{
    if (!m_RefusalLabel)
        return;
    m_RefusalLabel->setTitle(text);
    m_RefusalLabel->setHidden(text.isEmpty());
}

// The label also carries the progress text, so what it shows during a request is not reported as a
// refusal.
QString UXRightsSheetController::refusalText() const
{
    return m_RefusalLabel && !m_RefusalLabel->isHidden() && !m_Unlocking ? m_RefusalLabel->title() : QString();
}

void UXRightsSheetController::clearFields()
{
    setRefusal(QString());
    if (m_UsernameField)
        m_UsernameField->setStringValue(QString());
    if (m_PasswordField) {
        m_PasswordField->setStringValue(QString());
        m_PasswordField->lineEdit()->clear(); // its undo history too
    }
}

bool UXRightsSheetController::isShaking() const
{
    return m_Shake && m_Shake->isRunning();
}

void UXRightsSheetController::shakeWindow()
{
    if (m_Content)
        m_Shake = UX::shakeSheet(*m_Content, m_Shake);
}

bool UXRightsSheetController::eventFilter(QObject *watched, QEvent *event)
{
    // Past this check the event is a key press, which makes the cast to QKeyEvent below valid.
    if (event->type() != QEvent::KeyPress || !m_UsernameField || !m_PasswordField)
        return QObject::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    QLineEdit *name = m_UsernameField->lineEdit();
    QLineEdit *password = m_PasswordField->lineEdit();
    if (watched != name && watched != password)
        return QObject::eventFilter(watched, event);
    // With two fields, forwards and backwards both lead to the other one. Returning true keeps Qt
    // from moving the focus on to another control.
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        (watched == name ? password : name)->setFocus(Qt::TabFocusReason);
        return true;
    }
    // Handled here because the focus is in a line edit, ahead of the content view's own Escape
    // handling.
    if (key == Qt::Key_Escape) {
        cancel();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
