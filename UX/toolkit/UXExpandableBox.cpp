/*
 * Stacks a header, made of a disclosure triangle and a clickable title, above one hosted view, and
 * shows or hides that view with the expanded state. The triangle holds that state, and the box
 * reads it from there instead of keeping a copy. A title click goes through the triangle, whose
 * action queues setExpanded(). Changes to the frame, title, offset or hosted view end in
 * _rearrange(), which places the children from currentLayout().
 */
#include "UX/toolkit/UXExpandableBox.h"

#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "UX/toolkit/NSView+UX.h"
#include "UX/toolkit/NSView+UXTextDrawing.h"
#include "UX/toolkit/UXDisclosureTriangle.h"

#include <QPainter>

#include <limits>

namespace {

constexpr double kTitleFontSize = 12;
constexpr double kLabelGap = 2;

} // namespace

// The title: one line of text, sized to fit, that sends its action when
// clicked.
class UXExpandableBoxTitle : public UXControl
{
public:
    explicit UXExpandableBoxTitle(const QRectF &frame, QWidget *parent = nullptr) : UXControl(frame, parent)
    {
        setFont(UX::systemFontOfSize(kTitleFontSize));
    }

    QString title() const { return m_Title; }
    void setTitle(const QString &title)
    {
        m_Title = title;
        setNeedsDisplay();
    }
    QColor color() const { return m_Color; }
    void setColor(const QColor &color)
    {
        m_Color = color;
        setNeedsDisplay();
    }
    // The text's width plus one point, as labels measure themselves.
    void sizeToFit()
    {
        const QSizeF size = UX::sizeOfString(font(), m_Title, std::numeric_limits<double>::max());
        setFrameSize(QSizeF(size.width() + 1, size.height()));
    }

protected:
    void drawRect(QPainter &painter, const QRectF &) override
    {
        const UXTextAlignment alignment = UX::invertTextAlignmentIfDirectionIsRightToLeft(UXTextAlignmentLeft);
        UX::drawString(painter, m_Title, bounds(), font(), m_Color, UX::qtAlignment(alignment) | Qt::AlignVCenter);
    }
    // Fires on the press, whereas the triangle waits for a release inside it.
    void mouseDown(const UXEvent &) override { sendAction(); }

private:
    QString m_Title;
    QColor m_Color;
};

UXExpandableBoxDelegate::~UXExpandableBoxDelegate() = default;

UXExpandableBox::UXExpandableBox(const QRectF &frame, QWidget *parent)
    : UXView(frame, parent)
{
    m_Button = new UXDisclosureTriangle(bounds());
    // setState() sends no action, so starting expanded notifies nobody.
    m_Button->setState(1);
    m_Label = new UXExpandableBoxTitle(bounds());
    m_Label->setColor(UX::velkaPreferencesControlTitleColor());
    m_Button->sizeToFit();
    m_Label->sizeToFit();
    m_Button->setAction(KR::whileAlive(this, [](const auto &self, UXControl &) {
        self->_buttonClicked();
    }));
    m_Label->setAction(KR::whileAlive(this, [](const auto &self, UXControl &) {
        self->_labelClicked();
    }));
    addSubview(m_Button);
    addSubview(m_Label);
    _rearrange();
}

UXExpandableBox::~UXExpandableBox() = default;

UXControl *UXExpandableBox::titleLabel() const
{
    return m_Label;
}

UXExpandableBox::Layout UXExpandableBox::layoutForBounds(const QRectF &b, double offset, const QSizeF &buttonSize,
                                                         double labelWidth, double viewHeight, bool rightToLeft)
{
    const double bw = buttonSize.width();
    const double bh = buttonSize.height();
    // With bounds 400 by 130 at the origin, offset 0, a 13-point button, a label 50 wide and a
    // view 100 high, the button starts at (0, 108.5), centred in the 30-point header, and the
    // label at (15, 100). Right to left, their x becomes 387 and 335.
    QRectF button(b.x() + offset, b.y() + b.height() - (kHeaderHeight + bh) / 2, bw, bh);
    QRectF label(b.x() + offset + bw + kLabelGap, b.y() + b.height() - kHeaderHeight, labelWidth, kHeaderHeight);
    if (rightToLeft) {
        auto mirrored = [&](const QRectF &r) { return QRectF(b.width() - r.x() - r.width(), r.y(), r.width(), r.height()); };
        button = mirrored(button);
        label = mirrored(label);
    }
    // The view hangs from the header's lower edge at its own height: in bounds 130 high, 100 gives
    // y 0, while 150 gives -50, below the bounds.
    return {UXGRCeilRect(button), UXGRCeilRect(label),
            QRectF(b.x(), b.y() + b.height() - kHeaderHeight - viewHeight, b.width(), viewHeight)};
}

