/*
 * Holds what a status item shows and does, and calls buttonDidChange() so that a backend can
 * follow changes.
 */
#include "UX/popover/UXStatusBar.h"

UXStatusItem::~UXStatusItem() = default;

void UXStatusItem::setImage(const QImage &image)
{
    m_Image = image;
    buttonDidChange();
}

void UXStatusItem::setTitle(const QString &title)
{
    if (title == m_Title)
        return;
    m_Title = title;
    buttonDidChange();
}

void UXStatusItem::setAccessibilityLabel(const QString &label)
{
    if (label == m_AccessibilityLabel)
        return;
    m_AccessibilityLabel = label;
    buttonDidChange();
}

void UXStatusItem::performClick()
{
    // Runs a copy: the action may call setAction() without destroying the function that is
    // running.
    if (const Action action = m_Action)
        action();
}

void UXStatusItem::setMenu(QMenu *menu)
{
    if (menu == m_Menu)
        return;
    m_Menu = menu;
    buttonDidChange();
}

void UXStatusItem::performSecondaryClick()
{
    if (const Action action = m_SecondaryAction)
        action();
}

UXStatusBar::~UXStatusBar() = default;
