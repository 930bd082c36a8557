// UXHelpButton: the round help button of settings pages: a push button in
// the shape of a circle with a question mark.
//
//   auto *help = new UXHelpButton(QRectF(620, 14, 22, 22));
//   help->setTarget(this, &UXPreferencesPage::showHelp);
//
// It behaves as every push button (UXButton.h); its title is "?" and its
// accessible name "Help". Main thread.
#pragma once

#include "UX/buttons/UXButton.h"

class UXHelpButton : public UXPushButton
{
public:
    explicit UXHelpButton(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    // The largest circle in the bounds, less the shadow's room below.
    QRectF bezelRect() const override;
    QPainterPath bezelPath() const override;
    QRectF titleRect() const override;
    QSizeF intrinsicContentSize() const override;
};
