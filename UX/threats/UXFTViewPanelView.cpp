/*
 * Builds the content of the overlay that shows one threat tile in detail: an icon, a header text,
 * a property outline and a bar of buttons. UXFTViewPanelView gives the same UXFTTileCell to its
 * four child views and then lays them out, because their sizes depend on what the cell holds. The
 * property view turns the cell into a tree of UXFTVPVProperty items, which the outline flattens
 * into rows for drawing and hit testing. Buttons act directly on the cell, while closing travels
 * through callbacks from the bar to the panel view and on to its owner.
 */
#include "UX/threats/UXFTViewPanelView.h"

#include "base/KRWhileAlive.h"
#include "KR/core/NSNotificationCenter+KR.h"
#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXComboButton.h"
#include "UX/text/NSAttributedString+UX.h"
#include "UX/text/NSString+UX.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/shared/NSError+UX.h"
#include "UX/threats/UXFTTileCell.h"
#include "UX/tiles/UXViewPanel.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "UX/toolkit/NSView+UXTextDrawing.h"
#include "UX/toolkit/NSView+UXUILayoutDirection.h"
#include "UX/toolkit/UXDisclosureTriangle.h"
#include "UX/toolkit/UXGeometry.h"
#include "UX/toolkit/UXWorkspace.h"
#include "platform/KRNotificationCenter.h"

#include <QMenu>
#include <QPainter>
#include <QUrl>

#include <algorithm>
#include <cmath>

// --- Properties ---------------------------------------------------------------------

UXFTVPVProperty::Ptr UXFTVPVProperty::withCell(const UXFTTileCell &cell)
{
    // The cell may have no threat; the count is then 0 and the tree still gets a plain threat row
    // from the cell's title.
    const KRFileThreatPtr threat = cell.fileThreat();
    const qsizetype count = threat ? threat->threats().size() : 0;
    QList<Ptr> childs{
        std::make_shared<UXFTVPVProperty>(UX::localizedString(QStringLiteral("File:")), cell.filename()),
        std::make_shared<UXFTVPVProperty>(UX::localizedString(QStringLiteral("Where:")), cell.directory()),
        std::make_shared<UXFTVPVProperty>(UX::localizedString(QStringLiteral("Size:")), cell.size()),
    };
    // What the file checker did not tell is left out, never shown as 1970 or root.
    if (const QString created = cell.createDate(); !created.isEmpty())
        childs.append(std::make_shared<UXFTVPVProperty>(UX::localizedString(QStringLiteral("Created:")), created));
    if (const QString owner = cell.userName(); !owner.isEmpty())
        childs.append(std::make_shared<UXFTVPVProperty>(UX::localizedString(QStringLiteral("Owner:")), owner));
    // Two or more threats become child rows under the title, which makes the row expandable. With
    // 0 or 1 there is nothing to unfold, so the title stands alone.
    if (count > 1)
        childs.append(std::make_shared<UXFTVPVProperty>(UX::localizedString(QStringLiteral("Threats:")), cell.title(),
                                                        childsForCell(cell)));
    else
        childs.append(std::make_shared<UXFTVPVProperty>(UX::localizedString(QStringLiteral("Threat:")), cell.title()));
    // The root has no name or value of its own: collectRows() starts with its children, so it
    // never takes up a row.
    return std::make_shared<UXFTVPVProperty>(QString(), QString(), childs);
}

