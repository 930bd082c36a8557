// UXAlert: the program's alerts, drawn in its own look (the alert icon, the
// message in bold, the informative text, drawn push buttons), run as a modal
// session or shown as a sheet on a window. Never a nested event loop.
//
//   auto alert = UXAlert::stylizedAlertWithMessageText(
//       UX::localizedString("Delete the selected objects?"), UX::localizedString("Delete"),
//       UX::localizedString("Cancel"), QString(), UX::localizedString("This cannot be undone."));
//   alert->beginSheetForWindow(window, KR::whileAlive(this, [](const auto &self, long code) {
//       if (code == UXAlertDefaultReturn) ...                   // 0.25 s after the sheet ends
//   }));
//   UXAlertRunModalAndNotify(alert, [](long code) { ... });    // or as an application-modal window
//
// Texts are shown exactly as given: an alert's text is never a format (put
// values in with UX::stringWithFormat first). A null button title means no
// such button; a null default title gives "OK". The default button is green
// and answers Return; Escape (or closing the window) answers the alternate
// button, or the default one when there is no alternate. The alert stays
// alive while it is shown (a run or a sheet holds it). An alert ends on a
// later turn than the key or click that ended it: a run's completion then,
// a sheet's handler 0.25 s after; its window is deleted later still.
// Main thread.
#pragma once

#include "base/KRSignal.h"
#include "UX/toolkit/UXModalSession.h"
#include "UX/toolkit/UXView.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <memory>

class UXBaseWindow;
class UXPushButton;

enum UXAlertReturn : long {
    UXAlertDefaultReturn = 1,
    UXAlertAlternateReturn = 0,
    UXAlertOtherReturn = -1,
};

class UXAlert : public UXModalPanel, public std::enable_shared_from_this<UXAlert>
{
public:
    ~UXAlert() override;

    // An alert with the stylised icon and up to three buttons.
    static std::shared_ptr<UXAlert> stylizedAlertWithMessageText(const QString &messageText,
                                                                const QString &defaultButton,
                                                                const QString &alternateButton,
                                                                const QString &otherButton,
                                                                const QString &informativeText);
    // The image "av_alert" (mirrored in right to left).
    static QImage stylizedIcon();

    QString messageText() const { return m_MessageText; }
    QString informativeText() const { return m_InformativeText; }
    QImage icon() const { return m_Icon; }
    // Another icon (an application's) in place of the stylised one; set it
    // before the alert is shown.
    void setIcon(const QImage &icon) { m_Icon = icon; }
    // Right to left in the row as shown: default, alternate, other.
    QList<UXPushButton *> buttons() const;
    long returnCodeOfButton(const UXPushButton *button) const;

    // The alert's window (made on first use), sized to its texts.
    UXBaseWindow *window();
    // The alert whose window this is, while both live (tests find the alert
    // of a sheet with it).
    static std::shared_ptr<UXAlert> alertForWindow(const QWidget *window);

    // Shows the alert as a sheet on the window; the handler gets the return
    // code 0.25 s after the sheet ends (not when the window is gone first).
    void beginSheetForWindow(UXBaseWindow *window, std::function<void(long returnCode)> handler);

    // Ends the alert as a click on the button with the code would.
    void endWithReturnCode(long returnCode);
    // What Escape and closing the alert's window answer instead of the
    // alternate button (a confirmation whose alternate button is the
    // dangerous one answers its Cancel). Set it before the window is made.
    void setCancelReturnCode(long returnCode) { m_CancelReturnCode = returnCode; }
    // A view below the informative text, as wide as the text column and as
    // high as its text needs (an attributed label) or its frame; the alert
    // takes it. Set it before the window is made.
    void setAccessoryView(UXView *view);
    UXView *accessoryView() const { return m_AccessoryView; }

    void beginModal(Completion done) override;
    QWidget *panelWindow() const override;

private:
    class ContentView;
    struct Button
    {
        QString title;
        long returnCode;
        UXPushButton *button = nullptr;
    };
    UXAlert() = default;
    void buildWindow();

    QString m_MessageText;
    QString m_InformativeText;
    QImage m_Icon;
    QList<Button> m_Buttons;
    UXBaseWindow *m_Window = nullptr;
    Completion m_ModalDone;
    bool m_Ended = false;
    std::optional<long> m_CancelReturnCode;
    QPointer<UXView> m_AccessoryView;
    KRSubscriptions m_Subscriptions;
};

// A bookkept run of the alert as an application-modal window.
void UXAlertRunModalAndNotify(const std::shared_ptr<UXAlert> &alert, UXModalPanel::Completion completion);
// A stylised alert with the title as message and the text as informative
// text, run through UXAlertRunModalAndNotify.
void UXRunAlertPanel(const QString &title, const QString &message, const QString &defaultButton,
                     const QString &alternateButton, const QString &otherButton,
                     UXModalPanel::Completion completion);
