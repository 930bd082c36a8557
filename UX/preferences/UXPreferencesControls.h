// Small makers of the controls the preferences pages and sheets share, in
// their look: labels in the pages' title colour and check boxes with a
// 13-point title.
//
//   view.addSubview(UX::makePreferencesLabel(QRectF(20, 120, 200, 22), UX::localizedString("Check for updates:")));
//   m_UseProxy = UX::makePreferencesCheckBox(QRectF(20, 80, 300, 18), UX::localizedString("Use proxy server"));
//
// Frames are left to right; the page mirrors itself once. Main thread.
#pragma once

#include "UX/toolkit/NSView+UXUILayoutDirection.h"

#include <QRectF>
#include <QString>

class UXCheckBox;
class UXLabel;

namespace UX {

// A one-line label, 13 points, velkaPreferencesControlTitleColor.
UXLabel *makePreferencesLabel(const QRectF &frame, const QString &title,
                              UXTextAlignment alignment = UXTextAlignmentLeft);
// A check box with its title.
UXCheckBox *makePreferencesCheckBox(const QRectF &frame, const QString &title);

} // namespace UX