QList<UXFTVPVProperty::Ptr> UXFTVPVProperty::childsForCell(const UXFTTileCell &cell)
{
    QList<Ptr> childs;
    const KRFileThreatPtr threat = cell.fileThreat();
    if (!threat)
        return childs;
    for (const KRThreat &detected : threat->threats()) {
        // One leading separator is dropped, not a whole run of them: "/docs/a.txt" becomes
        // "docs/a.txt", and "/" becomes empty.
        QString path = detected.object();
        if (path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\')))
            path.remove(0, 1);
        // With the untranslated format, a threat T in "/docs/a.txt" reads "T (docs/a.txt)". An
        // empty path leaves just the name, without empty brackets.
        const QString value =
            path.isEmpty() ? detected.name()
                           : UX::localizedString(QStringLiteral("%@ (%@)"), {detected.name(), path});
        childs.append(std::make_shared<UXFTVPVProperty>(QString(), value));
    }
    return childs;
}

// --- Image --------------------------------------------------------------------------

void UXFTVPVImageView::setCell(std::shared_ptr<UXFTTileCell> cell)
{
    m_Cell = std::move(cell);
    setImage(m_Cell ? m_Cell->iconBig() : QImage());
}

// Sizes the view in device-independent units, so a 48 pixel image with a pixel ratio of 2 takes
// 24. Without an image the size is zero, which the panel's relayout() uses as the image width.
void UXFTVPVImageView::sizeToFit()
{
    setFrameSize(image().isNull() ? QSizeF(0, 0) : image().deviceIndependentSize());
}

// --- Header -------------------------------------------------------------------------

void UXFTVPVHeaderView::setCell(std::shared_ptr<UXFTTileCell> cell)
{
    m_Cell = std::move(cell);
    // Clearing the title keeps the text of the previous cell from staying on screen.
    if (!m_Cell) {
        setTitle(UXAttributedString());
        return;
    }
    UXAttributedString text;
    // An error takes the place of both the title and the description; the two forms are not mixed.
    if (m_Cell->error()) {
        text.appendAttributedString(m_Cell->errorTitle());
        text.appendString(QStringLiteral("\n"));
        text.appendAttributedString(m_Cell->errorLongDescription());
    } else {
        text.appendAttributedString(m_Cell->attributedTitle());
        text.appendString(QStringLiteral("\n"));
        text.appendAttributedString(m_Cell->attributedDescriptionWithThreatCount());
    }
    UXParagraphStyle paragraph;
    // The style is applied last and over the whole length, so both parts, whatever cell text they
    // came from, share one alignment and spacing.
    paragraph.alignment = UX::uiLayoutDirectionRightToLeft() ? Qt::AlignRight : Qt::AlignLeft;
    paragraph.paragraphSpacing = 6;
    text.addAttribute(NSParagraphStyleAttributeName, QVariant::fromValue(paragraph), UXRange{0, text.length()});
    setTitle(text);
}

// The size without wrapping: only the line breaks in the text itself count. Fractions are rounded
// up, 101.2 to 102, so that the text isn't cut short.
QSizeF UXFTVPVHeaderView::intrinsicContentSize() const
{
    const QRectF rect = UX::boundingRectWithSize(title(), QSizeF(UXTextLayoutUnlimited, UXTextLayoutUnlimited));
    return QSizeF(std::ceil(rect.width()), std::ceil(rect.height()));
}

// Keeps the width and derives the height from the text wrapped at that width. The caller must
// therefore set the width first, as the panel's relayout() does.
void UXFTVPVHeaderView::sizeToFit()
{
    const QRectF rect = UX::boundingRectWithSize(title(), QSizeF(frame().width(), UXTextLayoutUnlimited));
    setFrame(QRectF(frame().topLeft(), QSizeF(frame().width(), std::ceil(rect.height()))));
}

// --- Property outline ---------------------------------------------------------------

namespace {

// Shared by both columns, which differ only in colour. Truncating in the middle keeps the start
// and the end of a long path readable. The left alignment is replaced in drawRect() for
// right-to-left layouts.
UXTextAttributes columnAttributes(const QColor &color)
{
    UXParagraphStyle paragraph;
    paragraph.alignment = Qt::AlignLeft;
    paragraph.lineBreakMode = UXLineBreakByTruncatingMiddle;
    return {{NSFontAttributeName, UX::systemFontOfSize(12)},
            {NSForegroundColorAttributeName, color},
            {NSParagraphStyleAttributeName, QVariant::fromValue(paragraph)}};
}

} // namespace

UXFTVPVPropertyOutlineView::UXFTVPVPropertyOutlineView(const QRectF &frame, QWidget *parent)
    : UXView(frame, parent)
{
}

UXTextAttributes UXFTVPVPropertyOutlineView::nameAttributes()
{
    return columnAttributes(QColor(125, 125, 125, 217));
}

UXTextAttributes UXFTVPVPropertyOutlineView::valueAttributes()
{
    return columnAttributes(QColor(75, 75, 75, 217));
}

void UXFTVPVPropertyOutlineView::setTileCell(std::shared_ptr<UXFTTileCell> cell)
{
    // The selection field may still show text of the old cell, so it goes before the tree is
    // replaced.
    endSelection();
    m_TileCell = std::move(cell);
    m_Property = m_TileCell ? UXFTVPVProperty::withCell(*m_TileCell) : nullptr;
    // Expanded items are remembered by pointer, and withCell() makes new items each time, so the
    // old entries could never match again. Every new cell starts collapsed.
    m_Expanded.clear();
    setNeedsDisplay();
}

// The left edge of a top-level value. It must stay equal to the x that valueRectOfRow() computes
// for level 0, since the panel lines up the action buttons with it.
double UXFTVPVPropertyOutlineView::propertyColumnOffset() const
{
    return kNameColumnWidth + kIntercellSpacing + kIndentationPerLevel + 2;
}

// Walks the tree depth first and puts children right after their parent, one level deeper.
// Children of a collapsed item are skipped, so an index in the list is the row number on screen.
void UXFTVPVPropertyOutlineView::collectRows(const UXFTVPVProperty::Ptr &item, int level, QList<Row> &rows) const
{
    for (const UXFTVPVProperty::Ptr &child : item->childs()) {
        rows.append({child, level});
        if (isItemExpanded(child))
            collectRows(child, level + 1, rows);
    }
}

// The list is built anew on each call. A row number is good only until the next expand, collapse
// or change of cell.
QList<UXFTVPVPropertyOutlineView::Row> UXFTVPVPropertyOutlineView::rows() const
{
    QList<Row> list;
    if (m_Property)
        collectRows(m_Property, 0, list);
    return list;
}

bool UXFTVPVPropertyOutlineView::isItemExpanded(const UXFTVPVProperty::Ptr &item) const
{
    return item && m_Expanded.contains(item);
}

void UXFTVPVPropertyOutlineView::expandItem(const UXFTVPVProperty::Ptr &item)
{
    // Leaves and items already expanded return early, so the notification goes out only when the
    // rows really changed, and no item enters the list twice.
    if (!isExpandable(item) || isItemExpanded(item))
        return;
    m_Expanded.append(item);
    setNeedsDisplay();
    postClicked();
}

void UXFTVPVPropertyOutlineView::collapseItem(const UXFTVPVProperty::Ptr &item)
{
    if (!m_Expanded.removeOne(item))
        return;
    setNeedsDisplay();
    postClicked();
}

// Runs after the expansion state has changed, so an observer that measures the outline gets the
// new row count. The selection field is hidden first, because the rows beneath it may have moved.
void UXFTVPVPropertyOutlineView::postClicked()
{
    endSelection();
    KRNotificationCenter::defaultCenter()->post(UXViewPanelPropertyOutlineViewClickedNotification);
}

QRectF UXFTVPVPropertyOutlineView::rectOfRow(qsizetype row) const
{
    return QRectF(0, double(row) * kRowHeight, frame().width(), kRowHeight);
}

QRectF UXFTVPVPropertyOutlineView::nameRectOfRow(qsizetype row) const
{
    return invertLayoutRectIfDirectionIsRightToLeft(QRectF(0, double(row) * kRowHeight, kNameColumnWidth, kRowHeight));
}

QRectF UXFTVPVPropertyOutlineView::disclosureRectOfRow(qsizetype row) const
{
    const QList<Row> list = rows();
    // A row outside the list counts as level 0 instead of being used as an index.
    const int level = row >= 0 && row < list.size() ? list[row].level : 0;
    const double x = kNameColumnWidth + kIntercellSpacing + level * kIndentationPerLevel;
    return invertLayoutRectIfDirectionIsRightToLeft(
        QRectF(x, double(row) * kRowHeight, kIndentationPerLevel, kRowHeight));
}

// The value starts one indentation step after the row's level, leaving that step free for the
// triangle, plus 2. The width is held at 0 when the frame is narrower than the name column.
QRectF UXFTVPVPropertyOutlineView::valueRectOfRow(qsizetype row) const
{
    const QList<Row> list = rows();
    const int level = row >= 0 && row < list.size() ? list[row].level : 0;
    const double x = kNameColumnWidth + kIntercellSpacing + (level + 1) * kIndentationPerLevel + 2;
    return invertLayoutRectIfDirectionIsRightToLeft(
        QRectF(x, double(row) * kRowHeight, std::max(0.0, frame().width() - x), kRowHeight));
}

qsizetype UXFTVPVPropertyOutlineView::rowAtPoint(const QPointF &point) const
{
    // Negative y must be ruled out before the division: the conversion to an integer cuts toward
    // zero, so a point slightly above the outline would otherwise count as row 0.
    if (point.y() < 0 || point.x() < 0 || point.x() >= frame().width())
        return -1;
    const auto row = qsizetype(point.y() / kRowHeight);
    return row < numberOfRows() ? row : -1;
}

QSizeF UXFTVPVPropertyOutlineView::intrinsicContentSize() const
{
    const QList<Row> list = rows();
    // An empty outline still asks for the width up to the value column; beyond that the widest row
    // decides, with deeper rows needing more for their indentation.
    double width = propertyColumnOffset();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const UXAttributedString value(list[i].item->value(), valueAttributes());
        const double valueWidth = UX::boundingRectWithSize(value, QSizeF(UXTextLayoutUnlimited, kRowHeight)).width();
        width = std::max(width, std::ceil(valueWidth) + 80 + (list[i].level + 1) * kIndentationPerLevel + 5);
    }
    // One row more than there are: six rows ask for seven row heights, and an empty outline for
    // one.
    return QSizeF(width, double(list.size() + 1) * kRowHeight);
}

