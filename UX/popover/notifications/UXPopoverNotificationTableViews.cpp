/*
 * Draws a single notice and lists notices in a scrolling table. A notice stacks title, message and
 * button from the top, with the place of each following from the measured height of the one above,
 * so its setters end in a new layout or a repaint. On reloadData the table asks its data source
 * for heights and views, wraps the views in rows that draw the hover, and keeps the row frames in
 * document coordinates. The rows are then placed by subtracting the scroll offset, so scrolling
 * needs arrangeRows but no reload.
 */
#include "UX/popover/notifications/UXPopoverNotificationTableViews.h"

#include "base/KRWhileAlive.h"
#include "UX/buttons/UXButton.h"
#include "UX/text/NSAttributedString+UX.h"
#include "UX/tiles/UXScrollView.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSImage+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/NSShadow+UX.h"

#include <QPainter>

#include <limits>

namespace {

// Left edge of title, message and button before mirroring; the icon ends at 20 + 24 = 44, which
// leaves 20 between them.
constexpr double kTextX = 64;
constexpr double kButtonHeight = 24;

// Used both to measure the title and to draw it; the two must agree or the text would not fit its
// rect.
UXTextAttributes titleAttributes()
{
    UXParagraphStyle style;
    style.lineBreakMode = UXLineBreakByTruncatingTail;
    return {{NSFontAttributeName, UX::systemFontOfSize(14)},
            {NSForegroundColorAttributeName, UX::velkaPopoverTitleColor()},
            {NSParagraphStyleAttributeName, QVariant::fromValue(style)}};
}

UXTextAttributes messageAttributes()
{
    return {{NSFontAttributeName, UX::systemFontOfSize(12)},
            {NSForegroundColorAttributeName, UX::velkaPopoverInformationLabelColor()}};
}

// The close button: "ic_close", "ic_close_hover" while pressed.
class CloseButton final : public UXControl
{
public:
    using UXControl::UXControl;
    bool isPressed() const { return m_Pressed; }

protected:
    void drawRect(QPainter &painter, const QRectF &) override
    {
        UX::drawInRect(painter, UX::uiImageNamed(m_Pressed ? QStringLiteral("ic_close_hover") : QStringLiteral("ic_close")),
                       bounds(), 1.0);
    }
    // The pressed look follows the pointer while the button is held: dragging out clears it,
    // dragging back restores it, and a release outside sends no action.
    void mouseDown(const UXEvent &) override
    {
        m_Pressed = true;
        setNeedsDisplay();
        mouseTrackWithBlock([this](const UXEvent &event, const QPointF &location) {
            m_Pressed = bounds().contains(location);
            setNeedsDisplay();
            if (event.type() == UXEventTypeLeftMouseUp && m_Pressed) {
                m_Pressed = false;
                sendAction(); // may remove the notice: nothing after it
            }
        });
    }

private:
    bool m_Pressed = false;
};

} // namespace

// --- Notice -----------------------------------------------------------------------------

UXPopoverNotificationView::UXPopoverNotificationView(QString identifier, double width)
    : UXView(QRectF(0, 0, width, 55)), m_Identifier(std::move(identifier))
{
    // This frame is provisional: arrange() sets it again, mirrored in a right-to-left layout.
    m_CloseButton = new CloseButton(QRectF(width - 31, 10, 16, 16));
    addSubview(m_CloseButton);
    arrange();
}

// Null until setActionTitle has been called.
UXButton *UXPopoverNotificationView::actionButton() const
{
    return m_ActionButton;
}

void UXPopoverNotificationView::setTitle(const QString &title)
{
    m_Title = title;
    setAccessibleName(title);
    arrange();
}

void UXPopoverNotificationView::setMessage(const QString &message)
{
    m_Message = UXAttributedString(message, messageAttributes());
    arrange();
}

// The text keeps the attributes it comes with; unlike setMessage, no font or colour is added here.
void UXPopoverNotificationView::setAttributedMessage(const UXAttributedString &message)
{
    m_Message = message;
    arrange();
}

void UXPopoverNotificationView::setIcon(const QImage &icon)
{
    m_Icon = icon;
    setNeedsDisplay();
}

// The first call makes the button, later calls reuse it and replace its title and block. An empty
// block is accepted, and the press then does nothing.
void UXPopoverNotificationView::setActionTitle(const QString &title, std::function<void()> block)
{
    if (!m_ActionButton) {
        m_ActionButton = new UXButton(QRectF(kTextX, 0, 88, kButtonHeight));
        addSubview(m_ActionButton);
    }
    m_ActionButton->setTitle(title);
    m_ActionButton->setAction([block = std::move(block)](UXControl &) {
        if (block)
            block();
    });
    // The button's width depends on its title, so the layout comes after the title is set.
    arrange();
}

