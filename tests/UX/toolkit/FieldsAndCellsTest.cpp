// Text fields and their delegate, the digits-only formatter, the cells'
// geometry and colours, and the simple views' looks.
#include "UX/text/NSAttributedString+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSColor+UXSystemColors.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXColoredView.h"
#include "UX/toolkit/UXLine.h"
#include "UX/toolkit/UXNumberFormatter.h"
#include "UX/toolkit/UXPathCell.h"
#include "UX/toolkit/UXPopUpButtonCell.h"
#include "UX/toolkit/UXPopoverCaptionView.h"
#include "UX/toolkit/UXPopoverTextField.h"
#include "UX/toolkit/UXSegmentedCell.h"
#include "UX/toolkit/UXTableHeaderCell.h"
#include "UX/toolkit/UXTextField.h"
#include "UX/toolkit/UXURLCell.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UXRenderProbe.h"

#include <QLineEdit>
#include <QTest>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Logs each callback with the field's text at the moment of the call, so a single list comparison
// checks which callbacks came, in what order and with what value. A missing call, an extra one or
// a late value all change the list.
class RecordingFieldDelegate : public UXTextFieldDelegate
{
public:
    QStringList log;
    void textFieldDidBeginEditing(UXTextField &field) override { log << QStringLiteral("begin:") + field.stringValue(); }
    void textFieldDidChanged(UXTextField &field) override { log << QStringLiteral("changed:") + field.stringValue(); }
    void textFieldDidEndEditing(UXTextField &field) override { log << QStringLiteral("end:") + field.stringValue(); }
};

// Only the end is of interest: the others stay the protocol's defaults.
class EndOnlyDelegate : public UXTextFieldDelegate
{
public:
    // A count rather than a flag, so a second report for one Enter fails the test just as a
    // missing one does.
    int ends = 0;
    void textFieldDidEndEditing(UXTextField &) override { ++ends; }
};

// Gives the key tests a window that is shown and active, because Qt grants keyboard focus to a
// widget only while its window is active. The setFocus calls below depend on it.
struct ShownWindow
{
    // The window member is already built by its default initializer when this body runs. Its frame
    // is set before show, so it first appears at its final place.
    ShownWindow()
    {
        window.setFrame(QRectF(QPointF(100, 100), QSizeF(300, 120)));
        window.show();
        // EXPECT and not ASSERT: gtest's fatal assertions contain a return and can't be used in a
        // constructor. A failed wait is recorded and the test carries on.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    UXBaseWindow window{QRectF(0, 0, 300, 120), UXWindowStyleMaskBorderless};
};

} // namespace

TEST(UXTextField, TellsItsDelegateOfTheUsersEditsOnly)
{
    // The same script runs on both field classes through a base pointer. The only expectation that
    // differs is the echo mode, so the secure field has to report exactly what the plain one does.
    for (bool secure : {false, true}) {
        SCOPED_TRACE(secure ? "secure" : "plain");
        ShownWindow shown;
        UXTextField *field = secure ? new UXSecureTextField(QRectF(10, 10, 200, 22)) : new UXTextField(QRectF(10, 10, 200, 22));
        shown.window.contentView()->addSubview(field);
        RecordingFieldDelegate delegate;
        field->setDelegate(&delegate);
        // Setting the text from code also leaves the cursor after the "x", which is why the typed
        // letters give "xa" and not "ax" further down.
        field->setStringValue(QStringLiteral("x")); // reports nothing
        EXPECT_TRUE(delegate.log.isEmpty());

        field->lineEdit()->setFocus();
        QTest::keyClicks(field->lineEdit(), QStringLiteral("ab"));
        QTest::keyClick(field->lineEdit(), Qt::Key_Return);
        // The first key yields two entries, begin and then changed, and both already see "xa":
        // beginning is reported once the first character is in the text, not when focus arrives.
        // The second key adds only a change. Return ends the editing.
        EXPECT_EQ(delegate.log, (QStringList{QStringLiteral("begin:xa"), QStringLiteral("changed:xa"),
                                             QStringLiteral("changed:xab"), QStringLiteral("end:xab")}));
        // Masking is a matter of display alone: the log above holds the readable text for the
        // secure field too.
        EXPECT_EQ(field->lineEdit()->echoMode(), secure ? QLineEdit::Password : QLineEdit::Normal);

        // Editing again begins again; abortEditing gives back the value it began with.
        delegate.log.clear();
        // Return ended the first round of editing although the focus never moved, so this key
        // opens a second round, and "xab" is the value it starts from.
        QTest::keyClicks(field->lineEdit(), QStringLiteral("c"));
        EXPECT_TRUE(field->isEditing());
        field->abortEditing();
        EXPECT_EQ(field->stringValue(), QStringLiteral("xab"));
        // Aborting adds no entry: there is no "end", and no "changed" for the step back from
        // "xabc" to "xab". Code that waits for an end after every begin would miss an aborted
        // edit.
        EXPECT_EQ(delegate.log, (QStringList{QStringLiteral("begin:xabc"), QStringLiteral("changed:xabc")}));
    }
}