void UXFTVPVPropertyOutlineView::drawRect(QPainter &painter, const QRectF &)
{
    const QList<Row> list = rows();
    const bool rtl = UX::uiLayoutDirectionRightToLeft();
    UX::drawText(painter, [&] {
        for (qsizetype i = 0; i < list.size(); ++i) {
            UXTextAttributes nameAttrs = nameAttributes();
            UXTextAttributes valueAttrs = valueAttributes();
            if (rtl) {
                // The style is copied from the existing attributes and only its alignment changed,
                // so truncation in the middle is kept.
                UXParagraphStyle paragraph = valueAttrs.value(NSParagraphStyleAttributeName).value<UXParagraphStyle>();
                paragraph.alignment = Qt::AlignRight;
                nameAttrs.insert(NSParagraphStyleAttributeName, QVariant::fromValue(paragraph));
                valueAttrs.insert(NSParagraphStyleAttributeName, QVariant::fromValue(paragraph));
            }
            const UXAttributedString name(list[i].item->name(), nameAttrs);
            const UXAttributedString value(list[i].item->value(), valueAttrs);
            // One line each, centred vertically in the row.
            for (const auto &[text, rect] : {std::pair{name, nameRectOfRow(i)}, std::pair{value, valueRectOfRow(i)}}) {
                // In a row 20 high, text 14 high is drawn 3 below the row's top in a box of 15.
                // Text taller than the row starts at the top and is limited to the row's height.
                const double height = UX::boundingRectWithSize(text, QSizeF(rect.width(), UXTextLayoutUnlimited)).height();
                UX::drawInRect(text, &painter,
                               QRectF(rect.x(), rect.y() + std::max(0.0, (rect.height() - height) / 2), rect.width(),
                                      std::min(rect.height(), height + 1)));
            }
            if (isExpandable(list[i].item)) {
                UXDisclosureTriangleStyle style;
                const QRectF box = UXGRCenterInRect(disclosureRectOfRow(i), QSizeF(9, 9));
                const QPolygonF triangle = UXDisclosureTriangle::trianglePoints(
                    QRectF(0, 0, 9, 9), isItemExpanded(list[i].item) ? 1 : 0, rtl, style);
                painter.save();
                // The triangle's points are y-up; this view is flipped.
                painter.translate(box.left(), box.bottom());
                painter.scale(1, -1);
                painter.setPen(Qt::NoPen);
                painter.setBrush(QColor(125, 125, 125, 217));
                painter.drawPolygon(triangle);
                painter.restore();
            }
        }
    });
}