// The action is handed the notice itself, so one function can serve many notices. It may remove
// the notice, so nothing may follow the call.
void UXPopoverNotificationView::setCloseAction(std::function<void(UXPopoverNotificationView &)> action)
{
    m_CloseButton->setAction(KR::whileAlive(this, [action = std::move(action)](const auto &self, UXControl &) {
        if (action)
            action(*self);
    }));
}

// In left-to-right coordinates; callers mirror it. The width stops 8 short of the close button: in
// a notice 360 wide, 360 - 31 - 64 - 8 = 257, so the title ends by 321 and the button starts at
// 329. An empty title still counts as 18 high.
QRectF UXPopoverNotificationView::titleRect() const
{
    const double width = frame().width() - 31 - kTextX - 8;
    const QRectF measured = m_Title.isEmpty()
                                ? QRectF(0, 0, width, 18)
                                : UX::boundingRectWithSize(UXAttributedString(m_Title, titleAttributes()),
                                                           QSizeF(width, std::numeric_limits<double>::max()));
    return QRectF(kTextX, 10, measured.width(), measured.height());
}

// Starts below the title, so it may run under the close button to the same right edge, 15 from the
// side. An empty message still counts as 16 high.
QRectF UXPopoverNotificationView::messageRect() const
{
    const double width = frame().width() - kTextX - 15;
    const double height = m_Message.isEmpty()
                              ? 16
                              : UX::boundingRectWithSize(m_Message, QSizeF(width, std::numeric_limits<double>::max())).height();
    return QRectF(kTextX, UX::maxY(titleRect()) + 5, width, height);
}

// Needs the final width first, as the text is measured against it. With a title 18 high and a
// message 16 high, the bottom is 10 + 18 + 5 + 16 = 49, giving 59 without a button and 88 with
// one. The frame is left as it is; the caller applies the height.
QSizeF UXPopoverNotificationView::fittingSize() const
{
    double bottom = UX::maxY(messageRect());
    if (m_ActionButton)
        bottom += 5 + kButtonHeight;
    return QSizeF(frame().width(), std::max(55.0, bottom + 10));
}

void UXPopoverNotificationView::setFrame(const QRectF &frame)
{
    UXView::setFrame(frame);
    arrange();
}

// Places the subviews but must not set the notice's own frame: setFrame calls this, and the two
// would recurse.
void UXPopoverNotificationView::arrange()
{
    const double width = frame().width();
    if (m_CloseButton)
        m_CloseButton->setFrame(invertLayoutRectIfDirectionIsRightToLeft(QRectF(width - 31, 10, 16, 16)));
    if (m_ActionButton) {
        const double titleWidth = UX::boundingRectWithSize(
                                      UXAttributedString(m_ActionButton->title(), {{NSFontAttributeName, UX::systemFontOfSize(14)}}),
                                      QSizeF(width, kButtonHeight))
                                      .width();
        // The lower limit is applied last, so 88 wins even where less room is left. In a notice
        // 360 wide the upper limit is 281: a title 60 wide gives 88, one of 100 gives 116, one of
        // 300 gives 281.
        const double buttonWidth = std::max(std::min(titleWidth + 16, width - kTextX - 15), 88.0);
        m_ActionButton->setFrame(invertLayoutRectIfDirectionIsRightToLeft(
            QRectF(kTextX, UX::maxY(messageRect()) + 5, buttonWidth, kButtonHeight)));
    }
    setNeedsDisplay();
}

void UXPopoverNotificationView::drawRect(QPainter &painter, const QRectF &)
{
    if (!m_Icon.isNull())
        UX::drawInRect(painter, m_Icon, invertLayoutRectIfDirectionIsRightToLeft(QRectF(20, 15, 24, 24)), 1.0);
    if (!m_Title.isEmpty())
        UX::drawInMeasuredRect(UXAttributedString(m_Title, titleAttributes()), &painter,
                               invertLayoutRectIfDirectionIsRightToLeft(titleRect()));
    if (!m_Message.isEmpty())
        UX::drawInMeasuredRect(m_Message, &painter, invertLayoutRectIfDirectionIsRightToLeft(messageRect()));
}

// --- Row --------------------------------------------------------------------------------

void UXPopoverNotificationsRowView::updateTrackingAreas()
{
    updateDefaultTrackingArea(true);
}

void UXPopoverNotificationsRowView::setHover(bool hover)
{
    // Mouse moves arrive often; without this check each would repaint the row.
    if (hover == m_Hover)
        return;
    m_Hover = hover;
    setNeedsDisplay();
}

void UXPopoverNotificationsRowView::resetHover()
{
    setHover(false);
}

void UXPopoverNotificationsRowView::mouseEntered(const UXEvent &event)
{
    // The position decides, not the event itself: an entry reported at a point outside the bounds
    // leaves the row plain.
    setHover(bounds().contains(event.locationInView(this)));
}

void UXPopoverNotificationsRowView::mouseMoved(const UXEvent &event)
{
    setHover(bounds().contains(event.locationInView(this)));
}

void UXPopoverNotificationsRowView::mouseExited(const UXEvent &)
{
    setHover(false);
}