TEST(UXTextField, ADelegateOfOneMethodIsToldOnlyThat)
{
    ShownWindow shown;
    auto *field = new UXTextField(QRectF(10, 10, 200, 22));
    shown.window.contentView()->addSubview(field);
    EndOnlyDelegate delegate;
    field->setDelegate(&delegate);
    field->lineEdit()->setFocus();
    // These keys also set off the begin and change callbacks, which land in the base class's
    // defaults because EndOnlyDelegate doesn't override them.
    QTest::keyClicks(field->lineEdit(), QStringLiteral("ok"));
    // Key_Enter is the keypad's key, while the test above sends Key_Return. Both have to end the
    // editing.
    QTest::keyClick(field->lineEdit(), Qt::Key_Enter);
    EXPECT_EQ(delegate.ends, 1);
    // Without a delegate nothing is told and nothing breaks.
    field->setDelegate(nullptr);
    // The delegate object is still alive here and merely detached, so its count can be read
    // afterwards; it stays at 1 through a whole further round of typing and Enter.
    QTest::keyClicks(field->lineEdit(), QStringLiteral("!"));
    QTest::keyClick(field->lineEdit(), Qt::Key_Enter);
    EXPECT_EQ(delegate.ends, 1);
}

TEST(UXNumberFormatter, LetsOnlyDigitsInAndBeepsAtTheRest)
{
    UXNumberFormatter formatter;
    int beeps = 0;
    // The beep is a replaceable callback, which lets the test count refusals instead of making a
    // sound.
    formatter.setBeep([&] { ++beeps; });
    const struct
    {
        const char *text;
        // Decides both expectations for a case: true means Acceptable and no beep, false means
        // Invalid and one beep. Empty text has to be acceptable, because QLineEdit refuses an edit
        // its validator calls Invalid and the last digit could then never be deleted.
        bool valid;
    } cases[] = {{"", true}, {"12", true}, {"0123456789", true}, {"12a", false},
                 {" ", false}, {"-1", false}, {"1.5", false},     {"\xd9\xa3", false}}; // an Arabic-Indic three
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The last case's two bytes decode to one character that Unicode counts as a digit. A
        // check built on QChar::isDigit would let it in, so this case holds the formatter to 0
        // through 9.
        QString text = QString::fromUtf8(c.text);
        // validate takes the text and the position by reference, so both must be variables.
        int pos = 0;
        // The counter runs on across the cases, so each case compares the difference it made and
        // not the total.
        const int before = beeps;
        EXPECT_EQ(formatter.validate(text, pos), c.valid ? QValidator::Acceptable : QValidator::Invalid);
        EXPECT_EQ(beeps - before, c.valid ? 0 : 1);
    }

    // In a field, a refused key leaves the text as it was.
    ShownWindow shown;
    auto *field = new UXTextField(QRectF(10, 10, 100, 22));
    shown.window.contentView()->addSubview(field);
    auto *digits = new UXNumberFormatter;
    digits->setBeep([&] { ++beeps; });
    field->setFormatter(digits);
    field->lineEdit()->setFocus();
    // The "8" goes in, the "a" is refused without disturbing the text or the cursor, and the "0"
    // lands after the "8", giving "80".
    QTest::keyClicks(field->lineEdit(), QStringLiteral("8a0"));
    EXPECT_EQ(field->stringValue(), QStringLiteral("80"));
}