void UXFTVPVPropertyOutlineView::mouseDown(const UXEvent &event)
{
    const QPointF point = event.locationInView(this);
    const qsizetype row = rowAtPoint(point);
    if (row < 0)
        return;
    // The item is copied because the list returned by rows() is a temporary that is gone after
    // this statement.
    const UXFTVPVProperty::Ptr item = rows()[row].item;
    // The triangle is tested before the texts and ends the handling, so toggling never starts a
    // selection.
    if (isExpandable(item) && disclosureRectOfRow(row).contains(point)) {
        if (isItemExpanded(item))
            collapseItem(item);
        else
            expandItem(item);
        return;
    }
    // Rows of single threats have an empty name; a click there falls through to the last branch
    // and ends the selection instead of opening an empty field.
    if (nameRectOfRow(row).contains(point) && !item->name().isEmpty())
        beginSelection(item->name(), nameRectOfRow(row), nameAttributes());
    else if (valueRectOfRow(row).contains(point) && !item->value().isEmpty())
        beginSelection(item->value(), valueRectOfRow(row), valueAttributes());
    else
        endSelection();
}

QLineEdit *UXFTVPVPropertyOutlineView::selectionField() const
{
    // Tests isHidden() rather than isVisible(), so a field that is open while an enclosing widget
    // is hidden still counts as open.
    return m_SelectionField && !m_SelectionField->isHidden() ? m_SelectionField.data() : nullptr;
}

