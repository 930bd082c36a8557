// The rules table's views: header texts, geometry as tables, the rule-line
// selection with its modifiers, the joined selection shape and its colour,
// and right-to-left mirroring.
#include "UX/buttons/UXFRDiscloseButton.h"
#include "UX/shared/UXFRDropView.h"
#include "UX/shared/UXFRScrollView.h"
#include "UX/shared/UXFirewallTableViews.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "tests/support/UXRenderProbe.h"

#include <gtest/gtest.h>

namespace {

// An odd height puts centred things on half points, which the expected frames below depend on: an
// 8-point image in a 21-point row starts at (21 - 8) / 2 = 6.5.
constexpr double R = 21; // the table's row height

// A null host becomes an absent host rather than an empty string, so allow(nullptr, 80) is a rule
// with a port and no host. Both helpers keep to this and differ in the action alone.
UXFirewallRulePtr allow(const char *host, int port = 0)
{
    return UXFirewallRule::create(host ? std::optional<QString>(QString::fromUtf8(host)) : std::nullopt, port,
                                  UXFirewallRuleActionAllow);
}

UXFirewallRulePtr block(const char *host, int port = 0)
{
    return UXFirewallRule::create(host ? std::optional<QString>(QString::fromUtf8(host)) : std::nullopt, port,
                                  UXFirewallRuleActionBlock);
}

// The layout direction is shared by the whole process. Resetting it in the destructor keeps a
// right-to-left pass from changing later tests, even when an ASSERT leaves the test early.
struct DirectionScope
{
    explicit DirectionScope(UXUserInterfaceLayoutDirection direction) { UX::setUILayoutDirection(direction); }
    ~DirectionScope() { UX::resetUILayoutDirection(); }
};

// Counts row selections and keeps a copy of each click's event, so a test can look at the column
// and modifier flags after the event itself is gone.
struct Delegate : UXFirewallTableRowDelegate
{
    int selects = 0;
    QList<std::pair<int, UXEvent>> clicks;
    void firewallTableRowDidSelect(UXFirewallTableRowView &) override { ++selects; }
    void firewallTableRowClicked(UXFirewallTableRowView &, int column, const UXEvent &event) override
    {
        clicks.append({column, event});
    }
};

TEST(UXFirewallTableViews, TheHeaderSumsTheRulesUp)
{
    struct Case
    {
        std::vector<UXFirewallRulePtr> rules;
        const char *text;
        const char *image;
    };
    // The two allow rules differ in host and port and still give one "Allow all" header, while one
    // rule of each action gives "Several rules". An empty image name goes with the empty list.
    const Case cases[] = {
        {{}, "No rules", ""},
        {{allow("a.example.org"), allow(nullptr, 80)}, "Allow all connections", "firewall_allow_rule"},
        {{block(nullptr, 22)}, "Block all connections", "firewall_deny_rule"},
        {{allow(nullptr, 443), block("10.0.0.1")}, "Several rules", "firewall_several_rules"},
    };
    for (const Case &c : cases) {
        const auto header = UXFirewallTableRulesCellView::headerForRules(c.rules);
        EXPECT_EQ(header.text, QString::fromUtf8(c.text));
        EXPECT_EQ(header.imageName, QString::fromUtf8(c.image));
    }
}

TEST(UXFirewallTableViews, ARulesCellHasAHeaderAndALinePerRule)
{
    // The height is one row for the header and one for each of the two rules, 3 * 21 = 63. At a
    // single row's height the cell would make no rule lines.
    UXFirewallTableRulesCellView cell(QRectF(0, 0, 300, 3 * R));
    cell.setObjectValue({allow(nullptr, 443), block("10.0.0.1")});
    ASSERT_TRUE(cell.headerView());
    EXPECT_EQ(cell.headerView()->stringValue(), QStringLiteral("Several rules"));
    EXPECT_FALSE(cell.headerView()->image().isNull());
    const auto lines = cell.ruleLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0]->stringValue(), allow(nullptr, 443)->stringValue());
    EXPECT_FALSE(lines[1]->image().isNull());
    // Header on top, then the rules, y up.
    EXPECT_EQ(cell.headerView()->frame(), QRectF(0, 2 * R, 300, R));
    // With y going up, rule i of n starts at (n - 1 - i) * R: rule 0 at 21 and rule 1 at 0. The
    // 6-point indent is taken from the width, 300 - 6 = 294.
    EXPECT_EQ(lines[0]->frame(), QRectF(6, R, 294, R));
    EXPECT_EQ(lines[1]->frame(), QRectF(6, 0, 294, R));

    // An empty list removes the lines but keeps the header view, which changes its text and drops
    // its image.
    cell.setObjectValue({});
    EXPECT_TRUE(cell.ruleLines().isEmpty());
    EXPECT_EQ(cell.headerView()->stringValue(), QStringLiteral("No rules"));
    EXPECT_TRUE(cell.headerView()->image().isNull());
    // Rows count from 0 for the first rule, so "no row clicked" has to be -1.
    EXPECT_EQ(cell.clickedRow(), -1);
}

