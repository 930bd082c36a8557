/*
 * Decides which way the interface reads, from an explicit setting if there is one, else from the
 * language of the main bundle's current localisation. The setting is one optional shared by the
 * setter, the reset and the scope class. The derived answer is cached apart from it, so a reset
 * falls back to it at once.
 */
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"

#include "UX/text/NSBundle+UX.h"
#include "UX/text/UXBundle.h"
#include "UX/text/UXLocale.h"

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

UXUserInterfaceLayoutDirection layoutDirectionOfLocalization(const QString &localization)
{
    // A name QLocale does not know gives the C locale, which reads left to right.
    return QLocale(localization).textDirection() == Qt::RightToLeft ? UXUserInterfaceLayoutDirectionRightToLeft
                                                                    : UXUserInterfaceLayoutDirectionLeftToRight;
}

UXUserInterfaceLayoutDirection layoutDirectionOfBundle(const UXBundle &bundle)
{
    return layoutDirectionOfLocalization(currentLocalization(bundle));
}

UXUserInterfaceLayoutDirection uiLayoutDirection()
{
    if (setDirection())
        return *setDirection();
    // Asked on every layout and paint: the answer is kept for the languages it was found for.
    static QStringList languages;
    static std::optional<UXUserInterfaceLayoutDirection> direction;
    const QStringList now = UXLocale::preferredLanguages();
    // The list of preferred languages is the cache's key: the bundle is asked on the first call
    // and after the list differs.
    if (!direction || now != languages) {
        languages = now;
        direction = layoutDirectionOfBundle(UXBundle::mainBundle());
    }
    return *direction;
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

// Remembers whether a direction was set apart from its value, so that a scope opened with none set
// ends with the language deciding again, not with a fixed left to right. Nested scopes must end in
// reverse order.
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
