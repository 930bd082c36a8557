// The firewall page with many rules (rows collapsed and expanded, a rule
// selected; locked), the add-rule sheet (new, valid and invalid input,
// editing), the countered-rule alert, and the sheet's small views.
#include "UX/buttons/UXPopUpButton.h"
#include "UX/shared/UXFRDropView.h"
#include "UX/shared/UXFRScrollView.h"
#include "UX/shared/UXFirewallAddRuleSheetController.h"
#include "UX/shared/UXFirewallRulesTableController.h"
#include "UX/preferences/pages/UXFirewallPreferencesPageController.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/buttons/NSAlert+VLK.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXTableView.h"
#include "tools/gallery/UXGallery.h"

#include <QPlainTextEdit>
#include <QTableView>

namespace {

// A null host becomes std::nullopt instead of an empty string, so a rule without a host stays
// distinct from one whose host text is empty. For example, rule(nullptr, 23,
// UXFirewallRuleActionBlock) carries a port and an action but no host.
UXFirewallRulePtr rule(const char *host, int port, unsigned action)
{
    return UXFirewallRule::create(host ? std::optional<QString>(QString::fromUtf8(host)) : std::nullopt, port, action);
}

// Rules of a realistic machine: everything plus a few programs.
QList<UXFirewallRulesetPtr> demoRulesets()
{
    QList<UXFirewallRulesetPtr> rulesets;
    // The global ruleset is appended before the loop, so it leads the list and the twelve program
    // rulesets follow it, thirteen in all.
    auto global = UXFirewallRuleset::create(UXFirewallGlobalApplicationPath);
    global->addRule(rule("192.168.1.10", 22, UXFirewallRuleActionAllow));
    global->addRule(rule(nullptr, 23, UXFirewallRuleActionBlock));
    global->addRule(rule("tracker.example.net", 0, UXFirewallRuleActionBlock));
    rulesets << global;
    const char *programs[] = {"/usr/bin/curl",        "/usr/bin/ssh",         "/usr/bin/rsync",
                              "/opt/mail/bin/mailer", "/usr/lib/chat/chat",   "/usr/bin/wget",
                              "/opt/backup/agent",    "/usr/bin/git",         "/usr/local/bin/sync-tool",
                              "/usr/bin/ftp",         "/opt/editor/bin/edit", "/usr/bin/telnet"};
    // The index decides which extra rules a program gets, so that rulesets differ in length. Index
    // 0 (curl) passes both tests below and ends with three rules, index 1 (ssh) passes neither and
    // keeps one, index 2 (rsync) and index 3 (mailer) end with two each.
    int i = 0;
    for (const char *path : programs) {
        auto ruleset = UXFirewallRuleset::create(QString::fromUtf8(path));
        // This rule is added without a condition, so no program ends up with an empty ruleset.
        ruleset->addRule(rule(nullptr, 443, UXFirewallRuleActionAllow));
        if (i % 2 == 0)
            ruleset->addRule(rule("updates.example.org", 80, UXFirewallRuleActionBlock));
        if (i % 3 == 0)
            ruleset->addRule(rule("10.0.0.5", 0, UXFirewallRuleActionAllow));
        rulesets << ruleset;
        ++i;
    }
    return rulesets;
}

// The picture's window owns what has no widget of its own.
template <class T>
void ownWithWindow(QWidget *window, T *object)
{
    // Qt emits destroyed from the QObject destructor, when the widget part of the window is
    // already gone, so the destructor of T must not use the window as a widget. The lambda takes
    // over the only delete: nothing else may delete the object.
    QObject::connect(window, &QObject::destroyed, [object] { delete object; });
}

// Of the three states, "expanded-selection" has no test of its own and is the picture that the
// common steps produce. "locked" changes only the enabled flag, and "collapsed-selection" adds one
// more selection at the end.
std::unique_ptr<QWidget> makePage(const QString &state)
{
    auto *page = new UXFirewallPreferencesPageController(UXPreferencesServices().completed());
    auto window = std::make_unique<UXBaseWindow>(QRectF(0, 0, UXPreferencesPageWidth, 430), UXWindowStyleMaskBorderless);
    window->setBackgroundColor(UX::velkaWindowBackgroundColor());
    window->setContentView(page->view());
    // The page is not a widget and only its view goes into the window, so the controller's
    // lifetime has to be tied to the window separately.
    ownWithWindow(window.get(), page);
    // reset() runs before the pop-up choice and the demo data, so that these have the last word in
    // the picture.
    page->reset();
    page->modeSelectionPopUp()->selectItemWithTag(0);
    UXFirewallRulesTableController *table = page->tableController();
    // The data has to be in place before rows are expanded or selected, because the calls below
    // address rows by index.
    table->setData(demoRulesets());
    table->setEnabled(state != QStringLiteral("locked"));
    // Rows 1 and 3 are expanded in every state, also when the table is disabled, so the locked
    // picture shows the same content as the unlocked one.
    table->expandRow(1);
    table->expandRow(3);
    table->selectRowIndexes(KRIndexSet(1));
    // Either lookup may give null. The inner rule then stays unselected and the rest of the
    // picture is still built.
    if (UXFirewallTableRowView *row = table->rowViewAtRow(1)) {
        if (UXFirewallTableRulesCellView *rules = row->rulesCell())
            rules->selectRow(1);
    }
    // Row 2 was not expanded above, which is what makes this the collapsed case. The call comes
    // last, after the selection of row 1.
    if (state == QStringLiteral("collapsed-selection"))
        table->selectRowIndexes(KRIndexSet(2));
    return window;
}

// "new" matches none of the tests below, so it shows the sheet just as it opens. The other states
// either open it with existing values ("edit") or open it blank and then fill it in or notify it.
std::unique_ptr<QWidget> makeSheet(const QString &state)
{
    auto window = std::make_unique<UXBaseWindow>(QRectF(0, 0, 520, 330), UXWindowStyleMaskBorderless);
    window->setBackgroundColor(UX::velkaWindowBackgroundColor());
    auto *sheet = new UXFirewallAddRuleSheetController;
    ownWithWindow(window.get(), sheet);
    const bool edit = state == QStringLiteral("edit");
    // Only "edit" passes a name, a path and a rule. The other states pass default strings and a
    // null rule, so they all start from the same blank sheet.
    sheet->beginSheetForWindow(window.get(), edit ? QStringLiteral("curl") : QString(),
                               edit ? QStringLiteral("/usr/bin/curl") : QString(),
                               edit ? rule("host-a.example.org", 80, UXFirewallRuleActionAllow) : nullptr, nullptr);
    if (state == QStringLiteral("valid") || state == QStringLiteral("invalid")) {
        const bool valid = state == QStringLiteral("valid");
        // The type is chosen to agree or clash with the text set further down: host names for the
        // list of two hosts, addresses for a list that contains "host-a".
        sheet->destinationTypePopUp()->selectItemWithTag(valid ? UXFirewallDestinationHostNames
                                                               : UXFirewallDestinationAddresses);
        // The handler is called by hand once the pop-up has its new item, and before the port and
        // addresses are filled in, so that the sheet reacts to the type first.
        sheet->destinationTypeSelected();
        sheet->portField()->setStringValue(valid ? QStringLiteral("443") : QString());
        // This too is called by hand, after the text is set, so the sheet sees the new port: "443"
        // when valid, blank when invalid.
        sheet->textFieldDidChanged(*sheet->portField());
        // The invalid text also mixes its separators, a comma and then a semicolon, so one picture
        // covers both kinds.
        sheet->addressesField()->setPlainText(valid ? QStringLiteral("mail.example.org, news.example.org")
                                                    : QStringLiteral("10.0.0.1, 10.0.0.2;host-a"));
    } else if (state == QStringLiteral("missing")) {
        // Any destination, no application, no port: nothing to make a rule of.
        sheet->textFieldDidChanged(*sheet->portField());
    }
    return window;
}

std::unique_ptr<QWidget> makeAlert()
{
    auto window = std::make_unique<UXBaseWindow>(QRectF(0, 0, 480, 220), UXWindowStyleMaskBorderless);
    window->setBackgroundColor(UX::velkaWindowBackgroundColor());
    auto existing = rule("10.0.0.1", 0, UXFirewallRuleActionAllow);
    auto added = rule("10.0.0.1", 443, UXFirewallRuleActionBlock);
    // The three placeholders take the list in order: the program, the existing rule, the added
    // rule. The QString() after "Cancel" stands where a third button title would go.
    auto alert = UXAlert::stylizedAlertWithMessageText(
        UX::localizedString("%@ rule %@ countered with rule %@",
                            {QStringLiteral("curl"), existing->stringValue(), added->stringValue()}),
        UX::localizedString("Remove"), UX::localizedString("Cancel"), QString(),
        UX::localizedString("Do you want to remove countered rule?"));
    alert->setIcon(UX::imageNamed(QStringLiteral("firewall_any_application_colored_icon")));
    // The icon is set before this call so that the sheet opens with it.
    alert->beginSheetForWindow(window.get(), nullptr);
    return window;
}

} // namespace