void UXFTVPVPropertyOutlineView::beginSelection(const QString &text, const QRectF &rect,
                                                const UXTextAttributes &attributes)
{
    // One field is created on first use and reused for every row; endSelection() only hides it.
    if (!m_SelectionField) {
        m_SelectionField = new QLineEdit(this);
        m_SelectionField->setReadOnly(true);
        m_SelectionField->setFrame(false);
        m_SelectionField->setTextMargins(0, 0, 0, 0);
        m_SelectionField->setContentsMargins(0, 0, 0, 0);
        m_SelectionField->setAttribute(Qt::WA_MacShowFocusRect, false);
        connect(m_SelectionField, &QLineEdit::editingFinished, this,
                KR::whileAlive(m_SelectionField, [](QLineEdit *field) {
                    // Return also emits editingFinished while the field keeps the focus. Checking
                    // the focus leaves the text selected then, and hides the field once the user
                    // has moved elsewhere.
                    if (!field->hasFocus())
                        field->hide();
                }));
    }
    QLineEdit &field = *m_SelectionField;
    field.setFont(attributes.value(NSFontAttributeName).value<QFont>());
    QPalette palette = field.palette();
    palette.setColor(QPalette::Text, attributes.value(NSForegroundColorAttributeName).value<QColor>());
    palette.setColor(QPalette::Base, Qt::white);
    field.setPalette(palette);
    field.setAlignment(UX::uiLayoutDirectionRightToLeft() ? Qt::AlignRight | Qt::AlignVCenter
                                                          : Qt::AlignLeft | Qt::AlignVCenter);
    // The field receives the full text, so a value drawn with its middle cut out can still be
    // copied whole.
    field.setText(text);
    field.setGeometry(widgetRectForRect(rect));
    field.show();
    field.setFocus(Qt::MouseFocusReason);
    field.selectAll();
}

void UXFTVPVPropertyOutlineView::endSelection()
{
    if (m_SelectionField)
        m_SelectionField->hide();
}

// --- Property view ------------------------------------------------------------------

UXFTVPVPropertyView::UXFTVPVPropertyView(const QRectF &frame, QWidget *parent)
    : UXView(frame, parent), m_View(new UXFTVPVPropertyOutlineView(QRectF(QPointF(0, 0), frame.size())))
{
    addSubview(m_View);
    arrange();
}

const std::shared_ptr<UXFTTileCell> &UXFTVPVPropertyView::cell() const
{
    return m_View->tileCell();
}

void UXFTVPVPropertyView::setCell(std::shared_ptr<UXFTTileCell> cell)
{
    // A new cell can change the number of rows and so the outline's height, hence the new
    // arrangement.
    m_View->setTileCell(std::move(cell));
    arrange();
}

void UXFTVPVPropertyView::setFrame(const QRectF &frame)
{
    UXView::setFrame(frame);
    arrange();
}

void UXFTVPVPropertyView::arrange()
{
    // The outline at the top (y up here), at least as high as the view.
    const double height = std::max(frame().height(), m_View->intrinsicContentSize().height());
    // In a view 100 high, an outline of 140 gets y = -40, so its top edge stays at 100 and the
    // excess hangs out at the bottom.
    m_View->setFrame(QRectF(0, frame().height() - height, frame().width(), height));
}

// --- Action bar ---------------------------------------------------------------------

UXFTVPVActionView::UXFTVPVActionView(const QRectF &frame, QWidget *parent)
    : UXView(frame, parent)
    , m_ActionComboButton(new UXComboButton(QRectF(0, 0, 100, 100)))
    , m_IgnoreButton(new UXPushButton(QRectF(0, 0, 100, 100)))
    , m_LearnMoreButton(new UXPushButton(QRectF(0, 0, 100, 100)))
    , m_CloseButton(new UXPushButton(QRectF(0, 0, 100, 100)))
{
    for (UXView *view : std::initializer_list<UXView *>{m_ActionComboButton, m_IgnoreButton, m_LearnMoreButton,
                                                        m_CloseButton})
        view->setHidden(true);
    m_IgnoreButton->setTitle(UX::localizedString(QStringLiteral("Ignore")));
    m_LearnMoreButton->setTitle(UX::localizedString(QStringLiteral("Learn more")));
    m_LearnMoreButton->setStyle(UXButtonStyleGreen);
    // Learn more and Close don't depend on the cell, so their actions are set once here. The
    // action and ignore buttons are bound again in update() for each cell.
    m_LearnMoreButton->setAction([this](UXControl &) { learnMore(); });
    m_CloseButton->setTitle(UX::localizedString(QStringLiteral("Close")));
    m_CloseButton->setStyle(UXButtonStyleGreen);
    m_CloseButton->setAction([this](UXControl &) { close(); });
    for (UXPushButton *button : {m_CloseButton, m_IgnoreButton, m_LearnMoreButton}) {
        button->sizeToFit();
        button->setFrameSize(QSizeF(button->frame().width(), std::max(24.0, button->frame().height())));
    }
    addSubview(m_CloseButton);
    addSubview(m_IgnoreButton);
    addSubview(m_LearnMoreButton);
    addSubview(m_ActionComboButton);
    update();
}

