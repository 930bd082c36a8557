/*
 * Lays out an alert by hand in a window of its own and reports which button ended it. Texts, icon
 * and titles are only stored at first; window() measures them and builds the widgets once, so an
 * accessory view must be set before that. The alert then runs as a sheet of a parent or as a modal
 * window. Buttons, Escape and closing the window all meet in endWithReturnCode(), which lets one
 * answer through per run. A static table leads from a window back to its alert.
 */
#include "UX/buttons/NSAlert+VLK.h"

#include <QHash>

#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"
#include "UX/buttons/UXButton.h"
#include "UX/text/NSAttributedString+UX.h"
#include "UX/toolkit/UXAttributedLabel.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSImage+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/NSView+UXTextDrawing.h"
#include "UX/toolkit/UXBaseWindow.h"

#include <QApplication>
#include <QKeyEvent>

#include <algorithm>
#include <cmath>

namespace {

struct AlertStyle
{
    double width = 420;
    double margin = 20;
    double iconSize = 64;
    double iconGap = 16;
    double textGap = 8;
    double buttonsGap = 20;
    double buttonHeight = 28;
    double buttonMinWidth = 88;
    double buttonPadding = 8; // beyond the title's bounding width
    double buttonSpacing = 12;
    double messageFontSize = 13;
    double informativeFontSize = 12;
};

const AlertStyle &alertStyle()
{
    static const AlertStyle s;
    return s;
}

UXTextAttributes textAttributes(const QFont &font)
{
    UXParagraphStyle paragraph;
    // buildWindow() mirrors the rectangles for right-to-left layouts; the alignment must turn with
    // them, or the text would sit at the wrong side of its column.
    paragraph.alignment = UX::qtAlignment(UX::invertTextAlignmentIfDirectionIsRightToLeft(UXTextAlignmentLeft));
    return {{NSFontAttributeName, font},
            {NSForegroundColorAttributeName, UX::velkaPreferencesControlTitleColor()},
            {NSParagraphStyleAttributeName, QVariant::fromValue(paragraph)}};
}

} // namespace

// The icon and the texts; Escape answers the cancel code. Return goes to
// the default button, as in every sheet (UXBaseWindow).
class UXAlert::ContentView : public UXView
{
public:
    ContentView(const QRectF &frame, std::weak_ptr<UXAlert> alert) : UXView(frame), m_Alert(std::move(alert))
    {
        // Needed for Escape: keys reach keyDown() only while this view can take the focus, which
        // beginModal() gives it.
        setAcceptsFirstResponder(true);
        setFocusPolicy(Qt::StrongFocus);
    }

    QImage icon;
    QRectF iconRect;
    UXAttributedString message;
    QRectF messageRect;
    UXAttributedString informative;
    QRectF informativeRect;
    // Holds until buildWindow() works out the real cancel code at its end.
    long escapeCode = UXAlertDefaultReturn;

protected:
    void drawRect(QPainter &painter, const QRectF &) override
    {
        // Its own background, so that it looks the same as a sheet.
        UXFillRect(painter, UX::velkaSheetWindowBackgroundColor(), bounds());
        if (!icon.isNull())
            UX::drawInRect(painter, icon, iconRect, 1.0);
        UX::drawText(painter, [&] {
            UX::drawInRect(message, &painter, messageRect);
            if (!informative.isEmpty())
                UX::drawInRect(informative, &painter, informativeRect);
        });
    }

    void keyDown(const UXEvent &event) override
    {
        // The locked pointer keeps the alert alive through the call, even if the handler lets go
        // of its last other owner.
        const std::shared_ptr<UXAlert> alert = m_Alert.lock();
        if (alert && event.keyCode() == Qt::Key_Escape) {
            alert->endWithReturnCode(escapeCode);
            return;
        }
        UXView::keyDown(event);
    }

private:
    std::weak_ptr<UXAlert> m_Alert;
};

namespace {

// Weak values, so that being listed here does not keep an alert alive; the destructor takes its
// entry out.
QHash<const QWidget *, std::weak_ptr<UXAlert>> &alertsByWindow()
{
    static QHash<const QWidget *, std::weak_ptr<UXAlert>> alerts;
    return alerts;
}

} // namespace