TEST(UXFirewallTableViews, ACollapsedRulesCellMakesItsLinesWhenItFirstGrows)
{
    UXFirewallTableRulesCellView cell(QRectF(0, 0, 300, R));
    cell.setObjectValue({allow(nullptr, 443), block("10.0.0.1")});
    EXPECT_TRUE(cell.ruleLines().isEmpty()) << "a collapsed row shows its header only";
    ASSERT_TRUE(cell.headerView());
    EXPECT_EQ(cell.headerView()->frame(), QRectF(0, 0, 300, R));
    // The rules' selection does not wait for the lines.
    cell.selectAllRows();
    // The selection is held as rule indexes and not in the line views, of which there are none at
    // this height.
    EXPECT_EQ(cell.selectedRows(), KRIndexSet({0, 1}));
    // Selecting one row replaces the selection and does not add to it: {0, 1} becomes {1}.
    cell.selectRow(1);
    EXPECT_EQ(cell.selectedRows(), KRIndexSet(1));
    // Disabled before any line exists, so the lines made below can only get this state from the
    // cell at the time they are made.
    cell.setEnabled(false);

    // Growing from 21 to 63 points is what makes the lines; the rules are not set again. The list
    // of lines must be read after this call.
    cell.setFrameSize(QSizeF(300, 3 * R));
    const auto lines = cell.ruleLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1]->stringValue(), block("10.0.0.1")->stringValue());
    EXPECT_EQ(lines[0]->frame(), QRectF(6, R, 294, R));
    EXPECT_EQ(cell.headerView()->frame(), QRectF(0, 2 * R, 300, R));
    EXPECT_FALSE(lines[0]->isEnabled()) << "made as the cell is";
    // Lines made late must not simply be appended, since the header was there first and has to
    // stay last among the subviews.
    EXPECT_EQ(cell.subviews().last(), cell.headerView()) << "the lines go under the header";

    // Collapsed again, the lines stay; new rules start over.
    cell.setFrameSize(QSizeF(300, R));
    EXPECT_EQ(cell.ruleLines().size(), 2);
    // The cell is one row high again, so the new rule gets no line yet. Keeping the two old lines
    // would show rules that are no longer set.
    cell.setObjectValue({allow("a.example.org")});
    EXPECT_TRUE(cell.ruleLines().isEmpty());
}