void UXFTVPVActionView::setCell(std::shared_ptr<UXFTTileCell> cell)
{
    m_Cell = std::move(cell);
    update();
}

// Brings buttons, titles and menu in line with the current cell; it also works without one, hiding
// everything. The button sizes must be settled before relayout(), which reads them from the
// frames.
void UXFTVPVActionView::update()
{
    const bool enabled = m_Cell && m_Cell->isEnabled();
    const bool final = m_Cell && m_Cell->inFinalState();
    const KRErrorOpt error = m_Cell ? m_Cell->error() : KRErrorOpt();
    const bool permission = error && UX::permissionDenied(*error);
    const bool ignoreAllowed = m_Cell && m_Cell->isIgnoreAllowed();
    const bool quarantine = m_Cell && m_Cell->inQuarantine();
    // The first action that is set counts: the current one, then the last, then the default. It
    // serves only to leave out the ignore button when ignoring is already the action shown.
    unsigned shownAction = 0;
    if (m_Cell) {
        shownAction = m_Cell->currentAction();
        if (!shownAction)
            shownAction = m_Cell->lastAction();
        if (!shownAction)
            shownAction = m_Cell->defaultAction();
    }

    // An unfinished threat shows either the action button, perhaps with Ignore, or on a permission
    // error Learn more alone. A finished one shows Close, or nothing when it is in quarantine.
    // relayout() and intrinsicContentSize() rely on at most one of the three groups being visible.
    m_ActionComboButton->setHidden(!m_Cell || final || permission);
    m_LearnMoreButton->setHidden(!m_Cell || final || !permission);
    m_IgnoreButton->setHidden(!m_Cell || final || permission || !ignoreAllowed || shownAction == KRActionIgnore);
    m_CloseButton->setHidden(!m_Cell || !final || quarantine);

    m_ActionComboButton->button()->setEnabled(enabled);
    m_ActionComboButton->menuButton()->setEnabled(enabled);
    m_IgnoreButton->setEnabled(enabled);

    // The button actions hold the cell weakly, so the buttons don't prolong its life.
    std::weak_ptr<UXFTTileCell> weak = m_Cell;
    m_ActionComboButton->button()->setTitle(m_Cell ? m_Cell->action() : QString());
    m_ActionComboButton->button()->setAction(KR::whileAlive(weak, [](const auto &cell, UXControl &) {
        cell->performAction();
    }));
    m_IgnoreButton->setAction(KR::whileAlive(weak, [](const auto &cell, UXControl &) {
        cell->ignore();
    }));
    // deleteLater() puts off the deletion until control is back in the event loop, so a menu whose
    // own action led here is not destroyed in the middle of its call.
    if (m_Menu)
        m_Menu->deleteLater();
    m_Menu = m_Cell ? m_Cell->actionMenuWithoutIgnoreAction() : nullptr;
    // The window flags are passed along because changing a widget's parent without them would turn
    // the popup into an ordinary embedded child. The button now owns the menu.
    if (m_Menu)
        m_Menu->setParent(m_ActionComboButton->menuButton(), m_Menu->windowFlags());
    m_ActionComboButton->menuButton()->setMenu(m_Menu);
    m_ActionComboButton->sizeToFit();
    relayout();
}

void UXFTVPVActionView::setActionsButtonOffset(double offset)
{
    // Shifts below 1 are ignored and not stored, so small steps add up: from 10, an offset of 10.6
    // does nothing, and a following 11.1 takes effect.
    if (std::abs(offset - m_ActionsButtonOffset) < 1)
        return;
    m_ActionsButtonOffset = offset;
    relayout();
}

void UXFTVPVActionView::setFrame(const QRectF &frame)
{
    UXView::setFrame(frame);
    relayout();
}