UXAlert::~UXAlert()
{
    // First of all, because the willClose callback holds a bare this: hiding the window below must
    // not call back into an alert that is being destroyed.
    m_Subscriptions.clear();
    // A view without a parent was never placed in a window, so the alert deletes it. One with a
    // parent is deleted by that parent, as Qt does with child widgets.
    if (m_AccessoryView && !m_AccessoryView->parentWidget())
        delete m_AccessoryView.data();
    if (m_Window)
        alertsByWindow().remove(m_Window);
    // The last owner may go from inside a click on one of its buttons.
    if (m_Window) {
        m_Window->hide();
        m_Window->deleteLater();
    }
}

std::shared_ptr<UXAlert> UXAlert::stylizedAlertWithMessageText(const QString &messageText,
                                                              const QString &defaultButton,
                                                              const QString &alternateButton,
                                                              const QString &otherButton,
                                                              const QString &informativeText)
{
    std::shared_ptr<UXAlert> alert(new UXAlert);
    alert->m_MessageText = messageText;
    alert->m_InformativeText = informativeText;
    alert->m_Icon = stylizedIcon();
    // The titles are tested for null, not for empty: a null default title becomes "OK" and a null
    // second or third leaves that button out, while an empty string still makes a button.
    // buildWindow() relies on the order default, alternate, other.
    alert->m_Buttons.append(
        {defaultButton.isNull() ? UX::localizedString(QStringLiteral("OK")) : defaultButton, UXAlertDefaultReturn});
    if (!alternateButton.isNull())
        alert->m_Buttons.append({alternateButton, UXAlertAlternateReturn});
    if (!otherButton.isNull())
        alert->m_Buttons.append({otherButton, UXAlertOtherReturn});
    return alert;
}

QImage UXAlert::stylizedIcon()
{
    return UX::uiImageNamed(QStringLiteral("av_alert"));
}

// The pointers are filled in by buildWindow(), so ask after window() has been called.
QList<UXPushButton *> UXAlert::buttons() const
{
    QList<UXPushButton *> list;
    for (const Button &b : m_Buttons)
        list.append(b.button);
    return list;
}

long UXAlert::returnCodeOfButton(const UXPushButton *button) const
{
    for (const Button &b : m_Buttons) {
        if (b.button == button)
            return b.returnCode;
    }
    // A button that is not one of this alert's gets the same code as the default button, so the
    // result does not tell the two apart.
    return UXAlertDefaultReturn;
}

// An unknown window gives an empty weak pointer and so a null alert, as does one whose alert is
// gone.
std::shared_ptr<UXAlert> UXAlert::alertForWindow(const QWidget *window)
{
    return alertsByWindow().value(window).lock();
}

UXBaseWindow *UXAlert::window()
{
    // Builds once; a text or view changed later does not reach the finished window. The alert must
    // be owned by a shared_ptr, or the weak pointers taken here and in buildWindow() would be
    // empty.
    if (!m_Window) {
        buildWindow();
        alertsByWindow().insert(m_Window, weak_from_this());
    }
    return m_Window;
}

// Unlike window(), this builds nothing and answers null until the window exists.
QWidget *UXAlert::panelWindow() const
{
    return m_Window;
}

