/*
 * Finds the links of a laid-out text and ties each to its hit area, underline and cursor.
 * enumerateIn() makes fresh holders on each call, and holderAtPoint() picks one of them or keeps
 * the current one. setUnderlined() edits the text shared with the view, which has to redraw
 * afterwards; the destructor pops the cursor but leaves the text as it is.
 */
#include "UX/toolkit/UXAttributedLabelURLHolder.h"

#include "UX/text/NSAttributedString+UX.h"
#include "UX/toolkit/UXWorkspace.h"

#include <QCursor>
#include <QGuiApplication>

namespace {

// A link attribute may hold a QUrl or a string; a value that converts to neither gives an empty
// URL.
QUrl urlOfValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::QUrl)
        return value.toUrl();
    return QUrl(value.toString());
}

} // namespace

std::shared_ptr<UXAttributedLabelURLHolder> UXAttributedLabelURLHolder::holderAtPoint(
    const std::shared_ptr<UXAttributedString> &text, const QRectF &frame, const QPointF &point,
    const std::shared_ptr<UXAttributedLabelURLHolder> &current)
{
    // Keeping the same object matters because callers compare pointers: a new holder for the same
    // link would count as a change and restyle the text on every pointer move.
    if (current && current->path().contains(point))
        return current;
    std::shared_ptr<UXAttributedLabelURLHolder> found;
    enumerateIn(text, frame, false, [&](const std::shared_ptr<UXAttributedLabelURLHolder> &holder, bool *stop) {
        if (holder->path().contains(point)) {
            found = holder;
            *stop = true;
        }
    });
    return found;
}

void UXAttributedLabelURLHolder::enumerateIn(const std::shared_ptr<UXAttributedString> &text, const QRectF &frame,
                                             bool flipped, const Block &block)
{
    if (!text || !block)
        return;
    UX::enumerateRectsForAttribute(
        *text, NSLinkAttributeName, frame, 0, UXRange{0, text->length()}, 0,
        [&](const QVariant &value, UXRange range, const QList<QRectF> &rects, bool *stop) {
            if (!value.isValid())
                return;
            QPainterPath path;
            // With the default odd-even rule, a point where two rectangles overlap would fall
            // outside the area.
            path.setFillRule(Qt::WindingFill);
            for (const QRectF &r : rects) {
                // The rectangles are relative to the frame. With the frame at y 10 and a rectangle
                // at y 20, 15 high, the area starts at 30, or at 46 when flipped.
                const double y = flipped ? r.y() + frame.y() + r.height() + 1 : r.y() + frame.y();
                path.addRect(QRectF(r.x() + frame.x(), y, r.width(), r.height()));
            }
            block(std::make_shared<UXAttributedLabelURLHolder>(text, urlOfValue(value), range, path), stop);
        });
}

UXAttributedLabelURLHolder::UXAttributedLabelURLHolder(std::shared_ptr<UXAttributedString> content, QUrl url,
                                                       UXRange range, QPainterPath path)
    : m_Content(std::move(content))
    , m_URL(std::move(url))
    , m_Range(range)
    , m_Path(std::move(path))
{
}

UXAttributedLabelURLHolder::~UXAttributedLabelURLHolder()
{
    if (m_Underlined)
        QGuiApplication::restoreOverrideCursor();
}

void UXAttributedLabelURLHolder::setUnderlined(bool underlined)
{
    // Override cursors form a stack, so each push needs exactly one pop; a repeated call must do
    // neither.
    if (underlined == m_Underlined)
        return;
    m_Underlined = underlined;
    if (m_Content) {
        // The ranges are gathered first, so that the attribute is not changed while it is being
        // enumerated.
        QList<UXRange> styled;
        m_Content->enumerateAttribute(NSUnderlineStyleAttributeName, m_Range, 0,
                                      [&](const QVariant &value, UXRange range, bool *) {
                                          if (value.isValid())
                                              styled.append(range);
                                      });
        // Writes 0 instead of removing the attribute: the run keeps a valid value and is found
        // again at the next hover.
        for (const UXRange &range : std::as_const(styled))
            m_Content->addAttribute(NSUnderlineStyleAttributeName, underlined ? 1 : 0, range);
    }
    if (underlined)
        QGuiApplication::setOverrideCursor(QCursor(Qt::PointingHandCursor));
    else
        QGuiApplication::restoreOverrideCursor();
}

bool UXAttributedLabelURLHolder::openURL() const
{
    return UXWorkspace::sharedWorkspace().openURL(m_URL);
}
