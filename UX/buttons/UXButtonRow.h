// Buttons sized to their titles, so that a translation longer than the
// English text is shown whole: a row of buttons that ends at an edge (the
// confirming button last, as sheets place them).
//
//   UX::placeButtonsEndingAt({cancel, unlock}, 420, 96, 12);   // unlock ends at 420
//   UX::widenToFitTitle(*exportButton);                         // grows to the right
//
// Laid out left to right like the rest of a sheet; mirror afterwards
// (invertLayoutIfDirectionIsRightToLeft). Main thread.
#pragma once

#include <QList>

class UXButton;

namespace UX {

// The width the button needs for its whole title on one line (the layout
// manager's bounding size), at least `minimum`.
double widthToFitTitle(const UXButton &button, double minimum);

// Widens the button to its whole title when it is narrower; x, y and
// height stay. Returns its new right edge.
double widenToFitTitle(UXButton &button);

// Sizes each button to its title (at least minimumWidth) and places them
// `gap` apart in the given order, the last one ending at `right`; y and
// height stay. Returns the row's left edge.
double placeButtonsEndingAt(const QList<UXButton *> &buttons, double right, double minimumWidth, double gap);

} // namespace UX