TEST(UXPopoverTextField, StrokesItsBoundsInAPaleGrey)
{
    UXPopoverTextField field(QRectF(0, 0, 120, 24));
    // At scale 2 a pixel is half a point wide, so the 0.25 used below is the centre of the
    // outermost pixel, where the stroke lies.
    const UXTest::Picture picture = UXTest::Picture::render(field, QSizeF(120, 24), 2.0);
    const QColor grey = UX::mixLighterAmount(UX::systemGrayColor(), 0.2);
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({60, 0.25}), grey, 3));
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({0.25, 12}), grey, 3));
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({60, 12}), Qt::white, 3));
    // The line edit keeps 2 points clear on every side, 120 − 4 = 116 by 24 − 4 = 20, so that it
    // doesn't cover the stroke.
    EXPECT_EQ(field.lineEdit()->geometry(), QRect(2, 2, 116, 20));
}

TEST(UXCells, GeometryFollowsTheLeadingSide)
{
    const QRectF frame(10, 0, 200, 16);
    const struct
    {
        UXUserInterfaceLayoutDirection direction;
        // The frame runs from x = 10 to 210, so a mirrored left edge is 220 minus the old right
        // edge: the icon at 12 to 28 moves to 192 to 208. Starting at 10 and not 0 exposes code
        // that mirrors but forgets the frame's origin.
        QRectF urlDrawing, pathIcon, pathText, headerTitle;
    } cases[] = {
        {UXUserInterfaceLayoutDirectionLeftToRight, QRectF(12, 0, 198, 16), QRectF(12, 0, 16, 16),
         QRectF(30, 0, 180, 16), QRectF(20, 0, 190, 16)},
        {UXUserInterfaceLayoutDirectionRightToLeft, QRectF(10, 0, 198, 16), QRectF(192, 0, 16, 16),
         QRectF(10, 0, 180, 16), QRectF(10, 0, 190, 16)},
    };
    for (const auto &c : cases) {
        // Must stand before the cells are asked for rectangles, since they get no direction as an
        // argument. It lasts until the end of the iteration.
        const UXLayoutDirectionScope direction(c.direction);
        EXPECT_EQ(UXURLCell().drawingRectForBounds(frame), c.urlDrawing);
        const UXPathCell path;
        EXPECT_EQ(path.iconRectForBounds(frame), c.pathIcon);
        EXPECT_EQ(path.drawingRectForBounds(frame), c.pathText);
        EXPECT_EQ(path.titleRectForBounds(frame), c.pathText);
        // Only the text counts as a hit. The icon belongs to the cell's drawing, but a point at
        // its centre misses, in both directions.
        EXPECT_TRUE(path.hitTest(c.pathText.center(), frame));
        EXPECT_FALSE(path.hitTest(c.pathIcon.center(), frame));
        EXPECT_EQ(UXTableHeaderCell().titleRectForBounds(frame), c.headerTitle);
    }
}

