// The add-rule sheet: splitting the address text, the validation and its
// marks as tables, the rules the input stands for, and the sheet itself:
// opening for a new and an edited rule, choosing the application (what is
// dropped resolved to the program it is, or refused), and confirming on the
// test clock.
#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXFRDiscloseButton.h"
#include "UX/buttons/UXPopUpButton.h"
#include "UX/shared/UXFRDropView.h"
#include "UX/shared/UXFRScrollView.h"
#include "UX/shared/UXFRApplicationPath.h"
#include "UX/shared/UXFirewallAddRuleSheetController.h"
#include "UX/shared/UXFirewallRuleset.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "platform/KRFakeScheduler.h"
#include "tests/support/FifoTrap.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Sheet = UXFirewallAddRuleSheetController;

// Flattens the result to bare address strings. No list at all and an empty list both come out
// empty here, so the null-text case has to be asserted on extractAddresses itself.
QStringList addressesOf(const QString &text)
{
    QStringList out;
    if (const auto addresses = extractAddresses(text)) {
        for (const auto &entry : *addresses)
            out << entry.address;
    }
    return out;
}

TEST(UXFirewallAddRuleSheet, AddressesAreSplitOnCommasBlanksSemicolonsAndLineFeeds)
{
    // Null text gives no list at all.
    EXPECT_FALSE(extractAddresses(QString()));
    struct Case
    {
        const char *text;
        QStringList addresses;
    };
    // Runs of mixed separators yield no empty entries: "a;;a, b" becomes a and b, with the repeat
    // merged into the first a. Tabs around an address are dropped too.
    const Case cases[] = {
        {"10.0.0.1, 10.0.0.2;host-a", {"10.0.0.1", "10.0.0.2", "host-a"}},
        {"a.example.org\nb.example.org\n", {"a.example.org", "b.example.org"}},
        {" , ;\n", {}},
        {"a;;a, b", {"a", "b"}},
        {"\ta.example.org\t", {"a.example.org"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(addressesOf(QString::fromUtf8(c.text)), c.addresses) << c.text;

    // A repeated address keeps the range of its last occurrence.
    const auto repeated = extractAddresses(QStringLiteral("a, b, a"));
    // In "a, b, a" the letters sit at offsets 0, 3 and 6. The merged a stays first in the list but
    // reports location 6, so a caller must not expect locations to rise along the list.
    ASSERT_TRUE(repeated);
    ASSERT_EQ(repeated->size(), 2);
    EXPECT_EQ(repeated->at(0).range.location, 6);
    EXPECT_EQ(repeated->at(0).range.length, 1);
}

// Runs the static validation alone, with no sheet open. Each row pairs an input with the verdict,
// the locations to underline and whether addresses are missing.
TEST(UXFirewallAddRuleSheet, ValidationTable)
{
    const QString text3 = QStringLiteral("10.0.0.1, 10.0.0.2;host-a");
    // With no separator in it, the run of digits is one entry, so a single invalid range at 0 is
    // expected.
    const QString long46 = QString(46, u'1');
    struct Case
    {
        // Wide enough to hold 70000 as it is; a 16-bit type would wrap it to 4464, which looks
        // like a usable port.
        qint64 port;
        int destination;
        bool application;
        QString text;
        bool enabled;
        QList<qsizetype> invalidAt; // locations of the underlined ranges
        bool noAddresses;
    };
    // A port alone is enough for host names without text (the 443 row), and then no missing
    // address is reported. An application does not have that effect: with " ;, " the addresses
    // still count as missing. In both 70000 rows the port by itself refuses the input, so no range
    // and no missing address is expected.
    const Case cases[] = {
        // IP addresses: host-a is underlined; host names: the two addresses.
        {0, UXFirewallDestinationAddresses, false, text3, false, {19}, false},
        {0, UXFirewallDestinationHostNames, true, text3, false, {0, 10}, false},
        {0, UXFirewallDestinationAddresses, false, long46, false, {0}, false},
        {0, UXFirewallDestinationAddresses, false, QStringLiteral("fe80::1%en0, ::1"), true, {}, false},
        // Any destination, no application, no port: nothing to make.
        {0, UXFirewallDestinationAny, false, QString(), false, {}, false},
        {0, UXFirewallDestinationAny, true, QString(), true, {}, false},
        {443, UXFirewallDestinationHostNames, false, QString(), true, {}, false},
        {0, UXFirewallDestinationHostNames, false, QString(), false, {}, true},
        {0, UXFirewallDestinationHostNames, true, QStringLiteral(" ;, "), false, {}, true},
        {70000, UXFirewallDestinationAny, true, QString(), false, {}, false},
        {70000, UXFirewallDestinationHostNames, true, QStringLiteral("a.example.org"), false, {}, false},
        {65535, UXFirewallDestinationAny, false, QString(), true, {}, false},
    };
    for (const Case &c : cases) {
        const Sheet::Validation v = Sheet::validate(c.port, c.destination, c.application, c.text);
        SCOPED_TRACE(c.text.toStdString() + " port " + std::to_string(c.port));
        EXPECT_EQ(v.addEnabled, c.enabled);
        // Errors are shown exactly when adding is refused, in each row of the table.
        EXPECT_EQ(v.showErrors, !c.enabled);
        // Compares where the ranges start, not how long they are. The length is covered by the
        // sheet test that cuts "host-a" out of the text.
        QList<qsizetype> at;
        for (const UXRange &range : v.invalidRanges)
            at << range.location;
        EXPECT_EQ(at, c.invalidAt);
        EXPECT_EQ(v.noAddresses, c.noAddresses);
    }
}

TEST(UXFirewallAddRuleSheet, MarksSayWhatIsMissing)
{
    // The same tip is expected wherever both port and application are missing, whatever the
    // destination.
    const QString needPort = QStringLiteral("Specify the port number or choose the app");
    // Any destination, no application, empty port: red port with the tip.
    auto v = Sheet::validate(0, UXFirewallDestinationAny, false, QString());
    // errorMarks takes the verdict together with the input it came from, so both calls must be
    // given the same values or the marks describe another input.
    auto marks = Sheet::errorMarks(v, 0, UXFirewallDestinationAny, false, QString());
    EXPECT_TRUE(marks.portErrorBorder);
    EXPECT_EQ(marks.portToolTip, needPort);
    EXPECT_FALSE(marks.addressErrorBorder);

    // IP addresses without any: the address area and the port both.
    v = Sheet::validate(0, UXFirewallDestinationAddresses, false, QString());
    marks = Sheet::errorMarks(v, 0, UXFirewallDestinationAddresses, false, QString());
    EXPECT_TRUE(marks.addressErrorBorder);
    EXPECT_EQ(marks.addressToolTip, QStringLiteral("Specify an IP address"));
    // The two marks are independent: the address tip does not replace the port tip when both are
    // missing.
    EXPECT_EQ(marks.portToolTip, needPort);

    // Host names with an application chosen: the address area only.
    v = Sheet::validate(0, UXFirewallDestinationHostNames, true, QStringLiteral(";"));
    // A lone separator holds no address, so it is marked like an empty field. The chosen
    // application removes the need for a port.
    marks = Sheet::errorMarks(v, 0, UXFirewallDestinationHostNames, true, QStringLiteral(";"));
    EXPECT_EQ(marks.addressToolTip, QStringLiteral("Specify an FQDN"));
    EXPECT_FALSE(marks.portErrorBorder);

    // A port past the last one is marked whatever the destination.
    v = Sheet::validate(70000, UXFirewallDestinationHostNames, true, QStringLiteral("a.example.org"));
    marks = Sheet::errorMarks(v, 70000, UXFirewallDestinationHostNames, true, QStringLiteral("a.example.org"));
    EXPECT_TRUE(marks.portErrorBorder);
    // The border comes without a tip, since the tip asks for a missing port and here one was
    // given.
    EXPECT_TRUE(marks.portToolTip.isEmpty());
}

TEST(UXFirewallAddRuleSheet, OneRulePerAddressOrOneWithoutAHost)
{
    // Host names with no text and a port still make a rule: it matches any host on port 443.
    auto rules = Sheet::rulesForInput(443, UXFirewallDestinationHostNames, UXFirewallRuleActionBlock, QString());
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_TRUE(rules[0]->isAnyHost());
    EXPECT_EQ(rules[0]->port(), 443);

    // Port 0 stands for any port. The line feed and the comma both separate, giving three entries;
    // 256 is past 255, the highest value of an IPv4 part, so the middle one is dropped while its
    // neighbours keep their order.
    rules = Sheet::rulesForInput(0, UXFirewallDestinationAddresses, UXFirewallRuleActionAllow,
                                 QStringLiteral("10.0.0.1\n192.168.1.256, fe80::1%en0"));
    ASSERT_EQ(rules.size(), 2u) << "192.168.1.256 makes no rule";
    EXPECT_EQ(*rules[0]->host(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(*rules[1]->host(), QStringLiteral("fe80::1%en0"));
    EXPECT_TRUE(rules[1]->isAllow());
    EXPECT_TRUE(rules[1]->isAnyPort());

    // With any destination, text left in the address field must not turn into hosts.
    rules = Sheet::rulesForInput(80, UXFirewallDestinationAny, UXFirewallRuleActionAllow, QStringLiteral("ignored"));
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_TRUE(rules[0]->isAnyHost());
}

// Members are destroyed in reverse order, so the sheet goes before the window it was opened on,
// and the folder and clock outlive both. Keep that order when adding members.
struct SheetFixture : ::testing::Test
{
    KRFakeScheduler clock;
    // Removed with its contents when the fixture ends, so files made here need no cleanup.
    QTemporaryDir dir;
    UXBaseWindow window{QRectF(0, 0, 600, 400)};
    Sheet sheet;
    // Stays empty until the block runs, which is how a test tells a confirmed sheet from a
    // cancelled one.
    std::optional<std::pair<QString, std::vector<UXFirewallRulePtr>>> result;

    // The block captures the fixture and overwrites the result at each call, so a test that
    // confirms several times must reset or read it in between.
    Sheet::ProcessingBlock block()
    {
        return [this](const QString &path, const std::vector<UXFirewallRulePtr> &rules) {
            result = std::make_pair(path, rules);
        };
    }

    QString makeFile(const QString &name, bool executable)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns a string.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        // Closing writes out the buffered text, so the sheet finds a complete file.
        file.close();
        if (executable)
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        // The path is not canonical: a link in the temporary folder's own path stays in it. Tests
        // that compare with a resolved program canonicalise it first.
        return path;
    }

    void endSheet()
    {
        // Steps just past the completion delay, then delivers the queued events. The tests look at
        // the result after this, not straight after pressing a button.
        clock.advance(UXBaseWindow::kSheetCompletionDelay + 0.01);
        KRTest::drainEvents();
    }
};

TEST_F(SheetFixture, EditingOpensWithTheRulesValuesAndKeepsTheApplication)
{
    const QString program = makeFile(QStringLiteral("viewer"), true);
    const auto rule = UXFirewallRule::create(QStringLiteral("host-a.example.org"), 80, UXFirewallRuleActionAllow);
    sheet.beginSheetForWindow(&window, QStringLiteral("Viewer"), program, rule, block());
    // U+2068 and U+2069 isolate the application name, so a right-to-left name cannot reorder the
    // rest of the title.
    EXPECT_EQ(sheet.ruleTitle()->title(), QStringLiteral(u"Edit Rule: \u2068Viewer\u2069"));
    // The destination type is not passed in; it follows from the rule's host, which is a name and
    // not an IP address.
    EXPECT_EQ(sheet.destinationType(), UXFirewallDestinationHostNames);
    EXPECT_EQ(sheet.addressText(), QStringLiteral("host-a.example.org"));
    EXPECT_EQ(sheet.port(), 80);
    EXPECT_EQ(sheet.action(), unsigned(UXFirewallRuleActionAllow));
    EXPECT_TRUE(sheet.addButton()->isEnabled());
    EXPECT_EQ(sheet.addButton()->title(), QStringLiteral("Save"));
    // An edited rule keeps its application: the disclosure button is hidden and the well is
    // disabled.
    EXPECT_TRUE(sheet.disclosureButton()->isHidden());
    EXPECT_FALSE(sheet.applicationDropView()->isEnabled());
    EXPECT_TRUE(sheet.isAddressAreaShown());

    // Changed to a block rule for two hosts, then saved.
    sheet.actionModePopUp()->selectItemWithTag(UXFirewallRuleActionBlock);
    // Both hosts should come back as separate rules sharing port 80 and the new action.
    sheet.addressesField()->setPlainText(QStringLiteral("host-a.example.org, host-b.example.org"));
    sheet.addButtonPressed();
    endSheet();
    // ASSERT stops the test here, since reading an empty result below would be undefined.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->first, program);
    ASSERT_EQ(result->second.size(), 2u);
    EXPECT_FALSE(result->second[1]->isAllow());
    EXPECT_EQ(result->second[1]->port(), 80);

    // The next opening starts afresh.
    sheet.beginSheetForWindow(&window, QString(), QString(), nullptr, block());
    // The same sheet object is reused with no rule, name or path, so anything left from the edited
    // rule would show up in these checks.
    EXPECT_EQ(sheet.ruleTitle()->title(), QStringLiteral("New Rule"));
    EXPECT_FALSE(sheet.disclosureButton()->isHidden());
    EXPECT_TRUE(sheet.applicationDropView()->isEnabled());
    EXPECT_TRUE(sheet.addressText().isEmpty());
    EXPECT_EQ(sheet.destinationType(), UXFirewallDestinationAny);
    // Any destination with neither application nor port describes no rule, so there is nothing to
    // create yet.
    EXPECT_FALSE(sheet.addButton()->isEnabled());
    EXPECT_EQ(sheet.addButton()->title(), QStringLiteral("Create"));
    sheet.cancelButtonPressed();
}

TEST_F(SheetFixture, ANewRuleNeedsAnApplicationOrAPortAndGoesToAllApplicationsWithoutOne)
{
    sheet.beginSheetForWindow(&window, QString(), QString(), nullptr, block());
    sheet.portField()->setStringValue(QString());
    // Setting the value in code is followed by the change handler, as typing would do, so that the
    // sheet validates again.
    sheet.textFieldDidChanged(*sheet.portField());
    EXPECT_FALSE(sheet.addButton()->isEnabled());
    EXPECT_TRUE(sheet.currentErrorMarks().portErrorBorder);
    // The ring and the tip on the real controls must agree with the computed marks.
    EXPECT_FALSE(sheet.portErrorRing()->isHidden());
    EXPECT_EQ(sheet.portField()->toolTip(), QStringLiteral("Specify the port number or choose the app"));

    // A plain document is no application.
    sheet.dropView(*sheet.applicationDropView(), makeFile(QStringLiteral("notes.txt"), false));
    // The refused document leaves the sheet without an application, so the missing port still
    // blocks Create.
    EXPECT_FALSE(sheet.applicationPath());
    EXPECT_FALSE(sheet.addButton()->isEnabled());

    const QString program = makeFile(QStringLiteral("tool"), true);
    sheet.dropView(*sheet.applicationDropView(), program);
    ASSERT_TRUE(sheet.applicationPath());
    EXPECT_TRUE(sheet.addButton()->isEnabled());
    EXPECT_EQ(sheet.ruleTitle()->title(), QStringLiteral(u"New Rule: \u2068tool\u2069"));
    EXPECT_TRUE(sheet.portErrorRing()->isHidden());
    // Choosing a program lifts the need for a port, so the old tip has to be cleared along with
    // the ring.
    EXPECT_TRUE(sheet.portField()->toolTip().isEmpty());

    // Back to all applications: a port is needed again.
    sheet._allApplicationsMenuItemSelected();
    EXPECT_FALSE(sheet.addButton()->isEnabled());
    sheet.portField()->setStringValue(QStringLiteral("443"));
    sheet.textFieldDidChanged(*sheet.portField());
    EXPECT_TRUE(sheet.addButton()->isEnabled());
    sheet.addButtonPressed();
    endSheet();
    ASSERT_TRUE(result);
    // A rule for all applications is reported under the global path constant, so the receiver can
    // tell it from a rule for one program.
    EXPECT_EQ(result->first, UXFirewallGlobalApplicationPath);
    ASSERT_EQ(result->second.size(), 1u);
    EXPECT_EQ(result->second[0]->port(), 443);
    EXPECT_FALSE(result->second[0]->isAllow()) << "a new rule blocks unless told otherwise";
}

TEST_F(SheetFixture, AnyPortShowsTheEmptyFieldWithAll)
{
    const QString program = makeFile(QStringLiteral("viewer"), true);
    // Port 0 means any port and must appear as an empty field, with the placeholder "All" in its
    // place, never as the digit 0; 8080 appears as typed.
    const struct
    {
        int port;
        const char *shown;
    } cases[] = {{0, ""}, {8080, "8080"}};
    for (const auto &c : cases) {
        // No host is given, so the rule matches any host and the port is the one value that
        // varies.
        const auto rule = UXFirewallRule::create(std::nullopt, c.port, UXFirewallRuleActionBlock);
        sheet.beginSheetForWindow(&window, QStringLiteral("Viewer"), program, rule, block());
        EXPECT_EQ(sheet.portField()->stringValue(), QString::fromLatin1(c.shown));
        EXPECT_EQ(sheet.portField()->placeholderString(), QStringLiteral("All"));
        EXPECT_EQ(sheet.port(), c.port);
        EXPECT_TRUE(sheet.addButton()->isEnabled()) << c.port; // an application is chosen
        sheet.cancelButtonPressed();
        // Lets the cancelled sheet finish closing before the next case opens it again.
        endSheet();
    }
}

TEST_F(SheetFixture, InvalidAddressesAreUnderlinedAndCancelCallsNothing)
{
    sheet.beginSheetForWindow(&window, QString(), QString(), nullptr, block());
    sheet.destinationTypePopUp()->selectItemWithTag(UXFirewallDestinationAddresses);
    // The handler is called by hand after the selection, as a click on the menu would do; it
    // brings up the address area.
    sheet.destinationTypeSelected();
    EXPECT_TRUE(sheet.isAddressAreaShown());
    EXPECT_FALSE(sheet.addressesField()->isReadOnly());
    EXPECT_TRUE(sheet.addressFieldScrollView()->isErrorBorderVisible()) << "no address yet";
    EXPECT_EQ(sheet.addressFieldScrollView()->toolTip(), QStringLiteral("Specify an IP address"));

    sheet.addressesField()->setPlainText(QStringLiteral("10.0.0.1, 10.0.0.2;host-a"));
    // No handler call is needed here: changing the text of the address field is enough to validate
    // again.
    EXPECT_FALSE(sheet.addButton()->isEnabled());
    const QString text = sheet.addressesField()->toPlainText();
    const auto underlines = sheet.addressFieldScrollView()->errorUnderlines();
    ASSERT_EQ(underlines.size(), 1);
    // Ranges are offsets into the plain text, so cutting the text at the range must give back
    // exactly the bad entry.
    EXPECT_EQ(text.mid(underlines[0].location, underlines[0].length), QStringLiteral("host-a"));
    // The border marks a missing address and the underline a wrong one; once there is text, the
    // border must go.
    EXPECT_FALSE(sheet.addressFieldScrollView()->isErrorBorderVisible());
    // A thick red line under "host-a" only: 2 points high, from its first letter to its last.
    const QList<QRectF> lines = sheet.addressFieldScrollView()->errorUnderlineRects();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_DOUBLE_EQ(lines[0].height(), UXFRScrollView::kErrorUnderlineThickness);
    QTextCursor first(sheet.addressesField()->document());
    // A cursor at the start of the range gives the x position of the first letter, to compare with
    // the left end of the line.
    first.setPosition(int(underlines[0].location));
    EXPECT_NEAR(lines[0].x(), sheet.addressesField()->cursorRect(first).x(), 1);
    EXPECT_GT(lines[0].width(), 20);
    const QImage picture = sheet.addressesField()->grab().toImage();
    const double scale = picture.devicePixelRatio();
    // Cursor and underline rectangles are in viewport coordinates, while the picture covers the
    // whole widget. This offset is added before scaling to device pixels; without it the samples
    // land beside the line.
    const QPointF inText = sheet.addressesField()->viewport()->mapTo(sheet.addressesField(), QPoint(0, 0));
    const auto isRed = [&](double x, double y) {
        const QColor c = picture.pixelColor(QPointF((x + inText.x()) * scale, (y + inText.y()) * scale).toPoint());
        // Loose limits, so that smoothing at the edges of the line still counts as red.
        return c.red() > 180 && c.green() < 90 && c.blue() < 90;
    };
    int redRows = 0;
    // Walks down through the middle of the line one device pixel at a time, from 3 points above to
    // 3 below.
    for (double y = lines[0].y() - 3; y < lines[0].bottom() + 3; y += 1 / scale)
        redRows += isRed(lines[0].center().x(), y) ? 1 : 0;
    // One row may be lost to rounding: at scale 1 at least 1 red row is needed, at scale 2 at
    // least 3 of 4.
    EXPECT_GE(redRows, int(2 * scale) - 1) << "thick, not a hairline";
    // Samples 20 points left of host-a at the height of the line, which falls under the valid
    // address before it.
    EXPECT_FALSE(isRed(sheet.addressesField()->cursorRect(first).x() - 20, lines[0].center().y()))
        << "the valid addresses stay plain";

    sheet.addressesField()->setPlainText(QStringLiteral("10.0.0.1, 10.0.0.2"));
    EXPECT_TRUE(sheet.addButton()->isEnabled());
    EXPECT_TRUE(sheet.addressFieldScrollView()->errorUnderlines().isEmpty());
    // Both the ranges and the drawn rectangles must go once the text is valid, or a stale line
    // would stay on screen.
    EXPECT_TRUE(sheet.addressFieldScrollView()->errorUnderlineRects().isEmpty());
    sheet.cancelButtonPressed();
    endSheet();
    // Checked after the completion delay has passed, so a late call of the block would be caught
    // as well.
    EXPECT_FALSE(result);
}

// The well takes the program a dropped item is (links resolved) and names
// the rule by it, or refuses the item: the well shows no application again
// and Create waits for one (or a port).
TEST_F(SheetFixture, TheWellTakesTheProgramADroppedItemIsOrRefusesIt)
{
    // Opening a FIFO for reading normally blocks until a writer comes, so a sheet that opened the
    // dropped item to inspect it could hang. The trap records such an attempt.
    FifoTrap trap;
    // Canonical, because the sheet reports the resolved path; otherwise a link in the temporary
    // folder's path would make the comparison fail.
    const QString tool = QFileInfo(makeFile(QStringLiteral("tool"), true)).canonicalFilePath();
    const QString other = makeFile(QStringLiteral("other"), true);
    const QString link = dir.filePath(QStringLiteral("tool-link"));
    ASSERT_TRUE(QFile::link(tool, link));
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_TRUE(trap.make(fifo));
    const QString folder = dir.filePath(QStringLiteral("Folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString document = makeFile(QStringLiteral("notes.txt"), false);
    // The program /proc/self/exe leads to, worked out separately as the expected value.
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();

    struct Case
    {
        const char *what;
        QString dropped;
        QString program; // empty: refused
    };
    const Case cases[] = {
        {"a program", tool, tool},
        {"a link to a program", link, tool},
        {"the kernel's link to this process's program", QStringLiteral("/proc/self/exe"), self},
        {"a FIFO", fifo, {}},
        {"a folder that is no application", folder, {}},
        {"a file that is not executable", document, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous case's result, so a block that was not called cannot pass on old
        // data.
        result.reset();
        sheet.beginSheetForWindow(&window, QString(), QString(), nullptr, block());
        // Another program first: a refused item does not leave it shown.
        sheet.dropView(*sheet.applicationDropView(), other);
        ASSERT_TRUE(sheet.applicationPath());
        sheet.dropView(*sheet.applicationDropView(), c.dropped);
        if (c.program.isEmpty()) {
            // The refusal must undo the earlier choice everywhere it shows: path, well title,
            // picture, rule title and Create.
            EXPECT_FALSE(sheet.applicationPath());
            EXPECT_EQ(sheet.applicationDropView()->title(), QStringLiteral("Add application"));
            EXPECT_TRUE(sheet.applicationDropView()->image().isNull());
            EXPECT_EQ(sheet.ruleTitle()->title(), QStringLiteral("New Rule"));
            EXPECT_FALSE(sheet.addButton()->isEnabled());
            EXPECT_EQ(sheet.portField()->toolTip(), QStringLiteral("Specify the port number or choose the app"));
            sheet.cancelButtonPressed();
            endSheet();
            EXPECT_FALSE(result);
            continue;
        }
        ASSERT_TRUE(sheet.applicationPath());
        // For the link cases this is the target's path, not the dropped one.
        EXPECT_EQ(sheet.applicationPath()->executablePath(), c.program);
        EXPECT_EQ(sheet.ruleTitle()->title(), QStringLiteral(u"New Rule: \u2068") + QFileInfo(c.program).fileName() + QChar(0x2069));
        EXPECT_FALSE(sheet.applicationDropView()->image().isNull());
        EXPECT_TRUE(sheet.addButton()->isEnabled());
        sheet.addButtonPressed();
        endSheet();
        ASSERT_TRUE(result);
        // The receiver gets the same resolved path the sheet showed, so the rule belongs to the
        // program and not to the link.
        EXPECT_EQ(result->first, c.program);
    }
    // Asked once after the loop, so it covers the handling of every dropped item above.
    EXPECT_FALSE(trap.sprung()) << "a FIFO was waited on";
}



// The desktop folders of a test: XDG_DATA_HOME and XDG_DATA_DIRS under a
// folder of its own while it lives.
class SheetDataFolders
{
public:
    // The old values are read in the initialisers, before the body overwrites them. The
    // environment belongs to the whole process, so objects of this class must be nested, not
    // overlapped, for the restoring to work out.
    explicit SheetDataFolders(const QString &root)
        : m_Home(qgetenv("XDG_DATA_HOME")), m_Dirs(qgetenv("XDG_DATA_DIRS")),
          m_HadHome(qEnvironmentVariableIsSet("XDG_DATA_HOME")), m_HadDirs(qEnvironmentVariableIsSet("XDG_DATA_DIRS"))
    {
        qputenv("XDG_DATA_HOME", (root + QStringLiteral("/share")).toUtf8());
        qputenv("XDG_DATA_DIRS", (root + QStringLiteral("/system-share")).toUtf8());
        // Purged after the variables change, so that applications looked up under the old folders
        // are not served from the cache.
        UXFRApplicationPath::purgeCache();
    }
    ~SheetDataFolders()
    {
        restore("XDG_DATA_HOME", m_Home, m_HadHome);
        restore("XDG_DATA_DIRS", m_Dirs, m_HadDirs);
        // Purged again once the old folders are back, or later tests could see entries from this
        // test's folder.
        UXFRApplicationPath::purgeCache();
    }

private:
    static void restore(const char *name, const QByteArray &value, bool had)
    {
        // An unset variable must be removed again, not set to empty.
        if (had)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    QByteArray m_Home;
    QByteArray m_Dirs;
    // Needed beside the saved values because qgetenv returns an empty array both for an unset and
    // for an empty variable.
    bool m_HadHome;
    bool m_HadDirs;
};

// A desktop entry the user keeps somewhere ("Tool Entry") launches a program
// that the installed entry names "Tool". The rule is the program's (its
// path is all the list keeps), and the sheet names it as the rules table
// names that program, before and after the rule is made.
TEST_F(SheetFixture, AProgramChosenThroughADesktopEntryIsNamedAsTheRulesTableNamesIt)
{
    // Declared first so that it lasts for the whole test; it is destroyed before the fixture
    // removes the folder it points into.
    const SheetDataFolders folders(dir.path());
    const QString program = QFileInfo(makeFile(QStringLiteral("tool"), true)).canonicalFilePath();
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("share/applications"))));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Desktop"))));
    const auto writeEntry = [](const QString &path, const QByteArray &name, const QString &exec) {
        QFile file(path);
        // ASSERT leaves just this lambda, not the test, so after a failed open the test goes on
        // without the entry.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec.toUtf8() + " %F\n");
    };
    // share/applications lies under the XDG_DATA_HOME set above, which makes this the installed
    // entry. The Desktop folder used next is outside both data folders.
    writeEntry(dir.filePath(QStringLiteral("share/applications/tool.desktop")), "Tool", program);
    const QString chosen = dir.filePath(QStringLiteral("Desktop/tool-entry.desktop"));
    writeEntry(chosen, "Tool Entry", program);

    sheet.beginSheetForWindow(&window, QString(), QString(), nullptr, block());
    sheet.dropView(*sheet.applicationDropView(), chosen);
    ASSERT_TRUE(sheet.applicationPath());
    // The title says Tool although the dropped entry calls itself Tool Entry: the name comes from
    // the program, not from the entry used to choose it.
    EXPECT_EQ(sheet.ruleTitle()->title(), QStringLiteral(u"New Rule: \u2068Tool\u2069"));
    sheet.addButtonPressed();
    endSheet();
    ASSERT_TRUE(result);
    // The block receives the program named in Exec, not the path of the desktop file.
    EXPECT_EQ(result->first, program);
    // A ruleset made from the path alone arrives at the same name, so the title does not change
    // once the rule is in the table.
    EXPECT_EQ(UXFirewallRuleset::create(result->first)->applicationName(), QStringLiteral("Tool"));
}

} // namespace