void UXFTVPVActionView::relayout()
{
    // Laid out left to right from the buttons' own frames, then mirrored.
    const auto place = [](UXView *view, const QRectF &rect) { view->setFrame(rect); };
    const bool rtl = UX::uiLayoutDirectionRightToLeft();
    // In right-to-left layouts the stored frames are already mirrored, so they are turned back
    // before use. Only y and size are taken from them; x is computed anew.
    const auto ltr = [&](UXView *view) { return rtl ? invertLayoutRect(view->frame()) : view->frame(); };
    const auto set = [&](UXView *view, const QRectF &rect) { place(view, rtl ? invertLayoutRect(rect) : rect); };
    const QRectF b = bounds();
    if (!m_CloseButton->isHidden()) {
        set(m_CloseButton, UXGRCenterInRect(b, m_CloseButton->frame().size()));
    } else if (!m_LearnMoreButton->isHidden()) {
        const QRectF r = ltr(m_LearnMoreButton);
        set(m_LearnMoreButton, QRectF(b.x() + m_ActionsButtonOffset, r.y(), r.width(), r.height()));
    } else {
        const QRectF combo = ltr(m_ActionComboButton);
        const QRectF placed(b.x() + m_ActionsButtonOffset, combo.y(), combo.width(), combo.height());
        set(m_ActionComboButton, placed);
        if (!m_IgnoreButton->isHidden()) {
            // With an offset of 100 and an action button 90 wide, Ignore starts at 200, leaving a
            // gap of 10.
            const QRectF ignore = ltr(m_IgnoreButton);
            set(m_IgnoreButton, QRectF(placed.x() + placed.width() + 10, ignore.y(), ignore.width(), ignore.height()));
        }
    }
}

// The height comes from the action button even when another button is the one showing.
void UXFTVPVActionView::sizeToFit()
{
    setFrame(QRectF(frame().topLeft(), QSizeF(frame().width(), m_ActionComboButton->frame().height())));
}

// Follows the same order of cases as relayout(). Close is centred and so needs no offset; the
// others do. With an offset of 150, an action button of 70 and Ignore of 60, the width is 150 + 88
// + 60 + 10 = 308.
QSizeF UXFTVPVActionView::intrinsicContentSize() const
{
    if (!m_CloseButton->isHidden()) {
        const QSizeF size = m_CloseButton->intrinsicContentSize();
        return QSizeF(std::max(88.0, size.width()), std::max(24.0, size.height()));
    }
    if (!m_LearnMoreButton->isHidden()) {
        const QSizeF size = m_LearnMoreButton->intrinsicContentSize();
        return QSizeF(m_ActionsButtonOffset + std::max(88.0, size.width()), std::max(24.0, size.height()));
    }
    const QSizeF combo = m_ActionComboButton->intrinsicContentSize();
    double width = m_ActionsButtonOffset + std::max(88.0, combo.width());
    if (!m_IgnoreButton->isHidden())
        width += m_IgnoreButton->intrinsicContentSize().width() + 10;
    return QSizeF(width, std::max(24.0, combo.height()));
}

QUrl UXFTVPVActionView::learnMoreURL()
{
    // The address is a string-table key: a translation may name its own page.
    return learnMoreURLFromAddress(
        UX::localizedString(QStringLiteral("https://www.velka.com/support/mac/full-disk-access/")));
}

QUrl UXFTVPVActionView::learnMoreURLFromAddress(const QString &address)
{
    // Encodes what may not stand in a URL, such as a space to "%20", but keeps the delimiters. The
    // percent sign is kept too, so escapes already in the address are not encoded twice.
    const QUrl url = QUrl::fromEncoded(QUrl::toPercentEncoding(address.trimmed(), "/:?#[]@!$&'()*+,;=%~"),
                                       QUrl::StrictMode);
    // Anything but a web address gives an empty URL, which is invalid; learnMore() then opens
    // nothing.
    return UX::isWebURL(url) ? url : QUrl();
}

void UXFTVPVActionView::learnMore()
{
    const QUrl url = learnMoreURL();
    if (url.isValid())
        UXWorkspace::sharedWorkspace().openURL(url);
}

void UXFTVPVActionView::close()
{
    if (m_CloseAction)
        m_CloseAction();
}

// --- Panel view ---------------------------------------------------------------------

UXFTViewPanelView::UXFTViewPanelView(const QRectF &frame, QWidget *parent)
    : UXView(frame, parent)
    , m_PropertyView(new UXFTVPVPropertyView(QRectF(0, 0, 100, 100)))
    , m_ActionView(new UXFTVPVActionView(QRectF(0, 0, 100, 24)))
    , m_HeaderView(new UXFTVPVHeaderView(QRectF(0, 0, 100, 40)))
    , m_ImageView(new UXFTVPVImageView(QRectF(0, 0, 24, 24)))
{
    // The bar's Close button ends up in this view's close(), which calls the owner's callback, if
    // one is set.
    m_ActionView->setCloseAction([this] { close(); });
    addSubview(m_PropertyView);
    addSubview(m_ActionView);
    addSubview(m_HeaderView);
    addSubview(m_ImageView);
    relayout();
}

