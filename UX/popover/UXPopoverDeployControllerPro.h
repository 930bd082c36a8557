// UXPopoverDeployControllerPro: the popover's page from start-up until the
// core exists (while the privileged agent is being installed): one centred
// line of text on the page's clickable content (contentView(), whose
// delegate hears of clicks). UXPopoverDeployController puts the same text
// on a label of another deploy view.
//
//   auto deploy = std::make_shared<UXPopoverDeployControllerPro>();
//   container->setView(deploy->view(), deploy->uid());
//
// Main thread only.
#pragma once

#include "UX/toolkit/UXViewController.h"

#include <QColor>
#include <QPointer>

class UXDeployPopoverContentView;
class UXLabel;

class UXPopoverDeployControllerPro : public UXViewController
{
public:
    explicit UXPopoverDeployControllerPro(QString nibName = QStringLiteral("PopoverDeployView"),
                                          QString nibBundleName = QString());

    UXLabel *textLabel() const;
    UXDeployPopoverContentView *contentView() const;

    // "Getting ready for the first launch.\nPlease wait…"
    static QString deployText();
    static QColor textColor(); // (216, 216, 216)

protected:
    UXView *loadView() override;
    void viewDidLoad() override;

private:
    QPointer<UXLabel> m_TextLabel;
    QPointer<UXDeployPopoverContentView> m_ContentView;
};

// The deploy text on a label of any deploy view, in (164, 164, 164).
class UXPopoverDeployController
{
public:
    explicit UXPopoverDeployController(UXLabel &textLabel);
    static QColor textColor();
};
