// UXPopoverLayout: the popover's sizes in one place. The popover is a
// caption row (green, above the line 417 points up), the page area and a
// footer row; the main page puts its switcher above its own pages;
// dashboard sub-pages have a header with the Back button.
//
//   +--------------------------- 340 ---------------------------+
//   | [My Velka]            Velka                  [Prefs…]     |  caption 43
//   |-----------------------------------------------------------|  417
//   |              pages (pageSize(): 340 × 367)                |
//   |-----------------------------------------------------------|  50
//   | (!) Threats                                            0  |  footer 50
//   +-----------------------------------------------------------+
//
// Pages lay themselves out in their bounds (pageSize()); nothing here is
// read from the screen. Points, y up.
#pragma once

#include <QRectF>
#include <QSizeF>

namespace UXPopoverLayout {

constexpr double kWidth = 340;
constexpr double kHeight = 460;
constexpr double kFooterHeight = 50;
constexpr double kCaptionHeight = 43; // kHeight − 417
constexpr double kCaptionButtonSide = 30;
constexpr double kCaptionButtonInset = 8;
constexpr double kSwitcherHeight = 44;         // the main page's switcher
constexpr double kPageHeaderHeight = 46;       // a dashboard sub-page's Back row
constexpr double kPageMargin = 15;

inline QSizeF popoverSize() { return QSizeF(kWidth, kHeight); }
inline QRectF captionFrame() { return QRectF(0, kHeight - kCaptionHeight, kWidth, kCaptionHeight); }
inline QRectF footerFrame() { return QRectF(0, 0, kWidth, kFooterHeight); }
inline QRectF contentFrame()
{
    return QRectF(0, kFooterHeight, kWidth, kHeight - kCaptionHeight - kFooterHeight);
}
// The size of every page in the popover's container.
inline QSizeF pageSize() { return contentFrame().size(); }
// In the caption's bounds (left to right; the root view is mirrored).
inline QRectF leftCaptionButtonFrame()
{
    return QRectF(kCaptionButtonInset, (kCaptionHeight - kCaptionButtonSide) / 2, kCaptionButtonSide,
                  kCaptionButtonSide);
}
inline QRectF rightCaptionButtonFrame()
{
    return QRectF(kWidth - kCaptionButtonInset - kCaptionButtonSide, (kCaptionHeight - kCaptionButtonSide) / 2,
                  kCaptionButtonSide, kCaptionButtonSide);
}
// A dashboard sub-page: the header at the top and the room below it.
inline QRectF pageHeaderFrame()
{
    return QRectF(0, pageSize().height() - kPageHeaderHeight, kWidth, kPageHeaderHeight);
}
inline QRectF pageBodyFrame() { return QRectF(0, 0, kWidth, pageSize().height() - kPageHeaderHeight); }

} // namespace UXPopoverLayout
