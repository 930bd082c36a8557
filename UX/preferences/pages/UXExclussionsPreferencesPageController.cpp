/*
 * Runs a preferences page whose switch selects between exclusion tabs for paths, web sites and
 * applications, plus the registered ones. loadContent() creates the tabs and the empty container,
 * pageDidLoad() puts their views into it, and showTab() then picks one by tag and reloads it.
 * Reset, lock and terminate go to all tabs, hidden ones included. Edits travel from a tab's model
 * to its writeContent(), which compares with the configuration before it sets anything, while the
 * tab reports user actions to the page, which extends the right.
 */
#include "UX/preferences/pages/UXExclussionsPreferencesPageController.h"

#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"
#include "UX/buttons/UXButton.h"
#include "UX/preferences/UXPreferencesPageFactory.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/UXColoredView.h"

#include <QHeaderView>
#include <QSet>
#include <QTableView>

UX_PREFERENCES_PAGE(UXExclussionsPreferencesPageIdentifier, UXExclussionsPreferencesPageController)

namespace {

// These are keys that model() compares with, not the text on screen. The constructor sets the
// translated titles separately, in the same order as the columns.
const QString kPathColumn = QStringLiteral("Path");
const QString kScannerColumn = QStringLiteral("Scanner");
const QString kSentraGuardColumn = QStringLiteral("SentraGuard");

QVariantList variants(const QStringList &strings)
{
    return QVariantList(strings.cbegin(), strings.cend());
}

// The paths whose flag is set, as a set: the stored order does not count.
QSet<QString> flaggedPaths(const QList<UXExcludedPath> &paths, bool scanner)
{
    // As a set, a path listed twice counts once, and reordering the rows does not look like a
    // change.
    QSet<QString> set;
    for (const UXExcludedPath &path : paths)
        if (scanner ? path.excludedFromScanner() : path.excludedFromSentraGuard())
            set.insert(path.path());
    return set;
}

// Values of another type are skipped, so the result can be shorter than the content.
QList<UXExcludedPath> excludedPaths(const QVariantList &content)
{
    QList<UXExcludedPath> paths;
    for (const QVariant &value : content)
        if (value.canConvert<UXExcludedPath>())
            paths << value.value<UXExcludedPath>();
    return paths;
}

} // namespace

// ---- Paths

UXSentraGuardExclussionsViewController::UXSentraGuardExclussionsViewController(const UXPreferencesServices &services)
    : UXExclusionsListTabController(QStringLiteral("SentraGuardExclussionsView"), services,
                                    kQXExclussionsFileSystemPath, {kPathColumn, kScannerColumn, kSentraGuardColumn})
{
    exclusionsModel().setColumnTitles(
        {UX::localizedString("Path"), UX::localizedString("Scanner"), UX::localizedString("Sentra Guard")});
}

// Joins the two stored lists into one row per matching path, with the scanner's entries first.
// Example: scanner /a and guard /a, /b give /a with both flags and /b as the guard list had it.
// The comparison is by exact path string, so two spellings of one folder stay two rows.
QList<UXExcludedPath> UXSentraGuardExclussionsViewController::mergedPaths(const QList<UXExcludedPath> &scanner,
                                                                          const QList<UXExcludedPath> &sentraGuard)
{
    QList<UXExcludedPath> merged = scanner;
    for (const UXExcludedPath &path : sentraGuard) {
        auto found = std::find_if(merged.begin(), merged.end(),
                                  [&](const UXExcludedPath &entry) { return entry.path() == path.path(); });
        if (found != merged.end())
            found->setExcludedFromSentraGuard(true);
        else
            merged << path;
    }
    return merged;
}

QVariantList UXSentraGuardExclussionsViewController::storedContent()
{
    QVariantList content;
    if (!config())
        return content;
    for (const UXExcludedPath &path : mergedPaths(config()->scanExcludedPaths(), config()->sentraGuardExcludedPaths()))
        content << QVariant::fromValue(path);
    return content;
}

void UXSentraGuardExclussionsViewController::writeContent()
{
    // Only after the user's own change, and only what differs.
    if (!m_HasUserInteraction || !config())
        return;
    // The lists are compared separately, each by the paths that carry its own flag. If /a is in
    // both and its scanner flag is cleared, the guard sets are still equal and the scanner sets
    // differ, so only the scan list is set. The setter receives all rows with their flags, not
    // just the flagged ones.
    const QList<UXExcludedPath> rows = excludedPaths(exclusionsModel().content());
    if (flaggedPaths(rows, false) != flaggedPaths(config()->sentraGuardExcludedPaths(), false))
        config()->setSentraGuardExcludedPaths(rows);
    if (flaggedPaths(rows, true) != flaggedPaths(config()->scanExcludedPaths(), true))
        config()->setScanExcludedPaths(rows);
}