TEST(UXCells, SegmentsMakeRoomForTheirLabels)
{
    // A label's width in the segments' font, and the width a segment sized to it has.
    UXSegmentedCell probe;
    auto labelWidth = [&](const QString &text) {
        // Attributes are asked for by segment index, so the probe needs a label at index 0 first.
        probe.setLabels({text});
        return UX::boundingRectWithSize(UXAttributedString(text, probe.labelAttributes(0)),
                                        QSizeF(UXTextLayoutUnlimited, UXTextLayoutUnlimited))
            .width();
    };
    const UXSegmentedCellStyle &style = UXSegmentedCellStyle::standard();
    // The text width is rounded up to a whole point before the inset and the padding are added on
    // both sides: a text 40.2 wide counts as 41. Leaving out the rounding would put the expected
    // widths off by a fraction, far beyond the 1e-6 allowed below.
    auto sized = [&](const QString &text) {
        return std::ceil(labelWidth(text)) + 2 * (style.titleInset + style.labelPadding);
    };
    const QString a = QStringLiteral("A"), b = QStringLiteral("B");
    const QString long1 = QStringLiteral("A rather long segment label");
    const QString long2 = QStringLiteral("Another segment label, longer still");
    // The surplus of 12 is spread over three segments. An equal third of this width must still be
    // too narrow for the long label, or the first rule would apply instead.
    const double w = sized(a) + sized(long1) + sized(b) + 12; // 4 more for each

    struct Case
    {
        const char *what;
        QStringList labels;
        double width;
        // Called inside the loop. The lambdas capture the texts, w and sized by reference, which
        // works because those locals outlive the table.
        std::function<QList<double>()> expected;
    };
    const Case cases[] = {
        {"every label fits its share: equal", {a, b, a}, 300, [] { return QList<double>{100, 100, 100}; }},
        {"one too long: each as wide as its label, the rest shared",
         {a, long1, b},
         w,
         [&] {
             // Comes to 12 / 3 = 4, written out as the rule: whatever the labels leave over is
             // divided equally, not in proportion to their widths.
             const double rest = (w - sized(a) - sized(long1) - sized(b)) / 3;
             return QList<double>{sized(a) + rest, sized(long1) + rest, sized(b) + rest};
         }},
        {"too long together: the short stay whole, the long share the rest",
         {a, long1, long2},
         sized(a) + sized(long1),
         [&] {
             // The width is sized(a) + sized(long1), so once the short label has its full width,
             // exactly sized(long1) is left for two. Both long segments get the same half,
             // although long2 is the longer text.
             const double share = sized(long1) / 2;
             return QList<double>{sized(a), share, share};
         }},
    };
    for (const Case &c : cases) {
        UXSegmentedCell cell;
        cell.setLabels(c.labels);
        const QList<double> widths = cell.segmentWidths(c.width);
        const QList<double> expected = c.expected();
        // Fatal on purpose, because the loop below indexes both lists and would run past the end
        // of the shorter one.
        ASSERT_EQ(widths.size(), expected.size()) << c.what;
        double total = 0;
        for (qsizetype i = 0; i < widths.size(); ++i) {
            EXPECT_NEAR(widths.at(i), expected.at(i), 1e-6) << c.what << " " << i;
            total += widths.at(i);
        }
        // The segments fill the control exactly, with no gap and no overhang, whichever rule was
        // used.
        EXPECT_NEAR(total, c.width, 1e-6) << c.what;
        // Side by side from the frame's start, the last one ending at its end; reversed in right to left.
        const QRectF frame(10, 0, c.width, 24);
        EXPECT_NEAR(cell.rectForSegment(0, frame).x(), 10, 1e-6) << c.what;
        EXPECT_NEAR(cell.rectForSegment(2, frame).right(), 10 + c.width, 1e-6) << c.what;
        // Holds for the rest of this iteration only; the next case checks left-to-right positions
        // first and needs the former direction back. The widths stay the same and only the order
        // of the segments turns round.
        const UXLayoutDirectionScope rtl(UXUserInterfaceLayoutDirectionRightToLeft);
        EXPECT_NEAR(cell.rectForSegment(0, frame).right(), 10 + c.width, 1e-6) << c.what;
        EXPECT_NEAR(cell.rectForSegment(2, frame).x(), 10, 1e-6) << c.what;
    }
}

