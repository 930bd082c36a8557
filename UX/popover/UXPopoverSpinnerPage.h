// UXPopoverSpinnerPage: a title over a spinning indicator, shown by the
// popover controller's showSpinnerWithTitle(), which starts the spinner;
// the controller stops it when another page replaces this one.
//
//   popover->showSpinnerWithTitle(UX::localizedString("Connecting…"));
//
// Main thread only.
#pragma once

#include "UX/toolkit/UXViewController.h"

#include <QPointer>

class UXLabel;
class UXSpinningIndicator;

class UXPopoverSpinnerPage : public UXViewController
{
public:
    explicit UXPopoverSpinnerPage(QString nibName = QStringLiteral("PopoverSpinnerView"),
                                  QString nibBundleName = QString());

    UXLabel *titleLabel() const;
    UXSpinningIndicator *spinner() const;

protected:
    UXView *loadView() override;

private:
    QPointer<UXLabel> m_TitleLabel;
    QPointer<UXSpinningIndicator> m_Spinner;
};