QVariant UXSentraGuardExclussionsViewController::model(UXExclusionsModel &, const QVariant &object,
                                                       const QString &column)
{
    const UXExcludedPath path = object.value<UXExcludedPath>();
    if (column == kPathColumn)
        return path.path();
    if (column == kScannerColumn)
        return path.excludedFromScanner();
    if (column == kSentraGuardColumn)
        return path.excludedFromSentraGuard();
    return QVariant();
}

// Answers an edited cell with the changed copy of the row, or with nothing for a column that
// cannot be edited, such as the path. The object passed in stays as it was.
std::optional<QVariant> UXSentraGuardExclussionsViewController::model(UXExclusionsModel &, const QVariant &value,
                                                                      const QVariant &object, const QString &column)
{
    UXExcludedPath path = object.value<UXExcludedPath>();
    if (column == kScannerColumn)
        path.setExcludedFromScanner(value.toBool());
    else if (column == kSentraGuardColumn)
        path.setExcludedFromSentraGuard(value.toBool());
    else
        return std::nullopt;
    // Set before the new row is returned, because writeContent() ignores a change that comes
    // without this flag.
    m_HasUserInteraction = true;
    tellUserInteraction();
    return QVariant::fromValue(path);
}

// Counts as a user action here, unlike the same overload in the applications tab, which just
// returns the text.
std::optional<QString> UXSentraGuardExclussionsViewController::model(UXExclusionsModel &, const QVariant &object)
{
    m_HasUserInteraction = true;
    tellUserInteraction();
    return object.value<UXExcludedPath>().path();
}

// Turns a URL into a new row. A locked tab refuses it before anything is reported; a URL that is
// not a local file is reported as user action but gives no row and leaves the flag alone.
std::optional<QVariant> UXSentraGuardExclussionsViewController::model(UXExclusionsModel &, const QUrl &url)
{
    if (isLocked())
        return std::nullopt;
    tellUserInteraction();
    if (!url.isLocalFile())
        return std::nullopt;
    m_HasUserInteraction = true;
    // A new path starts with both flags true, so it enters both lists at the next write.
    return QVariant::fromValue(UXExcludedPath(url.toLocalFile(), true, true));
}

// ---- Web sites

UXSentraGateExclussionsViewController::UXSentraGateExclussionsViewController(const UXPreferencesServices &services)
    : UXWebAddressListDelegate(QStringLiteral("SentraGateExclussionsView"), services, kQXExclussionsDefault,
                               {QStringLiteral("0")})
{
    m_SheetController.restrictButton()->setTitle(UX::localizedString("Allow"));
}

QVariantList UXSentraGateExclussionsViewController::storedContent()
{
    // A missing list shows as an empty one.
    return config() ? variants(config()->whiteList().value_or(QStringList())) : QVariantList();
}

void UXSentraGateExclussionsViewController::writeContent()
{
    if (!config())
        return;
    // Order counts in this comparison, so moving an entry is a change. A missing stored list
    // equals an empty one, so opening an empty tab does not create a list.
    const QStringList entries = storedAddressList();
    // Unchanged (opening the tab, the daemon's echo): nothing to send.
    if (entries == config()->whiteList().value_or(QStringList()))
        return;
    config()->setWhiteList(entries);
}

UXBaseWindow *UXSentraGateExclussionsViewController::addressSheetWindow()
{
    // Checked first because view() would load the view just to answer the question.
    return isViewLoaded() ? UXBaseWindow::windowOf(view()) : nullptr;
}

bool UXSentraGateExclussionsViewController::takesDroppedAddresses()
{
    if (isLocked())
        return false;
    // Reported before the drop is accepted, so the page extends the right ahead of any change.
    tellUserInteraction();
    return true;
}

// ---- Applications

UXSentraGateApplicationsExclussionsViewController::UXSentraGateApplicationsExclussionsViewController(
    const UXPreferencesServices &services)
    : UXExclusionsListTabController(QStringLiteral("SentraGateApplicationsExclussionsView"), services,
                                    kQXExclussionsFileSystemPath, {QStringLiteral("0")})
{
}

QVariantList UXSentraGateApplicationsExclussionsViewController::storedContent()
{
    // load() also starts a new record of shown rows, which pathsToStore() relies on in
    // writeContent().
    return m_Applications.load(config() ? config()->sentraGateExcludedApplications().value_or(QStringList())
                                        : QStringList());
}