TEST(UXFirewallTableViews, LineAndApplicationCellGeometry)
{
    // The image is 8 points square, 6 from the leading edge, and centred: (21 - 8) / 2 = 6.5.
    EXPECT_EQ(UXFirewallRuleRowView::imageFrame(QSizeF(200, 21)), QRectF(6, 6.5, 8, 8));
    // The last argument says whether there is an image. With one, the text starts at 21 and ends 6
    // before the right edge: 200 - 21 - 6 = 173. Without one it starts at 6 and gets 200 - 12 =
    // 188. A text 17 high is centred at (21 - 17) / 2 = 2.
    EXPECT_EQ(UXFirewallRuleRowView::textFrame(QSizeF(200, 21), 17, true), QRectF(21, 2, 173, 17));
    EXPECT_EQ(UXFirewallRuleRowView::textFrame(QSizeF(200, 21), 17, false), QRectF(6, 2, 188, 17));

    // Everything in the top band of one row height, centred in it.
    const auto layout = UXFirewallTableApplicationCellView::layoutForSize(QSizeF(230, 3 * R), R, 17);
    // The cell is 63 high and y goes up, so the top band starts at 2 * 21 = 42. The 16-point icon
    // is centred in it with (21 - 16) / 2 = 2.5.
    EXPECT_EQ(layout.icon, QRectF(11, 2 * R + 2.5, 16, 16));
    // The button keeps to the trailing edge: 230 - 19 = 211, which leaves 7 points after its 12.
    // Its vertical offset is (21 - 14) / 2 = 3.5.
    EXPECT_EQ(layout.button, QRectF(211, 2 * R + 3.5, 12, 14));
    // The text fills what is left between icon and button with 6 points on either side: it starts
    // at 11 + 16 + 6 = 33 and ends at 211 - 6 = 205, so it is 172 wide.
    EXPECT_EQ(layout.text, QRectF(33, 2 * R + 2, 172, 17));
}

TEST(UXFirewallTableViews, ShiftAndCommandClicksSelectRuleLines)
{
    using Cell = UXFirewallTableRulesCellView;
    const quint64 command = UXEventModifierFlagCommand;
    const quint64 shift = UXEventModifierFlagShift;
    struct Case
    {
        // The selection before the click, the clicked line k, the modifiers held and the click
        // count go in; the last field is the selection expected afterwards.
        KRIndexSet before;
        qsizetype k;
        quint64 flags;
        int clicks;
        KRIndexSet after;
    };
    const Case cases[] = {
        {{0, 2}, 1, 0, 1, {1}},                // plain: only k
        {{0, 2}, 2, command, 1, {0}},          // Command on a selected line deselects it
        {{0}, 2, command, 1, {0, 2}},          // and adds an unselected one
        {{1}, 3, shift, 1, {1, 2, 3}},         // from line 1 to line 3
        {{}, 2, shift, 1, {0, 1, 2}},          // nothing selected: from the first
        {{4}, 1, shift, 1, {1, 2, 3, 4}},      // up to the nearest above, not including it
        {{0, 2}, 1, command, 2, {1}},          // a double click selects only k
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Cell::selectionAfterClick(c.before, c.k, c.flags, c.clicks), c.after)
            << c.before.description().toStdString() << " k " << c.k;
    }
}

