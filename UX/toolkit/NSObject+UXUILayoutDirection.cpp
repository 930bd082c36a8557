#include "UX/toolkit/NSObject+UXUILayoutDirection.h"

#include <QLocale>

#include <optional>

namespace UX {

namespace {

std::optional<UXUserInterfaceLayoutDirection> &setDirection()
{
    static std::optional<UXUserInterfaceLayoutDirection> direction;
    return direction;
}

} // namespace

UXUserInterfaceLayoutDirection uiLayoutDirection()
{
    if (setDirection())
        return *setDirection();
    return QLocale().textDirection() == Qt::RightToLeft ? UXUserInterfaceLayoutDirectionRightToLeft
                                                        : UXUserInterfaceLayoutDirectionLeftToRight;
}

bool uiLayoutDirectionLeftToRight()
{
    return uiLayoutDirection() == UXUserInterfaceLayoutDirectionLeftToRight;
}

bool uiLayoutDirectionRightToLeft()
{
    return uiLayoutDirection() == UXUserInterfaceLayoutDirectionRightToLeft;
}

void setUILayoutDirection(UXUserInterfaceLayoutDirection direction)
{
    setDirection() = direction;
}

void resetUILayoutDirection()
{
    setDirection().reset();
}

} // namespace UX

UXLayoutDirectionScope::UXLayoutDirectionScope(UXUserInterfaceLayoutDirection direction)
    : m_HadDirection(UX::setDirection().has_value()),
      m_Previous(UX::setDirection().value_or(UXUserInterfaceLayoutDirectionLeftToRight))
{
    UX::setUILayoutDirection(direction);
}

UXLayoutDirectionScope::~UXLayoutDirectionScope()
{
    if (m_HadDirection)
        UX::setUILayoutDirection(m_Previous);
    else
        UX::resetUILayoutDirection();
}
