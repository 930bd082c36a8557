// UXMediaMonitorQuestionController: the floating window that asks whether a
// program may use the camera or the microphone: "Allow Once" with "Allow
// Always" in its menu, and "Block".
//
//   controller.showQuestionForDevice(2, application->applicationName(), application->applicationImage(),
//       [weak](bool allow, bool always) { ...; return true; });   // false keeps the window open
//
// "Allow Always" calls the block with (true, true) and hides the window
// only when the block returns true (the right may have been refused);
// "Allow Once" and "Block" hide it and call the block with (true, false) and
// (false, false). A line under the question says what it waits for or why
// it stayed (setStatus()); while it waits its answers take no press. The
// window waits for its answer (UXQuestionWindow): no
// close button, no closing, Escape and Return answer nothing, and each
// question opens with nothing focused and refuses clicks and keys for a
// moment; while a modal window of the program blocks the window, its
// answers are greyed and a line says what to close first. The program's
// name is shown isolated from the sentence around it (UX::isolatedName).
// The block answers each question once. A question the monitor no longer
// asks is over (showNoLongerAsked()): the line says so, the answers are
// greyed, and the window closes on its own after UXQuestionOver::kDelay on
// the scheduler's clock, or at once when the user closes it. Main thread.
#pragma once

#include "base/KRSignal.h"
#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXComboButton.h"
#include "UX/shared/UXQuestionIconView.h"
#include "UX/shared/UXQuestionOver.h"
#include "UX/shared/UXQuestionWindow.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/UXBaseWindow.h"

#include <QMenu>

#include <QImage>
#include <QPointer>
#include <QString>

#include <functional>

class QMenu;
class UXQuestionWindow;
class UXButton;
class UXComboButton;
class UXControl;
class UXLabel;
class UXQuestionIconView;

class UXMediaMonitorQuestionController
{
public:
    // Returns whether the window may close.
    using ProcessingBlock = std::function<bool(bool allow, bool always)>;

    UXMediaMonitorQuestionController();
    ~UXMediaMonitorQuestionController();
    UXMediaMonitorQuestionController(const UXMediaMonitorQuestionController &) = delete;
    UXMediaMonitorQuestionController &operator=(const UXMediaMonitorQuestionController &) = delete;

    UXQuestionWindow *window() const { return m_Window; }
    UXQuestionIconView *appIcon() const { return m_AppIcon; }
    UXLabel *accessText() const { return m_AccessText; }
    UXLabel *infoText() const { return m_InfoText; }
    UXComboButton *allowButton() const { return m_AllowButton; }
    UXButton *denyButton() const { return m_DenyButton; }
    QMenu *allowMenu() const { return m_AllowMenu; }
    bool hasQuestion() const { return static_cast<bool>(m_Block); }
    // The line under the question (none: hidden); waiting, the answers take
    // no press. A question shown anew clears it.
    void setStatus(const QString &line, bool waiting);
    UXLabel *statusLabel() const { return m_StatusLabel; }
    bool isWaiting() const { return m_Waiting; }

    // mediaType 1: the microphone; anything else: the camera.
    void showQuestionForDevice(int mediaType, const QString &applicationName, const QImage &icon,
                               ProcessingBlock block);
    // "Allow Always".
    void alwaysPressed();
    // "Allow Once" or "Block" (any sender but the deny button allows).
    void buttonPressed(UXControl &sender);
    // Hides the window without answering (the question is void).
    void dismiss();

    // What the window says when a question is no longer asked, of the device.
    static QString noLongerAskedLine(int mediaType);
    // The question shown is over: says so, takes no answer, and closes on
    // its own or when the user closes it; closed runs once it has closed
    // (not when another question or dismiss() comes first).
    void showNoLongerAsked(std::function<void()> closed);
    bool isNoLongerAsked() const { return m_Over.isOver(); }

private:
    void answer(bool allow);
    // Enabled as far as the question can be answered now.
    void updateAnswerControls();

    QPointer<UXQuestionWindow> m_Window;
    QPointer<UXQuestionIconView> m_AppIcon;
    QPointer<UXLabel> m_AccessText;
    QPointer<UXLabel> m_InfoText;
    QPointer<UXLabel> m_StatusLabel;
    QPointer<UXComboButton> m_AllowButton;
    QPointer<UXButton> m_DenyButton;
    QPointer<QMenu> m_AllowMenu;
    ProcessingBlock m_Block;
    bool m_Waiting = false;
    int m_MediaType = 2;
    UXQuestionOver m_Over;
    KRSubscriptions m_Subscriptions;
};
