// UXAttributedLabelURLHolder: one link (NSLinkAttributeName) of an attributed
// text with the area its characters cover; attributed labels and the tile
// views' attributed-text cells find the link under the pointer through it.
//
//   UXAttributedLabelURLHolder::enumerateIn(text, titleRect, false, [&](const auto &holder, bool *stop) {
//       if (holder->path().contains(point)) { found = holder; *stop = true; }
//   });
//
// A holder shares its text with the view that shows it and underlines its
// link there while hovered: setUnderlined(true) also pushes the
// pointing-hand cursor (QGuiApplication's override-cursor stack) and
// setUnderlined(false) pops it. A holder that ends while underlined pops the
// cursor it pushed, so a view rebuilt under the pointer leaves none behind.
// Main thread.
#pragma once

#include "UX/text/UXAttributedString.h"

#include <QPainterPath>
#include <QRectF>
#include <QUrl>

#include <functional>
#include <memory>

class UXAttributedLabelURLHolder
{
public:
    using Block = std::function<void(const std::shared_ptr<UXAttributedLabelURLHolder> &holder, bool *stop)>;

    // One holder per link run of the text laid out in the frame (width
    // only; no padding), in text order. The hit area is the union of the
    // rectangles of the link's characters, in the frame's coordinates (y
    // down from its top); flipped puts each rectangle at y + h + 1 instead.
    static void enumerateIn(const std::shared_ptr<UXAttributedString> &text, const QRectF &frame, bool flipped,
                            const Block &block);
    // The holder whose area contains the point: the current one (the link
    // hovered now) when it still does, else the first such of the text laid
    // out in the frame (not flipped); null when none does.
    static std::shared_ptr<UXAttributedLabelURLHolder> holderAtPoint(
        const std::shared_ptr<UXAttributedString> &text, const QRectF &frame, const QPointF &point,
        const std::shared_ptr<UXAttributedLabelURLHolder> &current);

    UXAttributedLabelURLHolder(std::shared_ptr<UXAttributedString> content, QUrl url, UXRange range,
                               QPainterPath path);
    ~UXAttributedLabelURLHolder();
    UXAttributedLabelURLHolder(const UXAttributedLabelURLHolder &) = delete;
    UXAttributedLabelURLHolder &operator=(const UXAttributedLabelURLHolder &) = delete;

    const std::shared_ptr<UXAttributedString> &content() const { return m_Content; }
    QUrl url() const { return m_URL; }
    UXRange range() const { return m_Range; }
    const QPainterPath &path() const { return m_Path; }

    bool isUnderlined() const { return m_Underlined; }
    // On a change: single (or no) underline over the link's characters that
    // carry an underline style (links from link markup all do), and the
    // cursor pushed (or popped).
    void setUnderlined(bool underlined);

    // Opens the link (UXWorkspace::openURL); false when nothing opened.
    // Call it last: opening may rebuild the view that shows the link.
    bool openURL() const;

private:
    std::shared_ptr<UXAttributedString> m_Content;
    QUrl m_URL;
    UXRange m_Range;
    QPainterPath m_Path;
    bool m_Underlined = false;
};