// The property view's cell stands for the whole panel; setCell() compares against it.
const std::shared_ptr<UXFTTileCell> &UXFTViewPanelView::cell() const
{
    return m_PropertyView->cell();
}

void UXFTViewPanelView::setCell(std::shared_ptr<UXFTTileCell> cell)
{
    // Passing the same cell object again changes nothing, which also keeps the expanded rows and
    // an open selection.
    if (cell == this->cell())
        return;
    UX::transformWithAnimation(*this, m_Animation, [&] {
        m_PropertyView->setCell(cell);
        m_ActionView->setCell(cell);
        m_HeaderView->setCell(cell);
        m_ImageView->setCell(cell);
        // Must come last: the header and button heights it measures depend on the new cell.
        relayout();
    });
}

void UXFTViewPanelView::close()
{
    if (m_CloseAction)
        m_CloseAction();
}

void UXFTViewPanelView::setFrame(const QRectF &frame)
{
    UXView::setFrame(frame);
    relayout();
}

void UXFTViewPanelView::relayout()
{
    const QRectF content = bounds().adjusted(20, 20, -20, -20);
    // The image is fitted first, because its width decides how much room the texts have; without
    // an image that width is 0. The frame itself is then fixed at 24 by 24 in the upper corner.
    m_ImageView->sizeToFit();
    const double imageWidth = m_ImageView->frame().width();
    m_ImageView->setFrame(invertLayoutRectIfDirectionIsRightToLeft(
        QRectF(content.x(), content.y() + content.height() - 24, 24, 24)));
    // The image column is cut off at the right, then the rest is moved over when the image stands
    // at the left. With content from 20, 360 wide, and an image of 24, the remainder is 326 wide
    // and starts at 54, or at 20 in right-to-left layouts.
    QRectF withoutImage = content.adjusted(0, 0, -(imageWidth + 10), 0);
    if (UX::uiLayoutDirectionLeftToRight())
        withoutImage.translate(imageWidth + 10, 0);

    // Two passes: the width is set first so that sizeToFit() can wrap the text and find the
    // height, and only then can the header be hung from the top edge.
    m_HeaderView->setFrame(QRectF(withoutImage.x(), 0, withoutImage.width() - 8, 0));
    m_HeaderView->sizeToFit();
    const double headerHeight = m_HeaderView->frame().height();
    m_HeaderView->setFrame(QRectF(withoutImage.x(), withoutImage.y() + withoutImage.height() - headerHeight,
                                  withoutImage.width() - 8, headerHeight));

    m_ActionView->setFrame(QRectF(content.x(), 0, content.width(), m_ActionView->frame().height()));
    m_ActionView->sizeToFit();
    const double actionHeight = m_ActionView->frame().height();
    m_ActionView->setFrame(QRectF(content.x(), content.y() + 12, content.width(), actionHeight));

    // Fills the space between bar and header with a gap of 10 on both sides. With content from 20
    // to 280, a bar of 24 and a header of 40, the bar ends at 56, the properties span 66 to 230
    // and the header starts at 240. Too little room gives height 0, not a negative one.
    m_PropertyView->setFrame(QRectF(withoutImage.x(), withoutImage.y() + 22 + actionHeight, withoutImage.width(),
                                    std::max(0.0, withoutImage.height() - 32 - actionHeight - headerHeight)));
    // The bar starts at the content's edge but the properties only after the image, so the image
    // width is added to bring the buttons under the value column.
    m_ActionView->setActionsButtonOffset(m_PropertyView->propertyColumnOffset() + imageWidth + 12);
}

QSizeF UXFTViewPanelView::intrinsicContentSize() const
{
    const QSizeF action = m_ActionView->intrinsicContentSize();
    const QSizeF property = m_PropertyView->intrinsicContentSize();
    const QSizeF header = m_HeaderView->intrinsicContentSize();
    // Matches the spacing in relayout(): 74 is two margins of 20, the image's 24 and its gap of
    // 10; 72 is the two margins plus 12 below the bar and two gaps of 10.
    return QSizeF(std::max({action.width(), property.width(), header.width()}) + 74,
                  action.height() + property.height() + header.height() + 72);
}

// Rounds up, since a whole-number size cut down would be slightly too small for the content.
QSize UXFTViewPanelView::sizeHint() const
{
    const QSizeF size = intrinsicContentSize();
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}
