// Texts drawn cut by their rectangle without "…" are heard of by the
// installed recorder; texts that fit, or give way to "…", are not.
#include "TextTestSupport.h"

#include "UX/text/NSAttributedString+UX.h"
#include "UX/text/UXCutTextRecorder.h"
#include "UX/text/UXTextLayout.h"
#include "UX/toolkit/NSView+UXTextDrawing.h"
#include "platform/KRInstalled.h"

#include <QImage>
#include <QPainter>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Keeps each report in order, so a case can check both that there was exactly one and what it
// said.
struct CutTexts : UXCutTextRecorder
{
    void textWasCut(const UXCutText &cut) override { list.append(cut); }
    QList<UXCutText> list;
};

// The pixel size is fixed so that measuring and drawing use the same font; the widths the cases
// are built from would otherwise not match what is drawn.
QFont cutTestFont()
{
    QFont font = UX::defaultTextFont();
    font.setPixelSize(13);
    return font;
}

// The line break mode is what decides between a wrapped, clipped or shortened text, so the cases
// vary it and leave the font alone.
UXAttributedString cutTestText(const QString &text, UXLineBreakMode mode = UXLineBreakByWordWrapping)
{
    UXParagraphStyle style;
    style.lineBreakMode = mode;
    return UXAttributedString(text, {{NSFontAttributeName, cutTestFont()},
                                     {NSParagraphStyleAttributeName, QVariant::fromValue(style)}});
}

// Measured without limits, so nothing wraps. The cases take their rectangles from these sizes and
// not from fixed numbers, as text widths depend on the fonts installed.
qreal oneLineHeight()
{
    return UXTextLayout(cutTestText(QStringLiteral("Xg")), UXTextLayoutUnlimited).usedSize().height();
}

qreal oneLineWidth(const QString &text)
{
    return UXTextLayout(cutTestText(text), UXTextLayoutUnlimited).usedSize().width();
}

} // namespace

TEST(CutText, TheRecorderHearsOfTextsCutWithoutAnEllipsis)
{
    // Two words, so that at 0.7 of the full width the line breaks at the space and "Restore" is
    // left alone on the first line.
    const QString two = QStringLiteral("Restore defaults");
    const qreal line = oneLineHeight();
    const qreal width = oneLineWidth(two);
    struct Case
    {
        const char *what;
        std::function<void(QPainter &)> draw;
        // No value means that the recorder must hear nothing.
        std::optional<UXCutText::Kind> kind;
        QString shown;
    };
    // The functions hold references to the locals above and run inside this test only. The
    // positions assume the 200 by 100 image made below: 200 - width / 2 puts half the text past
    // the right edge, which is reported, while 100 - line / 2 puts half a line below the bottom,
    // which counts as scrolling and is not.
    const Case cases[] = {
        {"fits", [&](QPainter &p) { UX::drawInRect(cutTestText(two), &p, QRectF(10, 10, width + 2, line + 1)); },
         std::nullopt, {}},
        {"a second line without room",
         [&](QPainter &p) { UX::drawInRect(cutTestText(two), &p, QRectF(10, 10, width * 0.7, line + 1)); },
         UXCutText::LinesLeftOut, QStringLiteral("Restore")},
        {"blank lines without room lose nothing",
         [&](QPainter &p) { UX::drawInRect(cutTestText(QStringLiteral("Scan\n\n")), &p, QRectF(10, 10, 150, line + 1)); },
         std::nullopt, {}},
        {"\"…\" in place of the rest",
         [&](QPainter &p) {
             UX::drawInRect(cutTestText(two, UXLineBreakByTruncatingTail), &p, QRectF(10, 10, width * 0.5, line + 1));
         },
         std::nullopt, {}},
        {"clipped at the side",
         [&](QPainter &p) {
             // Nothing moves to another line here, so the text reported as shown is the whole
             // text, although its end is clipped.
             UX::drawInRect(cutTestText(two, UXLineBreakByClipping), &p, QRectF(10, 10, width * 0.5, line + 1));
         },
         UXCutText::TooWide, two},
        {"past the edge of the picture",
         [&](QPainter &p) { UX::drawInMeasuredRect(cutTestText(two), &p, QRectF(200 - width / 2, 10, width, line)); },
         UXCutText::OutsideView, two},
        {"centred in a rectangle too low",
         [&](QPainter &p) { UX::drawCenteredInRect(cutTestText(two), &p, QRectF(10, 10, width * 0.7, line + 1)); },
         UXCutText::LinesLeftOut, QStringLiteral("Restore")},
        {"upright in a y-up painter, inside",
         [&](QPainter &p) {
             // Turns the y axis up. The rectangle reaches from 80 - line to 81, which is 19 to 20
             // + line from the top of the image and so inside it.
             p.translate(0, 100);
             p.scale(1, -1);
             UX::drawInRect(cutTestText(two), &p, QRectF(10, 80 - line, width + 2, line + 1));
         },
         std::nullopt, {}},
        {"upright in a y-up painter, past the right side",
         [&](QPainter &p) {
             p.translate(0, 100);
             p.scale(1, -1);
             UX::drawInRect(cutTestText(two), &p, QRectF(200 - width / 2, 50, width + 2, line + 1));
         },
         UXCutText::OutsideView, two},
        {"scrolled partly out of view at the bottom",
         [&](QPainter &p) { UX::drawInRect(cutTestText(two), &p, QRectF(10, 100 - line / 2, width + 2, line + 1)); },
         std::nullopt, {}},
        {"a plain string too narrow",
         [&](QPainter &p) {
             UX::drawString(p, two, QRectF(10, 10, width * 0.5, line + 4), cutTestFont(), Qt::black);
         },
         UXCutText::TooWide, two},
        {"a plain string that fits",
         [&](QPainter &p) { UX::drawString(p, two, QRectF(10, 10, width + 4, line + 4), cutTestFont(), Qt::black); },
         std::nullopt, {}},
    };
    for (const Case &c : cases) {
        CutTexts cuts;
        QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        {
            // Installed for the drawing alone. The painter is declared after it and so ends first,
            // while the recorder is still in place.
            const KRInstalled<UXCutTextRecorder> installed(&cuts);
            QPainter painter(&image);
            c.draw(painter);
        }
        if (!c.kind) {
            // The message reads the first entry, which is there only if the check fails; the
            // streamed part is not evaluated otherwise.
            EXPECT_TRUE(cuts.list.isEmpty()) << c.what << ": " << cuts.list.constFirst().shown.toStdString();
            continue;
        }
        // Must stop the test on failure, since the checks after it read the first entry of the
        // list.
        ASSERT_EQ(cuts.list.size(), 1) << c.what;
        EXPECT_EQ(cuts.list.constFirst().kind, *c.kind) << c.what;
        // The full text is reported even when only "Restore" was shown.
        EXPECT_EQ(cuts.list.constFirst().text, two) << c.what;
        EXPECT_EQ(cuts.list.constFirst().shown, c.shown) << c.what;
    }
    // Leaving the scope must take the recorder out again, or it would point to a list that no
    // longer exists.
    EXPECT_EQ(UXCutTextRecorder::current(), nullptr);
}
