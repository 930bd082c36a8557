// The interface's layout direction: left to right or right to left.
//
//   if (UX::uiLayoutDirectionRightToLeft()) ...
//   UXLayoutDirectionScope rtl(UXUserInterfaceLayoutDirectionRightToLeft); // tests, gallery
//
// Read afresh on every question; never store it in a view. Views lay out
// and paint left to right and mirror through NSView+UXUILayoutDirection.h;
// Qt's own layout direction stays left to right for the whole process
// (UX::setUpInterface sets it), so Qt never mirrors a second time.
//
// The direction is the one set with setUILayoutDirection(); until one is set
// it follows the language the interface is shown in (the main bundle's
// current localisation, UXLocale's preferred languages), never the formats'
// locale: English on a Hebrew desktop reads left to right. Main thread.
#pragma once

#include <QString>

class UXBundle;

enum UXUserInterfaceLayoutDirection : int {
    UXUserInterfaceLayoutDirectionLeftToRight = 0,
    UXUserInterfaceLayoutDirectionRightToLeft = 1,
};

namespace UX {

UXUserInterfaceLayoutDirection uiLayoutDirection();
bool uiLayoutDirectionLeftToRight();
bool uiLayoutDirectionRightToLeft();

// The reading direction of a localisation's language ("he", "ar-EG": right to left).
UXUserInterfaceLayoutDirection layoutDirectionOfLocalization(const QString &localization);
// The direction of the bundle's current localisation.
UXUserInterfaceLayoutDirection layoutDirectionOfBundle(const UXBundle &bundle);

void setUILayoutDirection(UXUserInterfaceLayoutDirection direction);
// Forgets a set direction: the interface's language decides again.
void resetUILayoutDirection();

} // namespace UX

// Sets the direction for its lifetime and restores the previous setting.
class UXLayoutDirectionScope
{
public:
    explicit UXLayoutDirectionScope(UXUserInterfaceLayoutDirection direction);
    ~UXLayoutDirectionScope();
    UXLayoutDirectionScope(const UXLayoutDirectionScope &) = delete;
    UXLayoutDirectionScope &operator=(const UXLayoutDirectionScope &) = delete;

private:
    bool m_HadDirection;
    UXUserInterfaceLayoutDirection m_Previous;
};