void UXPopoverNotificationsRowView::drawRect(QPainter &painter, const QRectF &)
{
    // Hover is tracked on inactive rows too, but shows only on those the data source marked
    // active.
    if (!m_Active || !m_Hover)
        return;
    QColor shadowColor = UX::velkaPopoverShadowColor();
    // Scales the colour's own alpha instead of replacing it: an opaque colour ends at about 0.55.
    shadowColor.setAlphaF(float(shadowColor.alphaF() * 140.0 / 255.0));
    // Leaves the last 6 of the height unfilled, as room for the shadow: a row 60 high is filled
    // from 0 to 54.
    const QRectF rect = bounds().adjusted(0, 0, 0, -6);
    UX::drawWithShadow(painter, UXShadow{shadowColor, QSizeF(0, -4), 6}, rect,
                       [&](QPainter &p) { UXFillRect(p, UX::velkaPopoverControlHoverColor(), rect); });
}

// --- Table ------------------------------------------------------------------------------

UXPopoverNotificationTableView::~UXPopoverNotificationTableView()
{
    // Contents are taken out while the rows still exist, so that they do not go down with the
    // table's subviews.
    for (UXPopoverNotificationsRowView *row : std::as_const(m_Rows)) {
        for (UXView *content : row->subviews())
            content->removeFromSuperview();
    }
}

// Null when the table is not directly inside a scroll view; documentVisibleRect then falls back to
// the bounds.
UXScrollView *UXPopoverNotificationTableView::scrollView() const
{
    return dynamic_cast<UXScrollView *>(superview());
}

QRectF UXPopoverNotificationTableView::documentVisibleRect() const
{
    if (const UXScrollView *scroll = scrollView())
        return scroll->documentVisibleRect();
    return bounds();
}

// Rebuilds all rows. The old contents are detached before the data source is asked again, so it
// may return the same views. Without a data source the table stays empty.
void UXPopoverNotificationTableView::reloadData()
{
    // The rows' contents are the data source's: handed back, not deleted.
    for (UXPopoverNotificationsRowView *row : std::as_const(m_Rows)) {
        for (UXView *content : row->subviews())
            content->removeFromSuperview();
    }
    qDeleteAll(m_Rows);
    m_Rows.clear();
    m_RowFrames.clear();
    if (!m_DataSource)
        return;
    const double width = bounds().width();
    double y = 0;
    for (int row = 0; row < m_DataSource->numberOfRows(); ++row) {
        // The height is asked before the view, so the data source must know it without viewForRow
        // having run for this row.
        const double height = m_DataSource->heightOfRow(row);
        bool active = false;
        auto *rowView = new UXPopoverNotificationsRowView(QRectF(0, 0, width, height));
        // With no view the row stays blank but keeps its height; active stays false unless the
        // data source sets it.
        if (UXView *content = m_DataSource->viewForRow(row, active)) {
            content->setFrame(QRectF(0, 0, width, height));
            content->setAutoresizingMask(UXViewWidthSizable);
            rowView->addSubview(content);
        }
        rowView->setActive(active);
        rowView->setAutoresizingMask(UXViewWidthSizable);
        addSubview(rowView);
        rowView->setHidden(false);
        m_Rows.append(rowView);
        // Document coordinates: heights of 59 and 88 give rows at 0 and 59 and a document 147
        // high.
        m_RowFrames.append(QRectF(0, y, width, height));
        y += height;
    }
    if (UXScrollView *scroll = scrollView())
        scroll->setDocumentSize(QSizeF(width, y));
    arrangeRows();
}

// Must run again whenever the scroll offset changes. With an offset of 50, a row kept at 59 is
// placed at 9. Both lists share one index, so they must be filled and cleared together.
void UXPopoverNotificationTableView::arrangeRows()
{
    const QPointF offset = documentVisibleRect().topLeft();
    for (int row = 0; row < m_Rows.size(); ++row)
        m_Rows.at(row)->setFrame(m_RowFrames.at(row).translated(-offset));
}

QList<int> UXPopoverNotificationTableView::rowsInRect(const QRectF &rect) const
{
    QList<int> rows;
    for (int row = 0; row < m_RowFrames.size(); ++row) {
        const QRectF frame = m_RowFrames.at(row);
        // The rect is in document coordinates, and rows that merely touch it are left out: with
        // rows 0 to 59 and 59 to 147, a rect from 59 to 100 gives the second alone.
        if (frame.y() < UX::maxY(rect) && UX::maxY(frame) > rect.y())
            rows.append(row);
    }
    return rows;
}

void UXPopoverNotificationTableView::setFrame(const QRectF &frame)
{
    UXView::setFrame(frame);
    // Heights stay as the last reloadData got them; if the new width wraps text differently, a
    // reload is needed.
    for (QRectF &rowFrame : m_RowFrames)
        rowFrame.setWidth(frame.width());
    arrangeRows();
}