TEST(UXCells, TextAttributes)
{
    const UXTextAttributes url = UXURLCell().attributes();
    EXPECT_EQ(url.value(NSForegroundColorAttributeName).value<QColor>(), UX::velkaPreferencesControlTitleColor());
    // Read as pixelSize because that is how the font is set up; a QFont sized in points returns −1
    // here.
    EXPECT_EQ(url.value(NSFontAttributeName).value<QFont>().pixelSize(), 13);
    const UXTextAttributes header = UXTableHeaderCell(QStringLiteral("Name")).attributes();
    EXPECT_EQ(header.value(NSFontAttributeName).value<QFont>().pixelSize(), 11);
    EXPECT_EQ(header.value(NSParagraphStyleAttributeName).value<UXParagraphStyle>().lineBreakMode,
              UXLineBreakByTruncatingTail);

    UXSegmentedCell segments;
    segments.setLabels({QStringLiteral("Allow"), QStringLiteral("Deny"), QStringLiteral("Ask")});
    segments.setSelectedSegment(1);
    // The selected segment, index 1, is the white one. The truncation mode doesn't depend on the
    // selection.
    for (int i = 0; i < 3; ++i) {
        const UXTextAttributes a = segments.labelAttributes(i);
        EXPECT_EQ(a.value(NSForegroundColorAttributeName).value<QColor>(),
                  i == 1 ? QColor(Qt::white) : UX::velkaPreferencesSegmentedControlTitleColor());
        EXPECT_EQ(a.value(NSParagraphStyleAttributeName).value<UXParagraphStyle>().lineBreakMode,
                  UXLineBreakByTruncatingMiddle);
    }
    // The label's own size, centred in its segment.
    const QRectF frame(0, 0, 240, 24);
    // Three short labels in 240 points get 80 each, so segment 2 runs from 160 to 240 and its
    // label is centred on x = 200.
    const QRectF label = segments.labelRectForSegment(2, frame);
    EXPECT_NEAR(label.center().x(), segments.rectForSegment(2, frame).center().x(), 1e-9);
    EXPECT_NEAR(label.center().y(), 12, 1e-9);
    // Less than the segment's 80, which shows that the rectangle is the label's own and not the
    // segment's.
    EXPECT_LT(label.width(), 72);
    {
        const UXLayoutDirectionScope rtl(UXUserInterfaceLayoutDirectionRightToLeft);
        EXPECT_EQ(segments.rectForSegment(0, frame), QRectF(160, 0, 80, 24));
    }

    // The pop-up title: all of it as its first character, in black; empty stays.
    UXAttributedString title(QStringLiteral("Daily"), {{NSForegroundColorAttributeName, QColor(Qt::red)},
                                                       {NSFontAttributeName, UX::systemFontOfSize(15)}});
    // Gives the title a second run from its third character on, so that taking the first
    // character's attributes and merely recolouring each run give different results.
    title.addAttribute(NSFontAttributeName, UX::systemFontOfSize(9), UXRange{2, 3});
    const UXAttributedString black = UXPopUpButtonCell::blackTitle(title);
    // Fatal because first() below needs a run to exist. One run means the 9-point font is gone and
    // 15 applies to the whole title.
    ASSERT_EQ(black.runs().size(), 1);
    EXPECT_EQ(black.runs().first().attributes.value(NSForegroundColorAttributeName).value<QColor>(), QColor(Qt::black));
    EXPECT_EQ(black.runs().first().attributes.value(NSFontAttributeName).value<QFont>().pixelSize(), 15);
    // Empty text has no first character to take attributes from, so this case must be handled
    // before any are read.
    EXPECT_TRUE(UXPopUpButtonCell::blackTitle(UXAttributedString()).isEmpty());
}

