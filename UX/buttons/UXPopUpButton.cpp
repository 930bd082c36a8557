/*
 * Holds a list of titled, tagged items and an index into it, and shows the chosen title through a
 * cell. Changes to the list only mark the menu stale; menu() rebuilds it when it is next asked
 * for. A click or the space key goes to performClick(), which pops the menu up and returns, and
 * the choice arrives later in chose(), which selects the item and sends the action.
 */
#include "UX/buttons/UXPopUpButton.h"

#include "UX/text/NSAttributedString+UX.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSMenu+UX.h"
#include "UX/toolkit/UXFocusRing.h"
#include "UX/toolkit/UXModalSession.h"

#include <QAction>
#include <QMenu>
#include <QPainter>

#include <cmath>

UXPopUpButton::UXPopUpButton(const QRectF &frame, QWidget *parent) : UXControl(frame, parent)
{
    setFocusPolicy(Qt::TabFocus);
    UXDisableDuringModalSessions(m_Subscriptions, m_DisabledByModalPanel);
}

UXPopUpButton::~UXPopUpButton()
{
    // The subscriptions were set up with this button's flag, so they are dropped before the
    // members go.
    m_Subscriptions.clear();
}

void UXPopUpButton::addItemWithTitle(const QString &title, int tag)
{
    m_Items.append({title, tag});
    m_MenuStale = true;
}

void UXPopUpButton::removeAllItems()
{
    m_Items.clear();
    m_MenuStale = true;
    // After the list is cleared, so that the cell's title and the accessible name are emptied too.
    selectItemAtIndex(-1);
}

QString UXPopUpButton::itemTitleAtIndex(int index) const
{
    return index >= 0 && index < m_Items.size() ? m_Items.at(index).title : QString();
}

int UXPopUpButton::tagAtIndex(int index) const
{
    return index >= 0 && index < m_Items.size() ? m_Items.at(index).tag : -1;
}

int UXPopUpButton::indexOfItemWithTag(int tag) const
{
    // The first match wins when several items share a tag.
    for (int i = 0; i < m_Items.size(); ++i) {
        if (m_Items.at(i).tag == tag)
            return i;
    }
    return -1;
}

void UXPopUpButton::selectItemAtIndex(int index)
{
    if (index < 0 || index >= m_Items.size())
        index = -1;
    // The index is set first, because titleOfSelectedItem() reads it for both the cell and the
    // accessible name.
    m_Selected = index;
    m_Cell.setTitle(titleOfSelectedItem());
    setAccessibleName(titleOfSelectedItem());
    setNeedsDisplay();
}

bool UXPopUpButton::selectItemWithTag(int tag)
{
    const int index = indexOfItemWithTag(tag);
    selectItemAtIndex(index);
    return index >= 0;
}

int UXPopUpButton::selectedTag() const
{
    return tagAtIndex(m_Selected);
}

QString UXPopUpButton::titleOfSelectedItem() const
{
    return itemTitleAtIndex(m_Selected);
}

QMenu *UXPopUpButton::menu()
{
    if (!m_Menu)
        m_Menu = new QMenu(this);
    if (m_MenuStale)
        rebuildMenu();
    return m_Menu;
}

void UXPopUpButton::rebuildMenu()
{
    m_MenuStale = false;
    m_Menu->clear();
    for (int i = 0; i < m_Items.size(); ++i) {
        // Each action captures its item's index. Adding items only appends, so the captured
        // indexes keep their meaning until the rebuild.
        QAction *action = UX::addItemWithTitle(*m_Menu, m_Items.at(i).title, this, [this, i] { chose(i); });
        action->setData(m_Items.at(i).tag);
        action->setCheckable(true);
    }
}

void UXPopUpButton::chose(int index)
{
    // Asked again here, because the button may have been disabled since the menu was opened.
    if (!acceptsPresses())
        return;
    selectItemAtIndex(index);
    sendAction(); // may delete this button
}

void UXPopUpButton::performClick()
{
    if (!acceptsPresses() || m_Items.isEmpty())
        return;
    QMenu *items = menu();
    const QList<QAction *> actions = items->actions();
    // Set afresh at each opening: choosing a checkable action flips its own mark, and the
    // selection may also have been changed by code.
    for (int i = 0; i < actions.size(); ++i)
        actions.at(i)->setChecked(i == m_Selected);
    // The menu's top-left corner at the button's lower-left one (y up: minY).
    const QPointF corner = convertPointToGlobal(QPointF(bounds().x(), bounds().y()));
    items->popup(corner.toPoint(), m_Selected >= 0 ? actions.value(m_Selected) : nullptr);
}

QSizeF UXPopUpButton::intrinsicContentSize() const
{
    const UXPopUpButtonCellStyle &style = UXPopUpButtonCellStyle::standard();
    double width = 0;
    // Every title is measured, not only the selected one, so the width stays the same whichever
    // item is chosen. With no items just the inset, the indicator and the 4 remain.
    for (const Item &item : m_Items) {
        UXPopUpButtonCell cell;
        cell.setTitle(item.title);
        width = std::max(width, UX::boundingRectWithSize(cell.attributedTitle(),
                                                         QSizeF(UXTextLayoutUnlimited, UXTextLayoutUnlimited))
                                    .width());
    }
    return QSizeF(std::ceil(width + style.titleInset + style.indicatorWidth + 4), 22);
}

void UXPopUpButton::drawRect(QPainter &painter, const QRectF &)
{
    painter.save();
    if (!isEnabled())
        painter.setOpacity(0.5);
    m_Cell.draw(painter, bounds(), *this);
    painter.restore();
    // Drawn after the restore, so the ring does not take the half opacity of a disabled button.
    if (UX::showsFocusRing(*this))
        UX::drawFocusRing(painter,
                          UX::bezierPathWithRoundedRect(bounds().adjusted(0.5, 0.5, -0.5, -0.5),
                                                        UXPopUpButtonCellStyle::standard().cornerRadius),
                          bounds());
}

void UXPopUpButton::mouseDown(const UXEvent &)
{
    performClick();
}

void UXPopUpButton::keyDown(const UXEvent &event)
{
    // Space with Command is not a press and goes on to the base class, as all other keys do.
    if (event.characters() == QStringLiteral(" ") && !event.modifierFlagsPresent(UXEventModifierFlagCommand)) {
        performClick();
        return;
    }
    UXControl::keyDown(event);
}