TEST(UXFirewallTableViews, ClickingRuleLinesSelectsThemAndTheRow)
{
    // Declared before the row, so it is destroyed after it: the row is given a pointer to this
    // object.
    Delegate delegate;
    UXFirewallTableRowView row;
    row.setDelegate(&delegate);
    // High enough for the header and three rules, 4 * 21 = 84.
    row.setFrameSize(QSizeF(500, 4 * R));
    auto *rules = new UXFirewallTableRulesCellView;
    rules->setObjectValue({allow(nullptr, 80), block(nullptr, 22), allow("a.example.org")});
    row.setCellView(1, rules);
    row.setExpanded(true);
    row.setSelected(true);
    EXPECT_EQ(delegate.selects, 1);
    // Read only after the row has been expanded, because a collapsed rules cell has no lines to
    // click.
    const auto lines = rules->ruleLines();

    // Hands a single mouse-up straight to the cell, with no window or event dispatch between. The
    // flags are the only thing that varies besides the line.
    const auto click = [&](int line, quint64 flags) {
        const UXEvent event = UXEvent::mouseEvent(UXEventTypeLeftMouseUp, lines[line], QPointF(5, 5), flags, 1);
        rules->mouseUpAtRow(event, lines[line]);
    };
    click(0, 0);
    click(2, UXEventModifierFlagShift);
    EXPECT_EQ(rules->selectedRows(), KRIndexSet({0, 1, 2}));
    EXPECT_EQ(rules->clickedRow(), 2);
    click(1, UXEventModifierFlagCommand);
    EXPECT_EQ(rules->selectedRows(), KRIndexSet({0, 2}));
    // The row is selected as after a plain click, whatever was held.
    ASSERT_EQ(delegate.clicks.size(), 3);
    // Column 1 is where the rules cell was put. The three clicks carried no flag, Shift and
    // Command, so equal zero flags show that the modifiers act on the rule lines alone and are
    // removed before the row hears of the click.
    for (const auto &[column, event] : delegate.clicks) {
        EXPECT_EQ(column, 1);
        EXPECT_EQ(event.modifierFlags(), 0u);
    }
    // A click on the header clears the selection; so does a row no longer selected.
    rules->mouseUpAtRow(UXEvent::mouseEvent(UXEventTypeLeftMouseUp, rules->headerView(), QPointF(5, 5)),
                        rules->headerView());
    EXPECT_TRUE(rules->selectedRows().isEmpty());
    // Selects a line again after the header click emptied the selection; otherwise deselecting the
    // row would have nothing to clear and the check would pass for no reason.
    click(1, 0);
    row.setSelected(false);
    EXPECT_TRUE(rules->selectedRows().isEmpty());

    // Disabled: lines take no clicks, and the selection goes.
    row.setSelected(true);
    // Again something to lose: disabling the cell must drop this selection as well as pass the
    // disabled state on to the lines.
    click(1, 0);
    rules->setEnabled(false);
    EXPECT_TRUE(rules->selectedRows().isEmpty());
    EXPECT_FALSE(lines[0]->isEnabled());
}

TEST(UXFirewallTableViews, TheSelectionShapeJoinsTheApplicationToTheSelectedRules)
{
    // The two cells leave a gap of 3 points, from 227 to 230, which the selection shape has to
    // bridge.
    const QRectF a(0, 0, 227, 4 * R);
    const QRectF b(230, 0, 400, 4 * R);
    const QList<QRectF> withRules = UXFirewallTableRowView::selectionRects(a, b, R, {0, 2});
    // The application cell, a joint and one band for each of the two selected rules. The joint
    // takes half the gap, 1.5 points over the full height, and the bands start at 228.5 and run to
    // 630. The header has band 0, so rule i is at (i + 1) * R from the top: rules 0 and 2 are at
    // 21 and 63, and rule 1's band at 42 stays open.
    ASSERT_EQ(withRules.size(), 4);
    EXPECT_EQ(withRules[0], a);
    EXPECT_EQ(withRules[1], QRectF(227, 0, 1.5, 4 * R));
    EXPECT_EQ(withRules[2], QRectF(228.5, R, 401.5, R));
    EXPECT_EQ(withRules[3], QRectF(228.5, 3 * R, 401.5, R));

    // With no rule selected the whole rules cell is filled. The joint then covers the full 3-point
    // gap and no half is left for bands.
    const QList<QRectF> whole = UXFirewallTableRowView::selectionRects(a, b, R, {});
    ASSERT_EQ(whole.size(), 3);
    EXPECT_EQ(whole[1], QRectF(227, 0, 3, 4 * R));
    EXPECT_EQ(whole[2], b);

    const QColor on = UXFirewallTableRowView::selectionColor(true);
    const QColor off = UXFirewallTableRowView::selectionColor(false);
    EXPECT_EQ(on, UX::velkaFirewallSelectionColor());
    EXPECT_EQ(off, UX::mixDarkerAmount(UX::velkaFirewallSelectionColor(), 0.3));
    // Checked apart from the exact mix, so that the other colour is known to come out darker and
    // not just different.
    EXPECT_LT(off.lightness(), on.lightness());
}