UXExpandableBox::Layout UXExpandableBox::currentLayout() const
{
    return layoutForBounds(bounds(), m_ButtonOffset, m_Button->frame().size(), m_Label->frame().width(),
                           m_View ? m_View->frame().height() : 0, UX::uiLayoutDirectionRightToLeft());
}

QRectF UXExpandableBox::_buttonRect() const
{
    return currentLayout().button;
}

QRectF UXExpandableBox::_labelRect() const
{
    return currentLayout().label;
}

QRectF UXExpandableBox::_viewRect() const
{
    return currentLayout().view;
}

void UXExpandableBox::_rearrange()
{
    const Layout layout = currentLayout();
    m_Button->setFrame(layout.button);
    m_Label->setFrame(layout.label);
    if (m_View)
        m_View->setFrame(layout.view);
}

void UXExpandableBox::setFrame(const QRectF &frame)
{
    UXView::setFrame(frame);
    if (m_Button)
        _rearrange();
}

void UXExpandableBox::invertLayout()
{
    UXView::invertLayout();
    _rearrange();
}

void UXExpandableBox::setView(UXView *view)
{
    // Hosting the same view again must stop here, or the delete below would destroy the view about
    // to be added.
    if (view == m_View)
        return;
    delete m_View.data();
    m_View = view;
    if (view) {
        view->setHidden(!isExpanded());
        addSubview(view);
    }
    _rearrange();
}

QString UXExpandableBox::title() const
{
    return m_Label->title();
}

void UXExpandableBox::setTitle(const QString &title)
{
    m_Label->setTitle(title);
    // _rearrange() takes the label's width from its frame, so the label must be fitted first.
    m_Label->sizeToFit();
    _rearrange();
}

void UXExpandableBox::setExpandButtonOffset(double offset)
{
    m_ButtonOffset = offset;
    _rearrange();
}

bool UXExpandableBox::isExpanded() const
{
    return m_Button->state() == 1;
}

void UXExpandableBox::setExpanded(bool expanded)
{
    // The delegate may delete the box while handling the first call; the guard then turns null,
    // and no member may be touched after that.
    QPointer<UXExpandableBox> self(this);
    if (m_Delegate)
        m_Delegate->expandableBoxWillChangeExpanded(*this);
    if (!self)
        return;
    m_Button->setState(expanded ? 1 : 0);
    if (m_View)
        UX::setHidden(*m_View, !expanded, expanded ? UXViewAnimationExpand : UXViewAnimationCollapse);
    // m_Delegate is read again, so a delegate cleared during the first call is not called here.
    if (self && m_Delegate)
        m_Delegate->expandableBoxDidChangeExpanded(*this);
}

void UXExpandableBox::setEnabled(bool enabled)
{
    if (enabled == m_Enabled)
        return;
    m_Enabled = enabled;
    m_Label->setColor(enabled ? UX::velkaPreferencesControlTitleColor()
                              : UX::velkaThreatActionSetDisabledControlTitleColor());
    // A disabled triangle refuses clicks, which stops the title too, since it clicks through the
    // triangle; setExpanded() still works from code.
    m_Button->setEnabled(enabled);
}

double UXExpandableBox::minHeightForExpanded(bool expanded) const
{
    // Follows the argument, not the current state, so a delegate can ask for the height before the
    // change: a 100-point view gives 130 expanded and 30 collapsed.
    return kHeaderHeight + (expanded && m_View ? m_View->frame().height() : 0);
}

void UXExpandableBox::_buttonClicked()
{
    // The triangle has toggled itself; the box follows on a later turn.
    const bool expanded = m_Button->state() == 1;
    // The state is captured at click time, and the call is dropped if the box is gone by then.
    performAfterDelay(0, KRRunLoopCommonModes(), KR::whileAlive(this, [expanded](const auto &self) {
        self->setExpanded(expanded);
    }));
}

void UXExpandableBox::_labelClicked()
{
    m_Button->performClick();
}
