// Used by tables that list addresses; nothing in this program makes one yet.
//
// UXURLCell: a table cell showing an address, in the preferences' control
// title colour and the system font at 13 points, kept 2 points off the
// leading edge.
#pragma once

#include "UX/toolkit/UXTextFieldCell.h"

struct UXURLCellStyle
{
    QColor textColor; // velkaPreferencesControlTitleColor
    double fontSize = 13;
    double leadingInset = 2;

    static const UXURLCellStyle &standard();
};

class UXURLCell : public UXTextFieldCell
{
public:
    UXTextAttributes attributes() const override;
    // The frame 2 points narrower, taken off the leading side.
    QRectF drawingRectForBounds(const QRectF &frame) const override;
};
