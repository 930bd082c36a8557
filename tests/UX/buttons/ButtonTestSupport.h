// Helpers of the button tests: a shown window, readable rectangles, and the
// modal-session notifications posted by hand.
#pragma once

#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXModalSession.h"
#include "UX/toolkit/UXView.h"
#include "platform/KRNotificationCenter.h"
#include "tests/support/QtPrinting.h"

#include <QRectF>
#include <QTest>
#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QRectF &r, std::ostream *os)
{
    *os << "(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}

namespace UXButtonTest {

inline ::testing::AssertionResult rectNear(const QRectF &actual, const QRectF &expected, double tolerance = 1e-9)
{
    if (std::abs(actual.x() - expected.x()) <= tolerance && std::abs(actual.y() - expected.y()) <= tolerance &&
        std::abs(actual.width() - expected.width()) <= tolerance &&
        std::abs(actual.height() - expected.height()) <= tolerance)
        return ::testing::AssertionSuccess();
    std::ostringstream text;
    PrintTo(actual, &text);
    text << " is not ";
    PrintTo(expected, &text);
    return ::testing::AssertionFailure() << text.str();
}

// A shown (offscreen) borderless window with an unflipped content view.
struct ShownWindow
{
    explicit ShownWindow(QSizeF size = QSizeF(300, 120))
    {
        window.setFrame(QRectF(QPointF(100, 100), size));
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    UXView &content() { return *window.contentView(); }
    UXBaseWindow window{QRectF(0, 0, 300, 120), UXWindowStyleMaskBorderless};
};

// The notifications a modal run posts, without a panel.
inline void postWillRun(QObject *panel = nullptr)
{
    KRNotificationCenter::defaultCenter()->post(UXModalSessionWillRunNotification, panel);
}
inline void postDidStop(QObject *panel = nullptr)
{
    KRNotificationCenter::defaultCenter()->post(UXModalSessionDidStopNotification, panel);
}

// A point of a view (its own coordinates) in its widget's Qt coordinates.
inline QPoint widgetPoint(const UXView &view, const QPointF &point)
{
    return view.convertPointToWidget(point).toPoint();
}

} // namespace UXButtonTest
