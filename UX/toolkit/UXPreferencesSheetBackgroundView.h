// UXPreferencesSheetBackgroundView: the background of the preferences'
// sheets (unlock, proxy settings): grey 246 with a hairline border.
// Main thread.
#pragma once

#include "UX/toolkit/UXView.h"

class UXPreferencesSheetBackgroundView : public UXView
{
public:
    using UXView::UXView;

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
};
