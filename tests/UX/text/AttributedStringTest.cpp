/*
 * Checks how an attributed string keeps its text divided into runs, each a range with one set of
 * attributes. Edits must split runs where attributes begin to differ and join neighbours that
 * become equal, since the tests compare run counts and ranges exactly. Substrings, lookups and
 * enumeration then read those runs, with ranges clipped to the text or to the part asked for. An
 * image goes through the same runs as a single character with an attachment attribute.
 */
#include "TextTestSupport.h"

#include "UX/text/UXAttributedString.h"

#include <gtest/gtest.h>

namespace {

const UXTextAttributes kRed{{NSForegroundColorAttributeName, QColor(Qt::red)}};
const UXTextAttributes kBold{{QStringLiteral("bold"), true}};

TEST(UXAttributedString, AttributeChangesSplitAndMergeRuns)
{
    UXAttributedString text(QStringLiteral("abcdefgh"), kRed);
    // Splits the one run into {0, 2}, {2, 3} and {5, 3}, since a range is a start and a length.
    text.addAttribute(QStringLiteral("bold"), true, {2, 3});
    ASSERT_EQ(text.runs().size(), 3);
    EXPECT_EQ(text.runs().at(1).range, (UXRange{2, 3}));
    EXPECT_EQ(text.runs().at(1).attributes.value(QStringLiteral("bold")), QVariant(true));

    // Removing it again leaves one run.
    text.removeAttribute(QStringLiteral("bold"), {0, 100});
    // The range of 100 was cut to the 8 characters, and the three pieces, equal again, were
    // joined.
    ASSERT_EQ(text.runs().size(), 1);
    EXPECT_EQ(text.runs().at(0), (UXAttributedString::Run{{0, 8}, kRed}));

    text.setAttributes({}, {6, 2});
    // A start before the text is cut off and not moved: -5 with length 7 ends at 2, so only {0, 2}
    // becomes bold. The runs are then red and bold, red, and one with no attributes.
    text.addAttributes(kBold, {-5, 7});
    ASSERT_EQ(text.runs().size(), 3);
    EXPECT_EQ(text.runs().at(0).range, (UXRange{0, 2}));
    EXPECT_EQ(text.runs().at(2), (UXAttributedString::Run{{6, 2}, {}}));

    // The effective range of an attribute spans runs that differ in others.
    UXRange range;
    EXPECT_EQ(text.attributeAtIndex(NSForegroundColorAttributeName, 3, &range), QVariant(QColor(Qt::red)));
    EXPECT_EQ(range, (UXRange{0, 6}));
    // A missing attribute has an effective range too: the stretch over which it is missing.
    EXPECT_FALSE(text.attributeAtIndex(NSForegroundColorAttributeName, 7, &range).isValid());
    EXPECT_EQ(range, (UXRange{6, 2}));
    // Asked for all attributes, the range stops where any of them changes, hence {0, 2} and not
    // the {0, 6} of the colour alone.
    EXPECT_EQ(text.attributesAtIndex(1, &range),
              (UXTextAttributes{{NSForegroundColorAttributeName, QColor(Qt::red)}, {QStringLiteral("bold"), true}}));
    EXPECT_EQ(range, (UXRange{0, 2}));
    EXPECT_TRUE(text.attributesAtIndex(99, &range).isEmpty());
}

TEST(UXAttributedString, AppendingKeepsExactlyTheGivenAttributes)
{
    UXAttributedString text(QStringLiteral("ab"), kRed);
    // Equal attributes continue the run before, so "abcd" is one run. The next append gives none
    // and must not inherit the red, and the empty string must leave no run of length 0.
    text.appendString(QStringLiteral("cd"), kRed);
    text.appendString(QStringLiteral("ef"));
    text.appendString(QString(), kBold);
    UXAttributedString tail(QStringLiteral("gh"), kBold);
    text.appendAttributedString(tail);
    EXPECT_EQ(text.string(), QStringLiteral("abcdefgh"));
    ASSERT_EQ(text.runs().size(), 3);
    EXPECT_EQ(text.runs().at(0), (UXAttributedString::Run{{0, 4}, kRed}));
    EXPECT_EQ(text.runs().at(1), (UXAttributedString::Run{{4, 2}, {}}));
    EXPECT_EQ(text.runs().at(2), (UXAttributedString::Run{{6, 2}, kBold}));
}

TEST(UXAttributedString, SubstringsMoveRunsToStartAtZero)
{
    UXAttributedString text(QStringLiteral("abc"), kRed);
    text.appendString(QStringLiteral("def"), kBold);
    // Takes "c" from the red run and "de" from the bold one. Ranges count from the new string's
    // start, so {2, 1} and {3, 2} become {0, 1} and {1, 2}.
    const UXAttributedString middle = text.substringWithRange({2, 3});
    EXPECT_EQ(middle.string(), QStringLiteral("cde"));
    ASSERT_EQ(middle.runs().size(), 2);
    EXPECT_EQ(middle.runs().at(0), (UXAttributedString::Run{{0, 1}, kRed}));
    EXPECT_EQ(middle.runs().at(1), (UXAttributedString::Run{{1, 2}, kBold}));
    // A start at the very end gives an empty string, and a length past the end is cut to what is
    // there.
    EXPECT_TRUE(text.substringWithRange({6, 4}).isEmpty());
    EXPECT_EQ(text.substringWithRange({4, 10}).string(), QStringLiteral("ef"));
}

TEST(UXAttributedString, EnumeratesRunsWithAndWithoutTheAttribute)
{
    UXAttributedString text(QStringLiteral("ab"));
    text.appendString(QStringLiteral("cd"), kBold);
    // Bold continues here although the run differs in another attribute, so enumerating bold must
    // report "cdef" once, as {2, 4}.
    text.appendString(QStringLiteral("ef"), {{QStringLiteral("bold"), true}, {QStringLiteral("x"), 1}});
    text.appendString(QStringLiteral("gh"));

    QList<std::pair<QVariant, UXRange>> seen;
    const auto collect = [&](const QVariant &value, UXRange range, bool *) { seen.append({value, range}); };
    text.enumerateAttribute(QStringLiteral("bold"), {0, 8}, 0, collect);
    ASSERT_EQ(seen.size(), 3);
    EXPECT_FALSE(seen.at(0).first.isValid());
    EXPECT_EQ(seen.at(1), std::make_pair(QVariant(true), UXRange{2, 4}));
    EXPECT_EQ(seen.at(2).second, (UXRange{6, 2}));

    seen.clear();
    // The range covers indexes 3 to 6, and what is reported is cut to it: from the end, {6, 1}
    // without bold, then {3, 3} with it.
    text.enumerateAttribute(QStringLiteral("bold"), {3, 4}, UXAttributeEnumerationReverse, collect);
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen.at(0).second, (UXRange{6, 1}));
    EXPECT_EQ(seen.at(1).second, (UXRange{3, 3}));