void UXSentraGateApplicationsExclussionsViewController::writeContent()
{
    if (!config())
        return;
    // Read afresh instead of kept from the last load, so paths added elsewhere in the meantime
    // survive the write. The comparison below decides alone; m_HasUserInteraction is not
    // consulted.
    const QStringList stored = config()->sentraGateExcludedApplications().value_or(QStringList());
    const QStringList paths = m_Applications.pathsToStore(exclusionsModel().content(), stored);
    // Unchanged (opening the tab, the daemon's echo): nothing to send.
    if (paths == stored)
        return;
    config()->setSentraGateExcludedApplications(paths);
}

QVariant UXSentraGateApplicationsExclussionsViewController::model(UXExclusionsModel &, const QVariant &object,
                                                                  const QString &)
{
    // A row is a plain path string and the table has one column, so the row is its own cell value.
    return object;
}

std::optional<QVariant> UXSentraGateApplicationsExclussionsViewController::model(UXExclusionsModel &, const QVariant &,
                                                                                 const QVariant &, const QString &)
{
    // Rows cannot be edited in place.
    return std::nullopt;
}

std::optional<QString> UXSentraGateApplicationsExclussionsViewController::model(UXExclusionsModel &,
                                                                                const QVariant &object)
{
    return object.toString();
}

std::optional<QVariant> UXSentraGateApplicationsExclussionsViewController::model(UXExclusionsModel &, const QUrl &url)
{
    if (isLocked())
        return std::nullopt;
    tellUserInteraction();
    // A plain folder or a URL that is not a local file gives no row, though the user action has
    // been reported by then.
    const std::optional<QString> row = UXExcludedApplicationList::rowForURL(url);
    if (!row)
        return std::nullopt;
    m_HasUserInteraction = true;
    return QVariant(*row);
}

// ---- The page

UXExclussionsPreferencesPageController::UXExclussionsPreferencesPageController(const UXPreferencesServices &services)
    : UXProtectedPreferencesPageController(UXExclussionsPreferencesPageIdentifier, services)
{
    setTitle(UX::localizedString("Exclusions"));
}

UXExclussionsPreferencesPageController::~UXExclussionsPreferencesPageController()
{
    // Ends the subscriptions while the tabs still exist. A list tab just clears them, so an
    // earlier terminate() does no harm.
    for (UXExclusionsPreferencesPageContentController *content : tabs())
        content->terminate();
}

QList<UXExclusionsPreferencesPageContentController *> UXExclussionsPreferencesPageController::tabs() const
{
    QList<UXExclusionsPreferencesPageContentController *> list;
    // The built-in tabs are made together, so a missing first one means loadContent() has not run.
    // The loops over tabs() then do nothing, which lets the page be locked or terminated before it
    // is loaded.
    if (!m_PathsTab)
        return list;
    list << m_PathsTab.get() << m_SitesTab.get() << m_ApplicationsTab.get();
    for (const auto &[tag, content] : m_RegisteredTabs)
        list << content.get();
    return list;
}

// Tag 0 and unknown tags both end at the paths tab. The result is null before loadContent(), which
// helpPage() allows for.
UXExclusionsPreferencesPageContentController *UXExclussionsPreferencesPageController::tab(int tag) const
{
    switch (tag) {
    case 1:
        return m_SitesTab.get();
    case 2:
        return m_ApplicationsTab.get();
    default: {
        const auto found = m_RegisteredTabs.find(tag);
        return found != m_RegisteredTabs.end() ? found->second.get() : m_PathsTab.get();
    }
    }
}

QString UXExclussionsPreferencesPageController::helpPage() const
{
    UXExclusionsPreferencesPageContentController *shown = tab(m_ShownTag);
    return shown ? shown->helpPage() : QStringLiteral("exclusions_guard_scanner.html");
}

