/*
 * Gives a text field a flat look: the inner line edit loses its own frame, and drawRect() paints
 * the background and border around it.
 */
#include "UX/toolkit/UXPopoverTextField.h"

#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSColor+UXSystemColors.h"

#include <QLineEdit>
#include <QPainter>

const UXPopoverTextFieldStyle &UXPopoverTextFieldStyle::standard()
{
    static const UXPopoverTextFieldStyle style{1.5, UX::mixLighterAmount(UX::systemGrayColor(), 0.2), Qt::white,
                                               Qt::black, 2};
    return style;
}

UXPopoverTextField::UXPopoverTextField(const QRectF &frame, QWidget *parent)
    : UXTextField(frame, parent)
{
    const UXPopoverTextFieldStyle &style = UXPopoverTextFieldStyle::standard();
    lineEdit()->setFrame(false);
    QPalette palette = lineEdit()->palette();
    palette.setColor(QPalette::Base, style.backgroundColor);
    palette.setColor(QPalette::Text, style.insertionPointColor); // the cursor takes the text colour
    lineEdit()->setPalette(palette);
    // While the base constructor runs, virtual calls cannot reach this class's editorRect(), so
    // the layout is done here, once the override is in force.
    layout();
}

QRectF UXPopoverTextField::editorRect() const
{
    const double inset = UXPopoverTextFieldStyle::standard().textInset;
    // The inset leaves the border visible round the editor: bounds of 240 by 24 give an editor of
    // 236 by 20.
    return bounds().adjusted(inset, inset, -inset, -inset);
}

void UXPopoverTextField::drawRect(QPainter &painter, const QRectF &)
{
    const UXPopoverTextFieldStyle &style = UXPopoverTextFieldStyle::standard();
    UXFillRect(painter, style.backgroundColor, bounds());
    // The stroke is centred on the edge of the bounds, so 0.75 of its 1.5 points falls inside,
    // less than the editor's inset of 2.
    UX::strokePath(painter, UX::bezierPathWithRect(bounds()), style.borderColor, style.borderWidth);
}
