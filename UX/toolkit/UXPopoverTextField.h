// Used by popover pages that take typed text; nothing in this program makes one yet.
//
// UXPopoverTextField: the popover's text field: a white field inside a
// 1.5-point grey frame drawn over its bounds, with a black insertion point.
//
//   auto *name = new UXPopoverTextField(QRectF(20, 60, 240, 24));
//   name->setDelegate(this);
#pragma once

#include "UX/toolkit/UXTextField.h"

#include <QColor>

struct UXPopoverTextFieldStyle
{
    double borderWidth = 1.5;
    QColor borderColor;     // the system grey, 0.2 toward white
    QColor backgroundColor; // white
    QColor insertionPointColor;
    // The line edit inside the frame.
    double textInset = 2;

    static const UXPopoverTextFieldStyle &standard();
};

class UXPopoverTextField : public UXTextField
{
public:
    explicit UXPopoverTextField(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

protected:
    QRectF editorRect() const override;
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
};