void UXAlert::buildWindow()
{
    const AlertStyle &s = alertStyle();
    // With the values above the text column starts at 20 + 64 + 16 = 100 and is 420 - 100 - 20 =
    // 300 wide.
    const double textX = s.margin + s.iconSize + s.iconGap;
    const double textWidth = s.width - textX - s.margin;

    const UXAttributedString message(m_MessageText, textAttributes(UX::boldSystemFontOfSize(s.messageFontSize)));
    const UXAttributedString informative(m_InformativeText,
                                         textAttributes(UX::systemFontOfSize(s.informativeFontSize)));
    const double messageHeight = UX::sizeConstrainedToWidth(message, textWidth).height();
    const double informativeHeight =
        m_InformativeText.isEmpty() ? 0 : UX::sizeConstrainedToWidth(informative, textWidth).height();
    double accessoryHeight = 0;
    if (m_AccessoryView) {
        // A label is measured at the column's width, since its text may wrap, and rounded up so
        // that a fraction does not cut the last line. Other views keep their own height but are
        // given the column's width.
        if (auto *label = dynamic_cast<UXAttributedLabel *>(m_AccessoryView.data()))
            accessoryHeight = std::ceil(UX::sizeConstrainedToWidth(label->title(), textWidth).height());
        else
            accessoryHeight = m_AccessoryView->frame().height();
    }
    const double textHeight = messageHeight + (informativeHeight > 0 ? s.textGap + informativeHeight : 0) +
                              (m_AccessoryView ? s.textGap + accessoryHeight : 0);
    // The taller of icon and text decides. Texts of 16 and 30 with the gap of 8 make 54, less than
    // the icon's 64, so the window is 20 + 64 + 20 + 28 + 20 = 152 high; a text of 80 makes it
    // 168.
    const double height =
        s.margin + std::max(s.iconSize, textHeight) + s.buttonsGap + s.buttonHeight + s.margin;

    m_Window = new UXBaseWindow(QRectF(0, 0, s.width, height),
                                UXWindowStyleMaskTitled | UXWindowStyleMaskClosable);
    m_Window->setBackgroundColor(UX::velkaSheetWindowBackgroundColor());
    auto *content = new ContentView(QRectF(0, 0, s.width, height), weak_from_this());
    m_Window->setContentView(content);
    content->icon = m_Icon;
    // Vertical positions count from the bottom edge: in a window 152 high the icon starts at 152 -
    // 20 - 64 = 68, above the buttons at 20.
    content->iconRect = content->invertLayoutRectIfDirectionIsRightToLeft(
        QRectF(s.margin, height - s.margin - s.iconSize, s.iconSize, s.iconSize));
    content->message = message;
    content->messageRect = content->invertLayoutRectIfDirectionIsRightToLeft(
        QRectF(textX, height - s.margin - messageHeight, textWidth, messageHeight));
    content->informative = informative;
    content->informativeRect = content->invertLayoutRectIfDirectionIsRightToLeft(QRectF(
        textX, height - s.margin - messageHeight - s.textGap - informativeHeight, textWidth, informativeHeight));
    if (m_AccessoryView) {
        // The lower edge of the texts; the accessory hangs one gap under it. An absent informative
        // text takes no gap, matching the sum in textHeight.
        const double below = height - s.margin - messageHeight - (informativeHeight > 0 ? s.textGap + informativeHeight : 0);
        m_AccessoryView->setFrame(content->invertLayoutRectIfDirectionIsRightToLeft(
            QRectF(textX, below - s.textGap - accessoryHeight, textWidth, accessoryHeight)));
        content->addSubview(m_AccessoryView);
    }

    // Default at the far end, the alternate before it, the other one at the
    // start of the text column.
    double right = s.width - s.margin;
    // Three buttons of the minimum width: the default takes x = 400 - 88 = 312 and moves right to
    // 300, the alternate takes 212, and the other one goes to 100 without touching right.
    for (Button &b : m_Buttons) {
        auto *button = new UXPushButton(QRectF(0, 0, s.buttonMinWidth, s.buttonHeight));
        button->setTitle(b.title);
        if (b.returnCode == UXAlertDefaultReturn) {
            button->setStyle(UXButtonStyleGreen);
            button->setKeyEquivalent(UXKeyEquivalentReturn);
        }
        const QRectF bounding = button->layoutManager()->boundingRectWithImage(QImage(), b.title, button->font());
        // A title 100 wide gives 108; one of 60 stays at the minimum of 88.
        const double width = std::max(s.buttonMinWidth, bounding.width() + s.buttonPadding);
        double x;
        if (b.returnCode == UXAlertOtherReturn) {
            x = textX;
        } else {
            x = right - width;
            right = x - s.buttonSpacing;
        }
        // Mirrored only at the end, so the arithmetic above can think left to right throughout.
        button->setFrame(content->invertLayoutRectIfDirectionIsRightToLeft(QRectF(x, s.margin, width, s.buttonHeight)));
        const long code = b.returnCode;
        // The action does not own the alert, so a button cannot keep alive the alert that deletes
        // its window.
        button->setAction(KR::whileAlive(this, [code](const auto &alert, UXControl &) {
            alert->endWithReturnCode(code);
        }));
        content->addSubview(button);
        b.button = button;
    }
    // An explicit cancel code wins, then the alternate button. With just a default and an other
    // button, m_Buttons[1] is the other one, so Escape answers the default code.
    content->escapeCode = m_CancelReturnCode ? *m_CancelReturnCode
                          : m_Buttons.size() > 1 && m_Buttons[1].returnCode == UXAlertAlternateReturn
                              ? UXAlertAlternateReturn
                              : UXAlertDefaultReturn;
    // Closing the window answers as Escape does. m_Ended keeps a close that is itself the result
    // of an answer from giving a second one.
    m_Subscriptions += m_Window->willClose.subscribe([this, content] {
        if (!m_Ended)
            endWithReturnCode(content->escapeCode);
    });
}