// Each entry lists its state names beside the builder that draws them. A name must be spelled just
// as the builder compares it, because an unmatched one raises no error and gives the default
// picture.
UX_GALLERY_AREA(firewall)
{
    // The size repeats the window rectangle in makePage(), so a change to one has to be made in
    // the other. The same holds for the sheet and alert entries.
    gallery.add({QStringLiteral("page"), QStringLiteral("UXFirewallPreferencesPageController with many rules"),
                 QSizeF(UXPreferencesPageWidth, 430),
                 {QStringLiteral("expanded-selection"), QStringLiteral("collapsed-selection"), QStringLiteral("locked")},
                 [](UXGalleryContext &context) { return makePage(context.state); }, UX::velkaWindowBackgroundColor()});

    gallery.add({QStringLiteral("add-rule-sheet"), QStringLiteral("UXFirewallAddRuleSheetController"),
                 QSizeF(520, 330),
                 {QStringLiteral("new"), QStringLiteral("missing"), QStringLiteral("valid"), QStringLiteral("invalid"),
                  QStringLiteral("edit")},
                 [](UXGalleryContext &context) { return makeSheet(context.state); }, UX::velkaWindowBackgroundColor()});

    gallery.add({QStringLiteral("countered-rule-alert"), QStringLiteral("Countered-rule alert"), QSizeF(480, 220),
                 {QStringLiteral("normal")}, [](UXGalleryContext &) { return makeAlert(); },
                 UX::velkaWindowBackgroundColor()});

    gallery.add({QStringLiteral("drop-view"), QStringLiteral("UXFRDropView"), QSizeF(116, 116),
                 {QStringLiteral("empty"), QStringLiteral("untitled"), QStringLiteral("application")},
                 [](UXGalleryContext &context) -> std::unique_ptr<QWidget> {
                     // The holder leaves a margin of 10 on every side of the drop view: 10 + 96 +
                     // 10 = 116.
                     auto holder = std::make_unique<UXView>(QRectF(0, 0, 116, 116));
                     auto *drop = new UXFRDropView(QRectF(10, 10, 96, 96));
                     // "untitled" matches neither this test nor the next, so it shows the view as
                     // constructed. "application" gets an image but no title.
                     if (context.state == QStringLiteral("empty"))
                         drop->setTitle(UX::localizedString("Add application"));
                     if (context.state == QStringLiteral("application"))
                         drop->setImage(UX::imageNamed(QStringLiteral("firewall_any_application_colored_icon")));
                     holder->addSubview(drop);
                     return holder;
                 },
                 UX::velkaSheetWindowBackgroundColor()});

    gallery.add({QStringLiteral("small-views"), QStringLiteral("UXFRScrollView, UXFRTooltip, UXFirewallDropView"),
                 QSizeF(420, 120),
                 {QStringLiteral("border"), QStringLiteral("error-border")},
                 [](UXGalleryContext &context) -> std::unique_ptr<QWidget> {
                     auto holder = std::make_unique<UXView>(QRectF(0, 0, 420, 120));
                     // The rectangles are written for a left-to-right layout and passed through
                     // the holder's conversion, so the holder has to exist first. As written, the
                     // three views span 10 to 160, 170 to 310 and 320 to 410, with gaps of 10
                     // inside the width of 420.
                     auto *area = new UXFRScrollView(holder->invertLayoutRectIfDirectionIsRightToLeft(
                         QRectF(10, 10, 150, 100)));
                     area->textView()->setPlainText(QStringLiteral("10.0.0.1\nhost-a"));
                     // The text is the same in both states, so the border is the only thing that
                     // differs between the two pictures.
                     if (context.state == QStringLiteral("error-border"))
                         area->showErrorBorder();
                     holder->addSubview(area);
                     auto *tip = new UXFRTooltip(holder->invertLayoutRectIfDirectionIsRightToLeft(
                         QRectF(170, 60, 140, 50)));
                     tip->setTitle(UX::localizedString("Specify an IP address"));
                     holder->addSubview(tip);
                     auto *drop = new UXFirewallDropView(holder->invertLayoutRectIfDirectionIsRightToLeft(
                         QRectF(320, 10, 90, 100)));
                     drop->setTitle(UX::localizedString("Add application"));
                     drop->setPlaceholderImage(UX::imageNamed(QStringLiteral("firewall_any_application_icon")));
                     holder->addSubview(drop);
                     return holder;
                 },
                 UX::velkaSheetWindowBackgroundColor()});
}