void UXExclussionsPreferencesPageController::loadContent(UXView &view)
{
    const double top = view.frame().height() - 12;
    m_PathsTab = std::make_unique<UXSentraGuardExclussionsViewController>(services());
    m_SitesTab = std::make_unique<UXSentraGateExclussionsViewController>(services());
    m_ApplicationsTab = std::make_unique<UXSentraGateApplicationsExclussionsViewController>(services());
    const QList<UXExclusionsPreferencesTabs::Tab> registered = UXExclusionsPreferencesTabs::shared().tabs();
    // A maker may return null; its tag is then left out of m_RegisteredTabs and gets no segment in
    // the loop below.
    for (const UXExclusionsPreferencesTabs::Tab &extra : registered)
        if (auto content = extra.make(services()))
            m_RegisteredTabs.emplace(extra.tag, std::move(content));

    auto *switcher = new UXPreferencesTabSwitch(QRectF(kMargin, top - 24, 400, 24));
    switcher->addItemWithTag(0, UX::localizedString("Files and folders"));
    switcher->addItemWithTag(1, UX::localizedString("Websites"));
    switcher->addItemWithTag(2, UX::localizedString("Applications"));
    for (const UXExclusionsPreferencesTabs::Tab &extra : registered)
        if (m_RegisteredTabs.count(extra.tag))
            switcher->addItemWithTag(extra.tag, UX::localizedString(extra.title) /* UX_LOCALIZED_KEY in the tab's registration */);
    switcher->selectItemWithTag(0);
    // Measured once all segments are in, then centred. On a page 668 wide, a switch 300 wide would
    // start at (668 - 300) / 2 = 184.
    const QSizeF size = switcher->intrinsicContentSize();
    switcher->setFrame(QRectF((UXPreferencesPageWidth - size.width()) / 2, top - size.height(), size.width(),
                              size.height()));
    // Connected after the first selection, so that selection cannot reach switchPage() while
    // m_MainContentView is still unset.
    switcher->setTarget(this, &UXExclussionsPreferencesPageController::switchPage);
    switcher->setAutoresizingMask(UXViewMinYMargin);
    view.addSubview(switcher);
    m_Switcher = switcher;

    const QSizeF tabSize = UXExclusionsPreferencesPageContentController::kSize;
    // The box sits 8 points below the switch. With a switch 24 high its lower edge is at top - 24
    // - 8 - 300 = top - 332, or 344 below the view's top edge.
    const QRectF boxFrame(kMargin, top - size.height() - 8 - tabSize.height(), tabSize.width(), tabSize.height());
    auto *box = new UXColoredView(boxFrame);
    box->setBackgroundColor(UX::velkaPreferencesGroupBoxFillColor());
    box->setAutoresizingMask(UXViewMinYMargin);
    view.addSubview(box);
    auto *container = new UXMultiView(QRectF(QPointF(0, 0), tabSize));
    container->setAnimation(UXViewAnimationNone);
    box->addSubview(container);
    m_MainContentView = container;
}

void UXExclussionsPreferencesPageController::pageDidLoad()
{
    UXProtectedPreferencesPageController::pageDidLoad();
    // The tabs mirror themselves: they join after the page has mirrored.
    for (UXExclusionsPreferencesPageContentController *content : tabs()) {
        // The delegate is set before view() loads the tab, so no user action can come from its
        // controls unheard.
        content->setDelegate(this);
        m_MainContentView->setView(content->view(), content->uid());
    }
    // Paths show every column; the first one takes the spare width.
    if (QTableView *table = m_PathsTab->list().table->tableView())
        table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // The key has to be in the container already, so this follows the loop. showTab() uses the
    // same uid() keys.
    m_MainContentView->setActiveViewKey(m_PathsTab->uid());
}

void UXExclussionsPreferencesPageController::reset()
{
    UXProtectedPreferencesPageController::reset();
    // Hidden tabs are reloaded as well, so each one follows the stored settings and has its model
    // subscription renewed.
    for (UXExclusionsPreferencesPageContentController *content : tabs())
        content->reset();
}

void UXExclussionsPreferencesPageController::terminate()
{
    UXProtectedPreferencesPageController::terminate();
    for (UXExclusionsPreferencesPageContentController *content : tabs())
        content->terminate();
}

void UXExclussionsPreferencesPageController::setLocked(bool locked)
{
    // Goes to hidden tabs too, so switching to one never shows it with an outdated lock.
    for (UXExclusionsPreferencesPageContentController *content : tabs())
        content->setLocked(locked);
}

void UXExclussionsPreferencesPageController::switchPage()
{
    showTab(int(m_Switcher->selectedTag()));
}

// Needs the loaded page. A negative tag, or one above 2 that is not registered, falls back to 0:
// with no registered tab 7, showTab(7) shows the paths.
void UXExclussionsPreferencesPageController::showTab(int tag)
{
    if (tag < 0 || (tag > 2 && !m_RegisteredTabs.count(tag)))
        tag = 0;
    // Stored before the help button is updated below, because helpPage() reads it.
    m_ShownTag = tag;
    // When the call comes from the switch, its selection already matches and is left alone; other
    // callers get the switch moved to the tab.
    if (m_Switcher && m_Switcher->selectedTag() != tag)
        m_Switcher->selectItemWithTag(tag);
    UXExclusionsPreferencesPageContentController *shown = tab(tag);
    m_MainContentView->setActiveViewKey(shown->uid());
    // Reloaded on each showing, so the tab starts from the settings as stored now.
    shown->reset();
    if (helpButton())
        helpButton()->setHidden(helpPage().isEmpty());
}

// Tabs call this through their delegate pointer. The list tabs do so before the model changes, so
// the right is extended ahead of the write.
void UXExclussionsPreferencesPageController::controllerHasUserInteraction()
{
    extendPermissions();
}