TEST(UXFirewallTableViews, AnExpandedSelectedRowFillsOnlyTheSelectedRuleLines)
{
    for (auto direction : {UXUserInterfaceLayoutDirectionLeftToRight, UXUserInterfaceLayoutDirectionRightToLeft}) {
        // Set before the views are made, so that they are built, laid out and drawn in the same
        // direction.
        DirectionScope scope(direction);
        const bool rtl = direction == UXUserInterfaceLayoutDirectionRightToLeft;
        UXFirewallTableRowView row;
        row.setFrameSize(QSizeF(400, 3 * R));
        auto *application = new UXFirewallTableApplicationCellView;
        application->setObjectValue(UXFirewallRuleset::create(UXFirewallGlobalApplicationPath));
        row.setCellView(0, application);
        auto *rules = new UXFirewallTableRulesCellView;
        rules->setObjectValue({allow(nullptr, 80), block(nullptr, 22)});
        row.setCellView(1, rules);
        row.setExpanded(true);
        row.setSelected(true);
        // One of two rules is selected, which lets the picture show a filled band next to an
        // unfilled one.
        rules->selectRow(1);
        // At scale 1 a point is a pixel, so the positions sampled below can be read as points in
        // the row.
        const UXTest::Picture picture = UXTest::Picture::render(row, 1.0);
        const QColor selection = UX::velkaFirewallSelectionColor();
        // Rows from the top (the row view is flipped): header, rule 0, rule 1.
        const auto x = [&](double ltr) { return rtl ? 400 - ltr : ltr; };
        // Rule 1 is the third band, so its middle is at 2.5 * 21 = 52.5; rule 0's is at 31.5. The
        // sample is 9.5 points from the trailing edge, and right to left it moves to x = 400 -
        // 390.5 = 9.5.
        EXPECT_TRUE(UXTest::colorNear(picture.pixel({x(390.5), 2.5 * R}), selection, 6))
            << UXTest::describe(picture.pixel({x(390.5), 2.5 * R})).toStdString();
        EXPECT_FALSE(UXTest::colorNear(picture.pixel({x(390.5), 1.5 * R}), selection, 6));
        EXPECT_TRUE(UXTest::colorNear(picture.pixel({x(5.5), 0.5 * R}), selection, 6)) << "the application cell";
        // The application's cell is on the leading side.
        EXPECT_EQ(application->frame().x(), rtl ? 400 - application->frame().width() : 0);
        // The button's frame is in the cell's own coordinates. Mirroring the place width - 19 of a
        // 12-point button gives width - (width - 19) - 12 = 7, whatever the cell's width.
        const QRectF button = application->button()->frame();
        EXPECT_EQ(button.x(), rtl ? 19 - 12 : application->frame().width() - 19);
    }
}

TEST(UXFirewallSheetViews, TheDropViewShowsItsPlaceholderUntilAnApplicationIsChosen)
{
    for (auto direction : {UXUserInterfaceLayoutDirectionLeftToRight, UXUserInterfaceLayoutDirectionRightToLeft}) {
        DirectionScope scope(direction);
        UXFRDropView drop(QRectF(0, 0, 100, 96));
        drop.setTitle(QStringLiteral("Add application"));
        const QRectF title = drop.titleRect();
        const QRectF image = drop.imageRect();
        // The title stands 20 points above the bottom. The image goes above it, at 20 + title
        // height + 4, which is the 24 in the next check.
        EXPECT_EQ(title.y(), 20);
        EXPECT_DOUBLE_EQ(image.y(), title.height() + 24) << "4 points above the title";
        EXPECT_EQ(image.size(), QSizeF(27, 27));
        EXPECT_DOUBLE_EQ(image.x(), (100 - 27) / 2.0);
        EXPECT_DOUBLE_EQ(title.x() + title.width() / 2, 50);
        const UXTest::Picture empty = UXTest::Picture::render(drop, 1.0);
        // The same pixel is read again once an image is set, so the change from the fill colour to
        // blue shows that the image has grown over it.
        EXPECT_TRUE(UXTest::colorNear(empty.pixel({50.5, 5.5}), UX::velkaFirewallDropViewFillColor(), 6));

        // An empty title takes its own height and the 4-point gap away with it, so the placeholder
        // moves down to 20.
        drop.setTitle(QString());
        EXPECT_EQ(drop.imageRect().y(), 20) << "20 points above the bottom without a title";

        // Much smaller than the 100 by 96 view, so filling the bounds means the icon is scaled up
        // and not drawn at its own size.
        QImage icon(16, 16, QImage::Format_ARGB32_Premultiplied);
        icon.fill(Qt::blue);
        drop.setImage(icon);
        EXPECT_EQ(drop.imageRect(), drop.bounds());
        const UXTest::Picture chosen = UXTest::Picture::render(drop, 1.0);
        EXPECT_TRUE(UXTest::colorNear(chosen.pixel({50.5, 5.5}), Qt::blue, 6)) << "the icon fills the view";
    }
}