// The alert takes charge of the view and deletes the one it replaces, unless that has a parent.
// Setting the same view again deletes nothing.
void UXAlert::setAccessoryView(UXView *view)
{
    if (m_AccessoryView && m_AccessoryView != view && !m_AccessoryView->parentWidget())
        delete m_AccessoryView.data();
    m_AccessoryView = view;
}

void UXAlert::endWithReturnCode(long returnCode)
{
    if (m_Ended || !m_Window)
        return;
    if (UXBaseWindow *parent = m_Window->sheetParent()) {
        // Set before endSheet(), because closing the sheet may signal willClose, which would
        // otherwise answer again from inside this call.
        m_Ended = true;
        parent->endSheet(m_Window, returnCode);
        return;
    }
    // Neither a sheet nor in a modal run: the answer is dropped and m_Ended stays false, so a
    // later run can still be answered.
    if (!m_ModalDone)
        return;
    m_Ended = true;
    m_Window->orderOut();
    // The run ends once the key or click that ended it has returned (its
    // completion may drop the last owner, or end what sent the event).
    Completion done = std::move(m_ModalDone);
    // A moved-from std::function has no specified content; the explicit null is what makes the
    // test of m_ModalDone above reliable.
    m_ModalDone = nullptr;
    performAfterDelay(0, KRRunLoopCommonModes(), [done = std::move(done), returnCode] { done(returnCode); });
}

void UXAlert::beginSheetForWindow(UXBaseWindow *window, std::function<void(long returnCode)> handler)
{
    Q_ASSERT_X(window, "UXAlert::beginSheetForWindow", "no window");
    // Lets an alert that has already been answered be shown again with the same window.
    m_Ended = false;
    UXBaseWindow *sheet = this->window();
    // Captured by the handler only to keep the alert alive while the sheet is up; the caller may
    // drop its own pointer right after this call.
    const std::shared_ptr<UXAlert> self = shared_from_this();
    window->beginSheet(sheet, [self, handler = std::move(handler)](long returnCode) {
        if (handler)
            handler(returnCode);
    });
}

void UXAlert::beginModal(Completion done)
{
    m_Ended = false;
    // Stored before the window is shown, as endWithReturnCode() ignores answers without it. Unlike
    // the sheet, this takes no hold on the alert: someone else must own it until done is called.
    m_ModalDone = std::move(done);
    UXBaseWindow *shown = window();
    // It blocks every window of the program: it opens at the level of the
    // highest one shown, or it could open hidden under one that floats.
    int level = UXNormalWindowLevel;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        const auto *other = dynamic_cast<const UXBaseWindow *>(widget);
        // The alert's own window is left out, so a level raised in an earlier run does not carry
        // over; hidden windows do not count either.
        if (other && other != shown && other->isVisible())
            level = std::max(level, other->level());
    }
    shown->setLevel(level);
    shown->setWindowModality(Qt::ApplicationModal);
    shown->center();
    shown->makeKeyAndOrderFront();
    // Gives the keys to the content view, whose keyDown() answers Escape.
    shown->makeFirstResponder(shown->contentView());
}

void UXAlertRunModalAndNotify(const std::shared_ptr<UXAlert> &alert, UXModalPanel::Completion completion)
{
    UXRunModalAndNotify(alert, std::move(completion));
}

void UXRunAlertPanel(const QString &title, const QString &message, const QString &defaultButton,
                     const QString &alternateButton, const QString &otherButton, UXModalPanel::Completion completion)
{
    // The title becomes the bold message text and the message the smaller text under it, so the
    // arguments change places here.
    UXAlertRunModalAndNotify(
        UXAlert::stylizedAlertWithMessageText(title, defaultButton, alternateButton, otherButton, message),
        std::move(completion));
}
