// UXPopoverDeployControllerPro: the popover's page from start-up until the
// core exists (while the privileged agent is being installed): it opens
// saying that the program connects (showState() then says what the
// start-up road knows, "Getting ready for the first launch" only while
// the agent is installed); centred text
// on the page's clickable content (contentView(), whose delegate hears of
// clicks) and, while the road is under way, a spinner under it.
// UXPopoverDeployController puts the same text on a label of another
// deploy view.
//
//   auto deploy = std::make_shared<UXPopoverDeployControllerPro>();
//   container->setView(deploy->view(), deploy->uid());
//   deploy->showState(tool->state(), tool->reason());   // its text, the spinner
//
// Main thread only.
#pragma once

#include "base/KRError.h"
#include "UX/application/UXDeployTool.h"
#include "UX/toolkit/UXViewController.h"

#include <QColor>
#include <QPointer>

class UXDeployPopoverContentView;
class UXLabel;
class UXSpinningIndicator;

class UXPopoverDeployControllerPro : public UXViewController
{
public:
    explicit UXPopoverDeployControllerPro(QString nibName = QStringLiteral("PopoverDeployView"),
                                          QString nibBundleName = QString());

    UXLabel *textLabel() const;
    UXDeployPopoverContentView *contentView() const;
    UXSpinningIndicator *spinner() const;

    // Says the state (UX::deployStateText; nothing for Done) and turns the
    // spinner while the road is under way (UX::isDeployStateWaiting).
    void showState(UXDeployState state, const KRErrorOpt &reason = std::nullopt);
    // The text with the spinner turning under it, or alone in the middle.
    void setText(const QString &text, bool waiting);

    // "Getting ready for the first launch.\nPlease wait…"
    static QString deployText();
    static QColor textColor(); // (216, 216, 216)

protected:
    UXView *loadView() override;
    void viewDidLoad() override;

private:
    QPointer<UXLabel> m_TextLabel;
    QPointer<UXDeployPopoverContentView> m_ContentView;
    QPointer<UXSpinningIndicator> m_Spinner;
};

// The deploy text on a label of any deploy view, in (164, 164, 164).
class UXPopoverDeployController
{
public:
    explicit UXPopoverDeployController(UXLabel &textLabel);
    static QColor textColor();
};