TEST(UXFirewallSheetViews, TooltipAndScrollViewBorders)
{
    UXFRTooltip tip(QRectF(0, 0, 80, 30));
    EXPECT_FALSE(tip.attributedTitle());
    // Without a title the size is that of the frame. With one, the height may grow but is not to
    // fall below the frame's 30.
    EXPECT_EQ(tip.intrinsicContentSize(), QSizeF(80, 30));
    tip.setTitle(QStringLiteral("Specify an IP address"));
    ASSERT_TRUE(tip.attributedTitle());
    EXPECT_EQ(tip.titleRect().x(), 6.5);
    EXPECT_GE(tip.intrinsicContentSize().height(), 30);

    UXFRScrollView area(QRectF(0, 0, 100, 60));
    EXPECT_EQ(area.ringColor(), area.borderColor());
    area.showErrorBorder();
    EXPECT_EQ(area.ringColor(), QColor(Qt::red));
    // Hiding the error border does not bring the normal one back: there is no ring at all until
    // showBorder is called.
    area.hideErrorBorder();
    EXPECT_FALSE(area.ringColor());
    area.showBorder();
    EXPECT_FALSE(area.isErrorBorderVisible());
    // Drawn before the error border is shown, so the same pixel on the left edge, at half the
    // height, can be compared in both states.
    const UXTest::Picture picture = UXTest::Picture::render(area, 1.0);
    area.showErrorBorder();
    const UXTest::Picture error = UXTest::Picture::render(area, 1.0);
    EXPECT_TRUE(UXTest::colorNear(error.pixel({0.5, 30.5}), Qt::red, 6));
    EXPECT_FALSE(UXTest::colorNear(picture.pixel({0.5, 30.5}), Qt::red, 6));
}

} // namespace

// A program whose name turns text around is listed as it is stored: its
// controls shown as U+FFFD, the name (and the tool tip's path) isolated, in
// either direction.
TEST(UXFirewallTableViews, TheApplicationCellShowsANameWithControlsAsItIs)
{
    for (auto direction : {UXUserInterfaceLayoutDirectionLeftToRight, UXUserInterfaceLayoutDirectionRightToLeft}) {
        DirectionScope scope(direction);
        UXFirewallTableApplicationCellView cell;
        // U+202E makes the text after it run right to left, so drawn as it is this name would read
        // "evilexe.pdf". The path need not exist for the cell to show it.
        const QString path = QStringLiteral(u"/nowhere/evil\u202Efdp.exe");
        cell.setObjectValue(UXFirewallRuleset::create(path));
        // The control becomes a visible U+FFFD and keeps its place in the name. U+2068 and U+2069
        // around the whole isolate it, so its direction cannot affect the text next to it.
        EXPECT_EQ(cell.stringValue(), QStringLiteral(u"\u2068evil\uFFFDfdp.exe\u2069"));
        EXPECT_EQ(cell.toolTip(), QStringLiteral(u"\u2068/nowhere/evil\uFFFDfdp.exe\u2069"));
    }
}
