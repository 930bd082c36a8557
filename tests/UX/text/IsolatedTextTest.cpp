// Names from outside inside other text: what the helper makes of them, and
// how the sentence around one reads once laid out as the labels lay out
// their paragraphs (left to right, in either interface direction).
#include "TextTestSupport.h"

#include "UX/text/UXAttributedString.h"
#include "UX/text/UXIsolatedText.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"

#include <QGlyphRun>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <limits>

namespace {

struct Extent
{
    qreal left = std::numeric_limits<qreal>::max();
    qreal right = std::numeric_limits<qreal>::lowest();
};

// Where the characters [from, from + length) are drawn, left and right.
Extent extentOf(const QTextLayout &layout, int from, int length)
{
    Extent extent;
    for (const QGlyphRun &run : layout.glyphRuns(from, length)) {
        const QRectF box = run.boundingRect();
        if (box.width() <= 0)
            continue;
        extent.left = std::min(extent.left, box.left());
        extent.right = std::max(extent.right, box.right());
    }
    return extent;
}

// The three parts of prefix + name + suffix as drawn on one line of a
// left-to-right paragraph, as the program's labels lay theirs out.
struct Drawn
{
    Extent prefix;
    Extent name;
    Extent suffix;
};

Drawn drawn(const QString &prefix, const QString &name, const QString &suffix)
{
    QFont font = UX::defaultTextFont();
    font.setPixelSize(13);
    QTextLayout layout(prefix + name + suffix, font);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    return {extentOf(layout, 0, int(prefix.size())), extentOf(layout, int(prefix.size()), int(name.size())),
            extentOf(layout, int(prefix.size() + name.size()), int(suffix.size()))};
}

bool before(const Extent &left, const Extent &right)
{
    return left.right <= right.left + 0.5;
}

const QString kHebrewName = QStringLiteral(u"\u05E9\u05DC\u05D5\u05DD 2");

} // namespace

TEST(IsolatedTextTest, ReorderingCharactersShowAsReplacementsAndTheNameIsIsolated)
{
    const QChar r = UX::kNeutralizedCharacter;
    const struct
    {
        QString name;
        QString neutralized;
    } cases[] = {
        {QStringLiteral(u"evil\u202Efdp.exe"), QStringLiteral(u"evil") + r + QStringLiteral("fdp.exe")},
        {QStringLiteral(u"a\u202Ab\u202Bc\u202Cd\u202De"), QStringLiteral("a%1b%1c%1d%1e").arg(r)},
        {QStringLiteral(u"\u2066x\u2067y\u2068z\u2069"), QStringLiteral("%1x%1y%1z%1").arg(r)},
        {QStringLiteral(u"tool\u200F.sh\u200E\u061C"), QStringLiteral("tool%1.sh%1%1").arg(r)},
        {QStringLiteral(u"two\nlines\tand\u2028a\u2029b\u0085c\u007F"), QStringLiteral("two%1lines%1and%1a%1b%1c%1").arg(r)},
        // What scripts and emoji need stays: joiners, non-Latin letters, pairs.
        {QStringLiteral(u"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645 \U0001F600\u200D"),
         QStringLiteral(u"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645 \U0001F600\u200D")},
        {kHebrewName, kHebrewName},
        {QStringLiteral("/usr/bin/curl"), QStringLiteral("/usr/bin/curl")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(UX::neutralizedName(c.name), c.neutralized);
        EXPECT_EQ(UX::isolatedName(c.name), UX::kFirstStrongIsolate + c.neutralized + UX::kPopDirectionalIsolate);
    }
    EXPECT_EQ(UX::isolatedName(QString()), QString());
}

// The probe sees the fault: a raw override turns the rest of the sentence.
TEST(IsolatedTextTest, ARawOverrideTurnsTheSentenceAroundIt)
{
    const Drawn raw = drawn(QStringLiteral("Allow "), QStringLiteral(u"evil\u202Efdp.exe"), QStringLiteral(" to connect?"));
    EXPECT_FALSE(before(raw.name, raw.suffix));
}

// Whatever the name holds, the sentence reads in its own order around it:
// an English one left to right (prefix, name, suffix), a Hebrew one right
// to left (suffix, name, prefix). The labels' paragraphs run left to right
// in either interface direction; both are tried.
TEST(IsolatedTextTest, TheSentenceAroundAnIsolatedNameKeepsItsOrder)
{
    const QString names[] = {
        QStringLiteral(u"evil\u202Efdp.exe"), QStringLiteral(u"a\u2066b\u2067c\u2068d"), QStringLiteral(u"\u2069end\u2069"),
        QStringLiteral(u"\u202Bright\u200F 1"),  kHebrewName, QStringLiteral(u"\u05D0\u202D\u05D1 7"),
        QStringLiteral("curl"),
    };
    for (const UXUserInterfaceLayoutDirection direction :
         {UXUserInterfaceLayoutDirectionLeftToRight, UXUserInterfaceLayoutDirectionRightToLeft}) {
        const UXLayoutDirectionScope scope(direction);
        for (const QString &name : names) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(int(direction)).arg(name).toStdString());
            const QString isolated = UX::isolatedName(name);
            const Drawn english = drawn(QStringLiteral("Allow "), isolated, QStringLiteral(" to connect now?"));
            EXPECT_TRUE(before(english.prefix, english.name));
            EXPECT_TRUE(before(english.name, english.suffix));
            const Drawn hebrew = drawn(QStringLiteral(u"\u05D0\u05E4\u05E9\u05E8 "), isolated,
                                       QStringLiteral(u" \u05DC\u05D4\u05EA\u05D7\u05D1\u05E8"));
            EXPECT_TRUE(before(hebrew.suffix, hebrew.name));
            EXPECT_TRUE(before(hebrew.name, hebrew.prefix));
        }
    }
}