    int calls = 0;
    // Setting the flag ends the enumeration after the current call; without it there would be
    // three.
    text.enumerateAttribute(QStringLiteral("bold"), {0, 8}, 0, [&](const QVariant &, UXRange, bool *stop) {
        ++calls;
        *stop = true;
    });
    EXPECT_EQ(calls, 1);
}

TEST(UXAttributedString, ImageAttachmentIsOneCharacter)
{
    QImage image(8, 4, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    const UXAttributedString text =
        UXAttributedString::attributedStringWithImage(image, kRed, QPointF(1, -2));
    // U+FFFC, the object replacement character, gives the image a place in the text, so ranges and
    // runs need no special case for it.
    EXPECT_EQ(text.string(), QString(QChar(0xFFFC)));
    ASSERT_EQ(text.runs().size(), 1);
    const UXTextAttachment attachment = text.attributeAtIndex(NSAttachmentAttributeName, 0).value<UXTextAttachment>();
    EXPECT_EQ(attachment.image, image);
    EXPECT_EQ(attachment.baselineOffset, QPointF(1, -2));
    EXPECT_EQ(attachment.size(), QSizeF(8, 4));
    EXPECT_EQ(text.attributeAtIndex(NSForegroundColorAttributeName, 0), QVariant(QColor(Qt::red)));
    // With no attributes passed, the attachment is the only one left.
    EXPECT_EQ(UXAttributedString::attributedStringWithImage(image).runs().at(0).attributes.size(), 1);
}

} // namespace
