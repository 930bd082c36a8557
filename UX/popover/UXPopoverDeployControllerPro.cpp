#include "UX/popover/UXPopoverDeployControllerPro.h"

#include "UX/popover/UXDeployPopoverContentView.h"
#include "UX/popover/UXPopoverLayout.h"
#include "UX/popover/UXPopoverPageContentView.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"

namespace {

void applyDeployText(UXLabel &label, const QColor &color)
{
    label.setTitle(UXPopoverDeployControllerPro::deployText());
    label.setColor(color);
    label.setAlignment(UXTextAlignmentCenter);
}

// The deploy page's ground: the caption green, darkened so that the light
// text reads on it.
class DeployView : public UXPopoverPageContentView
{
public:
    using UXPopoverPageContentView::UXPopoverPageContentView;

protected:
    void drawRect(QPainter &painter, const QRectF &) override
    {
        UXFillRect(painter, UX::mixDarkerAmount(UX::velkaPopoverWindowBackgroundColor(), 0.45), bounds());
    }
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
    return view;
}

void UXPopoverDeployControllerPro::viewDidLoad()
{
    UXViewController::viewDidLoad();
    if (m_TextLabel)
        applyDeployText(*m_TextLabel, textColor());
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
