/*
 * Checks the measuring, line breaking, truncation and drawing of attributed text. Expected sizes
 * are computed from Qt's metrics for the same font by small helpers, and the results of
 * UXTextLayout and the UX functions are compared with them. The tests go from rounding rules and
 * plain sizes to the lines of a layout, then to rectangles of characters and links. The last ones
 * paint into small images and look at pixels, in views whose y axis points down or up.
 */
#include "TextTestSupport.h"

#include "UX/text/NSAttributedString+UX.h"
#include "UX/text/NSString+UX.h"
#include "UX/text/UXTextLayout.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QRegularExpression>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <optional>
#include <gtest/gtest.h>

namespace {

// Measured with Qt's own metrics of the same font, so the tests hold for any
// interface font.
QFont testFont()
{
    // The size is fixed so that widths and heights do not depend on the default size; tests that
    // need another one change their own copy.
    QFont font = UX::defaultTextFont();
    font.setPixelSize(13);
    return font;
}

qreal advance(const QString &text, const QFont &font = testFont())
{
    // Lays the text out as a single line of unlimited width, so the result comes from shaped text,
    // as in a real layout. The line has to be created between beginLayout and endLayout.
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(UXTextLayoutUnlimited);
    layout.endLayout();
    return line.naturalTextWidth();
}

qreal lineHeight(const QFont &font = testFont())
{
    const QFontMetricsF metrics(font);
    // Leading is part of the height, so that n lines measure n times this value.
    return metrics.ascent() + metrics.descent() + metrics.leading();
}

// Five words of which no two fit on one line of the returned width (padding included).
const QString kFiveWords = QStringLiteral("alpha bravo charlie delta echo");
qreal oneWordPerLineWidth()
{
    // Wrapping can put only neighbouring words on one line, so it is enough to compare the widest
    // word with the narrowest pair of neighbours.
    qreal widest = 0;
    qreal narrowestPair = UXTextLayoutUnlimited;
    const QStringList words = kFiveWords.split(QLatin1Char(' '));
    for (qsizetype i = 0; i < words.size(); ++i) {
        widest = std::max(widest, advance(words.at(i)));
        if (i + 1 < words.size())
            narrowestPair = std::min(narrowestPair, advance(words.at(i) + QLatin1Char(' ') + words.at(i + 1)));
    }
    // Guards the premise of the tests that use this width: if a pair fitted, their expected lines
    // would be wrong. It is an EXPECT because a fatal ASSERT cannot be used in a function that
    // returns a value.
    EXPECT_LT(widest + 1, narrowestPair);
    // Adds the padding for both sides, since the layout takes it off the width before it places
    // words.
    return widest + 1 + 2 * UXDefaultLineFragmentPadding;
}

TEST(UXTextMeasuring, SizesRoundUpWithOneMorePointOfHeight)
{
    // The height is rounded up and then raised by 1, even if it was whole: 14.5 becomes 15, then
    // 16, and 16 becomes 17. The width is just rounded up, so 10.2 gives 11 and 11 stays 11.
    const std::pair<QSizeF, QSizeF> sizes[] = {
        {{10.2, 14.5}, {11, 16}}, {{11, 16}, {11, 17}}, {{0, 0}, {0, 1}}, {{0.01, 16.99}, {1, 18}}};
    for (const auto &[measured, expected] : sizes)
        EXPECT_EQ(UX::textSizeRoundedUp(measured), expected) << measured.width() << "x" << measured.height();
    // A single extent follows the rule for heights: 16.2 becomes 17, then 18.
    const std::pair<qreal, qreal> extents[] = {{17, 18}, {16.2, 18}, {0, 1}};
    for (const auto &[measured, expected] : extents)
        EXPECT_EQ(UX::textExtentRoundedUp(measured), expected) << measured;
}

TEST(UXTextMeasuring, HeightAndWidthForAFont)
{
    const QFont font = testFont();
    EXPECT_EQ(UX::heightForFont(QStringLiteral("Scan"), font, 1000), std::ceil(lineHeight()) + 1);
    // The width gets the extra point here as well, unlike the width from sizeConstrainedToWidth,
    // which is only rounded up.
    EXPECT_EQ(UX::widthForFont(QStringLiteral("Scan"), font, 1000), std::ceil(advance(QStringLiteral("Scan"))) + 1);
    // Two lines in a narrow width; the width of the widest paragraph.
    const qreal narrow = std::max(advance(QStringLiteral("alpha")), advance(QStringLiteral("bravo"))) + 1;
    // The sum of the lines is rounded, not each line: with a line height of 15.4, two lines give
    // 30.8, then 31, then 32, where rounding each line first would give 33.
    EXPECT_EQ(UX::heightForFont(QStringLiteral("alpha bravo"), font, narrow), std::ceil(2 * lineHeight()) + 1);
    EXPECT_EQ(UX::widthForFont(QStringLiteral("ab\nalpha bravo"), font, 1000),
              std::ceil(advance(QStringLiteral("alpha bravo"))) + 1);
    // A bigger font is higher.
    QFont big = font;
    big.setPixelSize(26);
    EXPECT_GT(UX::heightForFont(QStringLiteral("Scan"), big, 1000), UX::heightForFont(QStringLiteral("Scan"), font, 1000));
}

TEST(UXTextMeasuring, SizeConstrainedToWidthAndHeight)
{
    const UXAttributedString text(QStringLiteral("alpha bravo"), {{NSFontAttributeName, testFont()}});
    // Just wide enough for the wider of the two words, which forces a break between them.
    const qreal narrow = std::max(advance(QStringLiteral("alpha")), advance(QStringLiteral("bravo"))) + 1;
    EXPECT_EQ(UX::sizeConstrainedToWidth(text, 1000),
              QSizeF(std::ceil(advance(QStringLiteral("alpha bravo"))), std::ceil(lineHeight()) + 1));
    EXPECT_EQ(UX::sizeConstrainedToWidth(text, narrow).height(), std::ceil(2 * lineHeight()) + 1);
    // Lines that do not fit in the height are left out.
    EXPECT_EQ(UX::sizeConstrainedToWidth(text, narrow, 1.5 * lineHeight()).height(), std::ceil(lineHeight()) + 1);
    // Empty text has no line, so the height is nothing but the added point.
    EXPECT_EQ(UX::sizeConstrainedToWidth(UXAttributedString(), 100), QSizeF(0, 1));
}

TEST(UXTextMeasuring, LinesByWidthAndTruncation)
{
    const UXTextAttributes attributes{{NSFontAttributeName, testFont()}};
    const qreal width = oneWordPerLineWidth();
    // The spaces at which the text was broken belong to no component.
    EXPECT_EQ(UX::componentsSeparatedByWidth(kFiveWords, width, attributes),
              QStringList({"alpha", "bravo", "charlie", "delta", "echo"}));

    // A limit of 0 means no limit, and the ellipsis appears only if lines are left out: five words
    // with a limit of 5 stay whole. Spaces at both ends of a line go, "\r\n" is one break, and a
    // blank line in the middle counts as a line, so when it is the last one allowed it becomes a
    // lone ellipsis. A break at the very end adds no line.
    struct Case
    {
        QString text;
        qreal width;
        int maxLines;
        QString expected;
    } cases[] = {
        {kFiveWords, width, 2, QStringLiteral("alpha\nbravo\u2026")},
        {kFiveWords, width, 1, QStringLiteral("alpha\u2026")},
        {kFiveWords, width, 5, QStringLiteral("alpha\nbravo\ncharlie\ndelta\necho")},
        {kFiveWords, width, 7, QStringLiteral("alpha\nbravo\ncharlie\ndelta\necho")},
        {kFiveWords, width, 0, QStringLiteral("alpha\nbravo\ncharlie\ndelta\necho")},
        {kFiveWords, 1000, 1, kFiveWords},
        {QStringLiteral("  one  \n\n two\r\nthree"), 1000, 0, QStringLiteral("one\n\ntwo\nthree")},
        {QStringLiteral("one\n\ntwo"), 1000, 2, QStringLiteral("one\n\u2026")},
        {QStringLiteral("trailing\n"), 1000, 0, QStringLiteral("trailing")},
        {QString(), width, 2, QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UX::truncateStringByWidth(c.text, c.width, c.maxLines, attributes), c.expected)
            << c.text.toStdString() << " / " << c.maxLines;
    // Empty text gives an empty list, not a list with one empty line.
    EXPECT_TRUE(UX::componentsSeparatedByWidth(QString(), width, attributes).isEmpty());
}

TEST(UXTextLayout, LinesRecordTheirCharactersAndPlaces)
{
    const UXAttributedString text(QStringLiteral("ab\r\ncd\n"), {{NSFontAttributeName, testFont()}});
    const UXTextLayout layout(text, 200, UXTextLayoutUnlimited, 2);
    ASSERT_EQ(layout.lines().size(), 2);
    // A line's range includes its break: "ab\r\n" is 4 characters, so the next line starts at 4
    // and "cd\n" has 3. The final break does not open a third line.
    EXPECT_EQ(layout.lines().at(0).range, (UXRange{0, 4}));
    EXPECT_EQ(layout.lines().at(1).range, (UXRange{4, 3}));
    EXPECT_EQ(layout.lines().at(1).rect.y(), layout.lines().at(0).rect.height());
    // The line's rect spans the whole container, while usedRect starts after the padding of 2.
    EXPECT_EQ(layout.lines().at(0).rect.width(), 200);
    EXPECT_NEAR(layout.lines().at(0).usedRect.x(), 2, 1e-6);
    EXPECT_NEAR(layout.usedSize().height(), 2 * lineHeight(), 1e-6);
}

TEST(UXTextLayout, ParagraphSpacingSeparatesParagraphsOnly)
{
    UXParagraphStyle spaced;
    spaced.paragraphSpacing = 6;
    const UXTextAttributes attributes{{NSFontAttributeName, testFont()},
                                      {NSParagraphStyleAttributeName, QVariant::fromValue(spaced)}};
    // Heights are given in lines and gaps so that they hold for any font: three paragraphs come to
    // 3 line heights plus 2 gaps of 6, that is 12 points more than the text alone.
    const struct
    {
        const char *text;
        qreal height;      // in lines
        qreal gaps;        // paragraph spacings inside the text
        qreal limit;       // the height it is laid out in (0: unlimited)
    } cases[] = {
        {"one", 1, 0, 0},                 // none after the last paragraph
        {"one\ntwo", 2, 1, 0},
        {"one\ntwo\nthree", 3, 2, 0},
        {"one\ntwo", 1, 0, 1.5},          // the second does not fit: no space for it either
    };
    for (const auto &c : cases) {
        const qreal limit = c.limit > 0 ? c.limit * lineHeight() : UXTextLayoutUnlimited;
        const UXTextLayout layout(UXAttributedString(QString::fromUtf8(c.text), attributes), 300, limit);
        EXPECT_NEAR(layout.usedSize().height(), c.height * lineHeight() + c.gaps * 6, 1e-6) << c.text;
        // The limited case keeps one line, so there is no second one whose position could be
        // checked.
        if (layout.lines().size() > 1) {
            EXPECT_NEAR(layout.lines().at(1).rect.y(), lineHeight() + 6, 1e-6) << c.text;
        }
    }
    // Without spacing the paragraphs touch.
    const UXTextLayout plain(UXAttributedString(QStringLiteral("one\ntwo"), {{NSFontAttributeName, testFont()}}), 300,
                             UXTextLayoutUnlimited);
    EXPECT_NEAR(plain.usedSize().height(), 2 * lineHeight(), 1e-6);
}

TEST(UXTextLayout, AttachmentsTakeTheirImageWidthAndRaiseTheLine)
{
    QImage image(30, 40, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const UXTextAttributes font{{NSFontAttributeName, testFont()}};
    UXAttributedString text(QStringLiteral("ab"), font);
    // The offset of -3 lowers the image below the baseline: of its 40 points 37 rise above it and
    // 3 hang below.
    text.appendAttributedString(UXAttributedString::attributedStringWithImage(image, font, QPointF(0, -3)));
    text.appendString(QStringLiteral("cd"), font);

    const UXTextLayout layout(text, 1000);
    ASSERT_EQ(layout.lines().size(), 1);
    const QFontMetricsF metrics(testFont());
    // The image sets the height above the baseline at 37. Below it, the deeper of the font's
    // descent and the image's 3 points counts, and the leading is added once.
    EXPECT_NEAR(layout.usedSize().height(), 37 + std::max<qreal>(metrics.descent(), 3) + metrics.leading(), 0.5);
    // The image takes one character of the text, at index 2 after "ab".
    const QList<QRectF> image_rects = layout.rectsForCharacterRange({2, 1});
    ASSERT_EQ(image_rects.size(), 1);
    EXPECT_NEAR(image_rects.at(0).x(), advance(QStringLiteral("ab")), 0.5);
    EXPECT_NEAR(image_rects.at(0).width(), 30, 0.5);
    EXPECT_NEAR(layout.usedSize().width(), advance(QStringLiteral("ab")) + 30 + advance(QStringLiteral("cd")), 1);
}

// Text is drawn laid out again in the size it measured (drawInMeasuredRect,
// a label's text): at any width, the used width holds each line as it was
// laid out, a glyph that reaches past its advance at a line's end included
// ("estiver" ends in one in the interface font), so that no word moves to
// a line the height has no room for.
TEST(UXTextLayout, LaidOutAgainInItsUsedWidthTheTextBreaksWhereItBroke)
{
    const QString texts[] = {
        QStringLiteral("O instalador do Velka não foi executado porque outros usuários além do administrador podem "
                       "alterá-lo. O Velka se conectará ao serviço assim que ele estiver em execução."),
        QStringLiteral("Velka's installer was not run because it does not belong to the administrator (root). Velka "
                       "connects to the service as soon as it runs."),
    };
    // Glyph widths change with the size, so several sizes bring different words to the ends of
    // lines.
    for (const int size : {12, 13, 14}) {
    QFont font = testFont();
    font.setPixelSize(size);
    for (const QString &string : texts) {
        SCOPED_TRACE(size);
        const UXAttributedString text(string, {{NSFontAttributeName, font}});
        QStringList moved;
        // Steps of half a point move the breaks through many positions. The loop ends after three
        // differences, which are enough for the message.
        for (qreal width = 120; width <= 320 && moved.size() < 3; width += 0.5) {
            const UXTextLayout measured(text, width);
            // The second layout gets the used width of the first plus 1/64, the smallest step of
            // Qt's fixed-point text units, so that rounding alone cannot push a word down.
            const UXTextLayout again(text, measured.usedSize().width() + 1.0 / 64);
            QList<UXRange> before;
            QList<UXRange> after;
            for (const UXTextLayout::Line &line : measured.lines())
                before.append(line.range);
            for (const UXTextLayout::Line &line : again.lines())
                after.append(line.range);
            // Ranges are compared and not just line counts, because a word can move to the next
            // line while the number of lines stays the same.
            if (before != after)
                moved << QStringLiteral("at %1: %2 lines, then %3").arg(width).arg(before.size()).arg(after.size());
        }
        EXPECT_TRUE(moved.isEmpty()) << string.toStdString() << "\n" << moved.join(QLatin1Char('\n')).toStdString();
    }
    }
}

// The zero-width marks of a path held together (U+2060 between its
// characters, U+200B before each inner "/") and of an isolated name
// (U+2068 ... U+2069) come from a fallback font when the text's font lacks
// them. However tall that font's line, the line is as high and as wide as
// the same text without the marks.
TEST(UXTextLayout, InvisibleMarksFromATallerFallbackFontDoNotRaiseTheLine)
{
    // Qt's own line of the text in the font: its height.
    const auto qtLineHeight = [](const QString &text, const QFont &font) {
        // Gives the height as Qt itself sees it, fallback fonts included. It serves to find a font
        // that causes the problem, not as the expected height.
        QTextLayout layout(text, font);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(UXTextLayoutUnlimited);
        layout.endLayout();
        return line.height();
    };
    const QString path = QStringLiteral("/opt/velka/velka-install-agent");
    QString joined;
    // The first character gets no mark before it, so the leading "/" stays bare. Further on, "t/v"
    // becomes "t", U+200B, "/", U+2060, "v".
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (i > 0)
            joined += path.at(i) == u'/' ? QChar(0x200B) : QChar(0x2060);
        joined += path.at(i);
    }
    const struct
    {
        const char *what;
        QString plain;
        QString marked;
    } cases[] = {
        {"a path held together", QStringLiteral("at ") + path, QStringLiteral("at ") + joined},
        {"an isolated name", QStringLiteral("Scan report.pdf"),
         QStringLiteral("Scan ") + QChar(0x2068) + QStringLiteral("report.pdf") + QChar(0x2069)},
    };
    int shown = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fallback font after the text's own that raises Qt's line of
        // the marked text: the marks come from it.
        std::optional<QFont> font;
        // Which fonts are installed differs between machines, so a suitable one is searched for.
        // The text's own family stays first in the list, which leaves the other family to supply
        // just what is lacking.
        for (const QString &family : QFontDatabase::families()) {
            QFont candidate = testFont();
            candidate.setFamilies({testFont().family(), family});
            // The margin of 1 asks for a clear difference, so that the comparison below would fail
            // if the marks did raise the line.
            if (qtLineHeight(c.marked, candidate) > qtLineHeight(c.plain, candidate) + 1) {
                font = candidate;
                break;
            }
        }
        if (!font)
            continue;
        ++shown;
        const UXTextAttributes attributes{{NSFontAttributeName, *font}};
        const UXTextLayout plain(UXAttributedString(c.plain, attributes), 1000);
        const UXTextLayout marked(UXAttributedString(c.marked, attributes), 1000);
        ASSERT_EQ(marked.lines().size(), 1);
        EXPECT_NEAR(marked.usedSize().height(), plain.usedSize().height(), 0.01);
        EXPECT_NEAR(marked.usedSize().width(), plain.usedSize().width(), 0.5);
    }
    // If no case found a font, nothing was compared, so the test reports itself as skipped and not
    // as passed.
    if (shown == 0)
        GTEST_SKIP() << "no installed font raises a line of the marks (the interface font may have them)";
}

TEST(UXTextLayout, TruncatingParagraphsGiveWayToAnEllipsis)
{
    const QString text = QStringLiteral("certificate-of-the-company.pem");
    const qreal full = advance(text);
    struct Case
    {
        const char *name;
        UXLineBreakMode mode;
        qreal width;
        const char *expected; // "*" where any number of characters may go
    };
    // The widths are shares of the measured full width, so the cases hold for any font. At a width
    // of 1 not even the ellipsis fits, and it is shown all the same.
    const Case cases[] = {
        {"fits", UXLineBreakByTruncatingTail, full + 1, "certificate-of-the-company.pem"},
        {"tail", UXLineBreakByTruncatingTail, full / 2, "certificate*\u2026"},
        {"head", UXLineBreakByTruncatingHead, full / 2, "\u2026*.pem"},
        {"middle", UXLineBreakByTruncatingMiddle, full * 0.6, "certi*\u2026*.pem"},
        {"nothing fits", UXLineBreakByTruncatingTail, 1, "\u2026"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UXParagraphStyle style;
        style.lineBreakMode = c.mode;
        const UXAttributedString attributed(text, {{NSFontAttributeName, testFont()},
                                                   {NSParagraphStyleAttributeName, QVariant::fromValue(style)}});
        const UXTextLayout layout(attributed, c.width);
        ASSERT_EQ(layout.lines().size(), 1);
        EXPECT_EQ(layout.lines().at(0).range, (UXRange{0, text.size()})); // every character is on the line
        const QString shown = layout.displayedString();
        // The expected text is escaped so that "." and "-" match themselves; the star, by then
        // "\*", is turned into ".*". The anchored pattern has to match the whole displayed string.
        const QRegularExpression pattern(QRegularExpression::anchoredPattern(
            QRegularExpression::escape(QString::fromUtf8(c.expected))
                .replace(QStringLiteral("\\*"), QStringLiteral(".*"))));
        EXPECT_TRUE(pattern.match(shown).hasMatch()) << shown.toStdString();
        // The lone ellipsis is wider than its limit of 1, so the width is not checked in that
        // case.
        if (QString::fromUtf8(c.expected) != QStringLiteral("\u2026")) {
            EXPECT_LE(layout.usedSize().width(), c.width + 1e-6);
        }
        // Left-out characters take no width, where the ellipsis starts.
        if (shown != text) {
            // Index 15 is the "t" of "the", which is left out in each truncated case, whether the
            // tail, the head or the middle goes.
            const QList<QRectF> hidden = layout.rectsForCharacterRange({text.size() / 2, 1});
            ASSERT_EQ(hidden.size(), 1);
            EXPECT_EQ(hidden.at(0).width(), 0);
        }
    }
    // Wrapping modes never truncate.
    const UXTextLayout wrapped(UXAttributedString(text, {{NSFontAttributeName, testFont()}}), full / 2);
    // The displayed string puts a break between lines; with these removed, the whole text must be
    // there and no ellipsis.
    EXPECT_EQ(wrapped.displayedString().remove(QLatin1Char('\n')), text);
}

TEST(UXTextLayout, RectsOfAttributeRunsAreTheLinkHitAreas)
{
    const UXAttributedString text = [] {
        UXAttributedString marked = UX::UXAttributedStringWithPreprocessedURLs(
            QStringLiteral("Go to {$LINK URL='velka://threats'$}the threats{$LINK END$} now"));
        // The font is added after the markup has been turned into a link, because the range has to
        // cover the shorter text that remains.
        marked.addAttribute(NSFontAttributeName, testFont(), {0, marked.length()});
        return marked;
    }();
    struct Seen
    {
        QVariant value;
        UXRange range;
        QList<QRectF> rects;
    };
    QList<Seen> seen;
    // Keeps each call for the checks below. The stop flag is not touched, so the enumeration runs
    // to its end.
    const auto collect = [&](const QVariant &value, UXRange range, const QList<QRectF> &rects, bool *) {
        seen.append({value, range, rects});
    };
    UX::enumerateRectsForAttribute(text, UXLinkAttributeName, QRectF(50, 50, 1000, 20), 2, {0, text.length()}, 0,
                                   collect);
    // The text splits into "Go to ", "the threats" and " now". Runs without the attribute are
    // reported as well, with an invalid value, so a caller has to test the value before it takes a
    // run for a link.
    ASSERT_EQ(seen.size(), 3);
    EXPECT_FALSE(seen.at(0).value.isValid());
    EXPECT_EQ(seen.at(1).value, QVariant(QUrl(QStringLiteral("velka://threats"))));
    // "Go to " is 6 characters long and the link text 11.
    EXPECT_EQ(seen.at(1).range, (UXRange{6, 11}));
    ASSERT_EQ(seen.at(1).rects.size(), 1);
    const QRectF link = seen.at(1).rects.at(0);
    EXPECT_NEAR(link.x(), 2 + advance(QStringLiteral("Go to ")), 0.5);
    EXPECT_NEAR(link.width(), advance(QStringLiteral("the threats")), 0.5);
    // The container starts at y 50, but the rectangle starts at 0: positions are relative to the
    // container, and a caller has to add its origin.
    EXPECT_EQ(link.y(), 0);
    EXPECT_NEAR(link.height(), lineHeight(), 1e-6);

    // A link broken over two lines has a rectangle on each.
    seen.clear();
    // Room for "Go to the" and the padding of 2 on each side, but not for "threats", so the break
    // falls inside the link.
    const qreal narrow = 2 * 2 + advance(QStringLiteral("Go to the")) + 1;
    UX::enumerateRectsForAttribute(text, UXLinkAttributeName, QRectF(0, 0, narrow, 20), 2, {0, text.length()},
                                   UXAttributeEnumerationReverse, collect);
    ASSERT_EQ(seen.size(), 3);
    // The link is the middle one of three runs, so it is at index 1 in reverse order too. Both
    // rectangles are reported for a container that is just 20 high.
    EXPECT_EQ(seen.at(1).rects.size(), 2);
    EXPECT_GT(seen.at(1).rects.at(1).y(), seen.at(1).rects.at(0).y());

    int calls = 0;
    UX::enumerateRectsForAttribute(text, UXLinkAttributeName, QRectF(0, 0, 1000, 20), 2, {0, text.length()}, 0,
                                   [&](const QVariant &, UXRange, const QList<QRectF> &, bool *stop) {
                                       ++calls;
                                       *stop = true;
                                   });
    // Setting the flag in the first call ends the enumeration, although there are three runs.
    EXPECT_EQ(calls, 1);
}

// A square image: red above, blue below, to see which way up it is drawn.
QImage twoColourSquare(int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QPainter painter(&image);
    // The blue part takes what is left after the halving, so an odd side leaves no red row at the
    // bottom: for 5 it starts at row 2 and is 3 high.
    painter.fillRect(0, side / 2, side, side - side / 2, Qt::blue);
    return image;
}

QImage canvas()
{
    QImage image(100, 50, QImage::Format_ARGB32);
    image.fill(Qt::white);
    return image;
}

TEST(UXTextDrawing, CentredDrawingIsOnePointUpInAYUpView)
{
    const UXAttributedString square = UXAttributedString::attributedStringWithImage(twoColourSquare(10));
    const QRectF viewRect(0, 0, 100, 50);

    // A flipped view: y grows downwards, the offset moves the text down.
    QImage flipped = canvas();
    {
        // The painter ends with its block, before the pixels of the image are read.
        QPainter painter(&flipped);
        UX::drawCenteredInRect(square, &painter, viewRect);
    }
    // An unflipped view: y grows upwards, the offset moves the text up.
    QImage unflipped = canvas();
    {
        QPainter painter(&unflipped);
        // Maps y to 50 - y, so 0 is at the bottom edge and y grows upwards, as in an unflipped
        // view.
        painter.translate(0, 50);
        painter.scale(1, -1);
        UX::drawCenteredInRect(square, &painter, viewRect);
    }
    // The square sits in x 45..55; its top is one point below the middle
    // (flipped) or above it (unflipped); red stays on top in both.
    const auto topOfRed = [](const QImage &image) {
        // Column 50 runs through the middle of the square; -1 means that no red was found there.
        for (int y = 0; y < image.height(); ++y)
            if (image.pixelColor(50, y) == QColor(Qt::red))
                return y;
        return -1;
    };
    const int flippedTop = topOfRed(flipped);
    const int unflippedTop = topOfRed(unflipped);
    ASSERT_GE(flippedTop, 0);
    ASSERT_GE(unflippedTop, 0);
    // Centring 10 in 50 puts the top at 20, and the one-point offset moves it to 21 or 19. Each
    // position may be off by one pixel, but the difference between the two has to be exactly 2.
    EXPECT_NEAR(flippedTop, 21, 1);
    EXPECT_NEAR(unflippedTop, 19, 1);
    EXPECT_EQ(flippedTop - unflippedTop, 2);
    // The square has five red rows and five blue ones, so the row 7 below its top is blue if the
    // image is upright.
    EXPECT_EQ(flipped.pixelColor(50, flippedTop + 7), QColor(Qt::blue));
    EXPECT_EQ(unflipped.pixelColor(50, unflippedTop + 7), QColor(Qt::blue));
    // Column 44 lies just outside the left edge at 45 and column 46 just inside.
    EXPECT_EQ(flipped.pixelColor(44, flippedTop + 2), QColor(Qt::white));
    EXPECT_EQ(flipped.pixelColor(46, flippedTop + 2), QColor(Qt::red));
}

TEST(UXTextDrawing, TextIsDrawnUprightInItsColour)
{
    QFont font = testFont();
    font.setPixelSize(30);
    const UXAttributedString text(QStringLiteral("T"), {{NSFontAttributeName, font},
                                                        {NSForegroundColorAttributeName, QColor(Qt::blue)}});
    const auto draw = [&](bool yUp) {
        QImage image = canvas();
        QPainter painter(&image);
        // The same call is made with the axis turned over; drawInRect has to turn the glyphs back
        // by itself.
        if (yUp) {
            painter.translate(0, 50);
            painter.scale(1, -1);
        }
        UX::drawInRect(text, &painter, QRectF(0, 0, 100, 50));
        return image;
    };
    // The bar of a "T" is its widest row: it is near the top when upright.
    const auto widestRow = [](const QImage &image) {
        // A strict comparison keeps the topmost of equally wide rows, and -1 remains if no pixel
        // counts. White has full blue too, so the limit on red is what leaves out the background
        // and the pale edges of the glyph.
        int best = -1;
        int bestCount = 0;
        for (int y = 0; y < image.height(); ++y) {
            int count = 0;
            for (int x = 0; x < image.width(); ++x)
                count += image.pixelColor(x, y).blue() > 200 && image.pixelColor(x, y).red() < 80;
            if (count > bestCount) {
                bestCount = count;
                best = y;
            }
        }
        return best;
    };
    const QImage down = draw(false);
    const QImage up = draw(true);
    const int downBar = widestRow(down);
    const int upBar = widestRow(up);
    ASSERT_GE(downBar, 0);
    ASSERT_GE(upBar, 0);
    // Mirrored in the 50 rows of the canvas, row r becomes 49 - r, so a bar in the upper 20 rows
    // would land at row 30 or below if the letter were upside down.
    EXPECT_LT(downBar, 20);
    EXPECT_LT(upBar, 20);
}

TEST(UXTextDrawing, PlainTextCentredWithItsAttributes)
{
    QImage image = canvas();
    {
        QPainter painter(&image);
        QFont font = testFont();
        font.setPixelSize(20);
        // Takes a plain string with its attributes in place of an attributed string; the block
        // glyph gives a solid area of colour that is easy to find.
        UX::drawCenteredInRect(QStringLiteral("▮"), &painter, QRectF(0, 0, 100, 50),
                               {{NSFontAttributeName, font}, {NSForegroundColorAttributeName, QColor(Qt::green)}});
    }
    bool leftHalf = false;
    bool rightHalf = false;
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 100; ++x) {
            // White has full green as well, so red must be low for a pixel to belong to the glyph.
            if (image.pixelColor(x, y).green() > 200 && image.pixelColor(x, y).red() < 80) {
                (x < 50 ? leftHalf : rightHalf) = true;
                EXPECT_GT(x, 35);
                EXPECT_LT(x, 65);
            }
        }
    }
    // Colour on both sides of x 50, together with the limits of 35 and 65 above, shows that the
    // glyph is centred without knowing its exact width.
    EXPECT_TRUE(leftHalf && rightHalf);
}

} // namespace
