// UXPopoverPlaceholderPage: a popover page that stands in for a screen the
// program does not have (yet): a Back button titled with the screen's name,
// which returns to the dashboard, and a line that says why nothing else
// shows.
//
//   auto page = std::make_shared<UXPopoverPlaceholderPage>(
//       QStringLiteral("PopoverThreatsPlaceholder"), UX::localizedString("Threats"),
//       UX::localizedString("The threat list is not available yet."), popover.get());
//   page->addPage(*page);
//   page->show();
//
// Main thread only.
#pragma once

#include "UX/popover/UXPopoverPage.h"

#include <QPointer>

class UXLabel;
class UXPopoverButton;

class UXPopoverPlaceholderPage : public UXPopoverPage
{
public:
    UXPopoverPlaceholderPage(QString nibName, QString title, QString message, UXPopoverControllerPro *parent);

    QString title() const { return m_Title; }
    QString message() const { return m_Message; }
    UXPopoverButton *backwardButton() const;
    UXLabel *messageLabel() const;

protected:
    UXView *loadView() override;

private:
    QString m_Title;
    QString m_Message;
    QPointer<UXPopoverButton> m_BackwardButton;
    QPointer<UXLabel> m_MessageLabel;
};
