#include "UX/popover/UXPopoverDeployControllerPro.h"

#include "UX/popover/UXDeployPopoverContentView.h"
#include "UX/popover/UXPopoverLayout.h"
#include "UX/popover/UXPopoverDeployText.h"
#include "UX/popover/UXPopoverPageContentView.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/UXSpinningIndicator.h"

#include <algorithm>
#include <cmath>

namespace {

// The spinner under the text: its side (the circle is the side less 30)
// and the gap between them; the two together centred in the page.
struct DeployPageLayout
{
    double spinnerSide = 66;
    double gap = 4;
};

const DeployPageLayout &deployPageLayout()
{
    static const DeployPageLayout value;
    return value;
}

void applyDeployText(UXLabel &label, const QColor &color)
{
    label.setTitle(UXPopoverDeployControllerPro::deployText());
    label.setColor(color);
    label.setAlignment(UXTextAlignmentCenter);
}

// The deploy page's ground: the caption green, darkened so that the light
// text reads on it. It lays out the text and, while the road is under way,
// the spinner under it, the two centred together; alone, the text fills the
// page (y up).
class DeployView : public UXPopoverPageContentView
{
public:
    using UXPopoverPageContentView::UXPopoverPageContentView;

    void setParts(UXView *content, UXLabel *label, UXSpinningIndicator *spinner)
    {
        m_Content = content;
        m_Label = label;
        m_Spinner = spinner;
    }
    void setWaiting(bool waiting)
    {
        m_Waiting = waiting;
        layout();
    }

    void layout() override
    {
        if (!m_Content || !m_Label)
            return;
        const QRectF area = m_Content->bounds();
        const double margin = UXPopoverLayout::kPageMargin;
        const double width = area.width() - 2 * margin;
        if (!m_Waiting || !m_Spinner) {
            m_Label->setFrame(QRectF(margin, margin, width, area.height() - 2 * margin));
            return;
        }
        const DeployPageLayout &l = deployPageLayout();
        m_Label->setPreferredMaxLayoutWidth(width);
        const double room = std::max(0.0, area.height() - 2 * margin - l.spinnerSide - l.gap);
        const double textHeight = std::min(room, std::ceil(m_Label->intrinsicContentSize().height()) + 1);
        const double bottom = std::max(margin, (area.height() - textHeight - l.gap - l.spinnerSide) / 2);
        m_Spinner->setFrame(QRectF((area.width() - l.spinnerSide) / 2, bottom, l.spinnerSide, l.spinnerSide));
        m_Label->setFrame(QRectF(margin, bottom + l.spinnerSide + l.gap, width, textHeight));
    }

protected:
    void drawRect(QPainter &painter, const QRectF &) override
    {
        UXFillRect(painter, UX::mixDarkerAmount(UX::velkaPopoverWindowBackgroundColor(), 0.45), bounds());
    }

private:
    QPointer<UXView> m_Content;
    QPointer<UXLabel> m_Label;
    QPointer<UXSpinningIndicator> m_Spinner;
    bool m_Waiting = false;
};

} // namespace

UXPopoverDeployControllerPro::UXPopoverDeployControllerPro(QString nibName, QString nibBundleName)
    : UXViewController(std::move(nibName), std::move(nibBundleName))
{
}

QString UXPopoverDeployControllerPro::deployText()
{
    return UX::localizedString("Getting ready for the first launch.\nPlease wait\u2026");
}

QColor UXPopoverDeployControllerPro::textColor()
{
    return UX::colorWithDeviceU8_RGBA(216, 216, 216, 255);
}

UXView *UXPopoverDeployControllerPro::loadView()
{
    const QSizeF size = UXPopoverLayout::pageSize();
    auto *view = new DeployView(QRectF(QPointF(), size));
    auto *content = new UXDeployPopoverContentView(view->bounds());
    content->setAutoresizingMask(UXViewWidthSizable | UXViewHeightSizable);
    view->addSubview(content);
    m_ContentView = content;
    const double margin = UXPopoverLayout::kPageMargin;
    auto *label = new UXLabel(QRectF(margin, margin, size.width() - 2 * margin, size.height() - 2 * margin));
    label->setAutoresizingMask(UXViewWidthSizable | UXViewHeightSizable);
    content->addSubview(label);
    m_TextLabel = label;
    const double side = deployPageLayout().spinnerSide;
    auto *spinner = new UXSpinningIndicator(QRectF((size.width() - side) / 2, margin, side, side));
    spinner->setStrokeWidth(4);
    spinner->setStrokeColor(textColor());
    content->addSubview(spinner);
    m_Spinner = spinner;
    view->setParts(content, label, spinner);
    return view;
}

void UXPopoverDeployControllerPro::viewDidLoad()
{
    UXViewController::viewDidLoad();
    if (m_TextLabel) {
        m_TextLabel->setColor(textColor());
        m_TextLabel->setAlignment(UXTextAlignmentCenter);
    }
    // The page first shows while the road starts: it connects, and says
    // more only once the road knows it (the first launch only while the
    // agent is installed).
    showState(UXDeployState::Connecting);
}

void UXPopoverDeployControllerPro::showState(UXDeployState state, const KRErrorOpt &reason)
{
    const QString text = UX::deployStateText(state, reason);
    if (text.isEmpty()) {
        // Done: the main page replaces this one; nothing turns behind it.
        if (m_Spinner)
            m_Spinner->stop();
        return;
    }
    setText(text, UX::isDeployStateWaiting(state));
}

void UXPopoverDeployControllerPro::setText(const QString &text, bool waiting)
{
    view();
    if (m_TextLabel)
        m_TextLabel->setTitle(text);
    if (m_Spinner)
        m_Spinner->setRunning(waiting);
    if (auto *page = dynamic_cast<DeployView *>(view()))
        page->setWaiting(waiting);
}

UXPopoverDeployController::UXPopoverDeployController(UXLabel &textLabel)
{
    applyDeployText(textLabel, textColor());
}

QColor UXPopoverDeployController::textColor()
{
    return UX::colorWithDeviceU8_RGBA(164, 164, 164, 255);
}

// --- Outlets --------------------------------------------------------------------

UXLabel *UXPopoverDeployControllerPro::textLabel() const
{
    return m_TextLabel;
}

UXDeployPopoverContentView *UXPopoverDeployControllerPro::contentView() const
{
    return m_ContentView;
}

UXSpinningIndicator *UXPopoverDeployControllerPro::spinner() const
{
    return m_Spinner;
}