TEST(UXLine, TwoFadingRowsOrColumns)
{
    const UXLineStyle &style = UXLineStyle::standard();
    const struct
    {
        QSizeF size;
        // The longer side decides, and a tie counts as horizontal, as the 10 by 10 case shows.
        bool horizontal;
    } cases[] = {{QSizeF(200, 2), true}, {QSizeF(2, 40), false}, {QSizeF(10, 10), true}};
    for (const auto &c : cases) {
        UXLine line(QRectF(QPointF(0, 0), c.size));
        EXPECT_EQ(line.isHorizontal(), c.horizontal);
        const UXTest::Picture picture = UXTest::Picture::render(line, c.size, 1.0);
        // Full strength in the middle, nothing at the ends.
        const QPointF middleLight = c.horizontal ? QPointF(c.size.width() / 2, 0.5) : QPointF(0.5, c.size.height() / 2);
        // At scale 1 a row is one pixel thick, so 0.5 and 1.5 are the centres of the first and
        // second rows. For the 200 by 2 line the samples are (100, 0.5), light, and (100, 1.5),
        // dark.
        const QPointF middleDark = c.horizontal ? QPointF(c.size.width() / 2, 1.5) : QPointF(1.5, c.size.height() / 2);
        // The tolerance covers eight-bit alpha and the fact that, with an even number of pixels,
        // no pixel centre falls exactly on the line's middle.
        EXPECT_NEAR(picture.pixel(middleLight).alphaF(), style.lightColor.alphaF(), 0.02);
        EXPECT_NEAR(picture.pixel(middleDark).alphaF(), style.darkColor.alphaF(), 0.02);
        // The fade is in the alpha alone: the light row stays white and the dark one black.
        EXPECT_EQ(picture.pixel(middleLight).red(), 255);
        EXPECT_EQ(picture.pixel(middleDark).red(), 0);
        const QPointF end = c.horizontal ? QPointF(0.5, 0.5) : QPointF(0.5, 0.5);
        // Not exactly 0, because the first pixel's centre already lies half a point inside the
        // line. On the 10-point line that is a tenth of the way to the middle.
        EXPECT_LT(picture.pixel(end).alphaF(), 0.1);
    }
}

TEST(UXSimpleViews, ColouredViewAndCaption)
{
    UXColoredView colored(QRectF(0, 0, 20, 10));
    EXPECT_FALSE(colored.backgroundColor().has_value());
    // Without a colour the view draws nothing at all, so what lies behind it shows through; it
    // doesn't fall back to white.
    EXPECT_EQ(UXTest::Picture::render(colored, QSizeF(20, 10)).pixel({10, 5}).alpha(), 0);
    colored.setBackgroundColor(UX::velkaPopoverLineColor());
    EXPECT_TRUE(UXTest::colorNear(UXTest::Picture::render(colored, QSizeF(20, 10)).pixel({10, 5}),
                                  UX::velkaPopoverLineColor()));
    colored.setBackgroundColor(std::nullopt);
    EXPECT_FALSE(colored.backgroundColor().has_value());

    UXPopoverCaptionView caption(QRectF(0, 0, 200, 40));
    caption.setTitle(QStringLiteral("Scan"));
    const QRectF title = caption.titleRect();
    // The title's rectangle takes the view's full width however short the text is; only its height
    // follows the text, centred on 20 of 40.
    EXPECT_EQ(title.width(), 200);
    EXPECT_NEAR(title.center().y(), 20, 1e-9);
    const UXTest::Picture picture = UXTest::Picture::render(caption, QSizeF(200, 40), 2.0);
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({20, 5}), UX::velkaPopoverWindowBackgroundColor()));
    // The top corners are rounded, the bottom ones square.
    EXPECT_EQ(picture.pixel({0.5, 39.5}).alpha(), 0);
    // The y axis points up here: 39.5 is at the top edge, where the corner is cut away, and 0.5 is
    // at the bottom, where the fill reaches the corner.
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({0.5, 0.5}), UX::velkaPopoverWindowBackgroundColor()));
}
