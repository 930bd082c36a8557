/*
 * Turns the text of a scenario into checked data and builds the suite's messages from it. parse()
 * reads the text while recording where each field stands, tests required fields, runs the semantic
 * checks and only then numbers threats and quarantine entries that have no id. The checks share
 * one Checker, which keeps the first failure and its place. The lookups return pointers into the
 * parsed source, and the record builders combine a source item with the caller's current time,
 * since the scenario holds ages and delays instead of dates.
 */
#include "tools/simulator/KRSimScenario.h"

#include "KR/configd/KRVelkaVersion.h"
#include "KR/vk/KRVKSchema.h"

#include <QHash>
#include <QSet>

#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/text_format.h>

#include <map>
#include <set>

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::TextFormat;

namespace {

const QString kDefaultThreatName = QStringLiteral("Trojan.Generic");

QString at(int line, int column)
{
    return QStringLiteral("line %1, column %2: ").arg(line + 1).arg(column + 1);
}

// Keeps the first error the text-format parser reports.
class FirstError : public google::protobuf::io::ErrorCollector
{
public:
    void AddError(int line, int column, const std::string &message) override
    {
        // Later errors are often only consequences of the first, so they are dropped.
        if (text.isEmpty())
            text = at(line, column) + QString::fromStdString(message);
    }
    void AddWarning(int, int, const std::string &) override {}

    QString text;
};

// Semantic checks, with the places of what they report.
class Checker
{
public:
    // Only the pointer is kept, so the tree must outlive the checker; parse() holds both.
    explicit Checker(const TextFormat::ParseInfoTree *tree) : m_Root(tree) {}

    bool failed() const { return !m_Error.isEmpty(); }
    const QString &error() const { return m_Error; }

    // The tree of element `index` of a field of the message at `tree`.
    static const TextFormat::ParseInfoTree *nested(const TextFormat::ParseInfoTree *tree, const Message &parent,
                                                   const char *field, int index = -1)
    {
        // Passing null on lets callers go down several levels without a test at each; the failure
        // is then reported without a place. An index of -1 stands for a field that is not
        // repeated.
        if (!tree)
            return nullptr;
        return tree->GetTreeForNested(parent.GetDescriptor()->FindFieldByName(field), index);
    }

    void fail(const TextFormat::ParseInfoTree *tree, const Message &parent, const char *field, int index,
              const QString &text)
    {
        // The checks go on after a failure, but only the first is kept. Their order in check()
        // therefore decides which one the user reads.
        if (failed())
            return;
        // Both stay at -1 when there is no tree or the tree knows no place for the field, and then
        // the text goes out without a position.
        int line = -1;
        int column = -1;
        if (tree) {
            const auto location = tree->GetLocation(parent.GetDescriptor()->FindFieldByName(field), index);
            line = location.line;
            column = location.column;
        }
        m_Error = line >= 0 ? at(line, column) + text : text;
    }

    const TextFormat::ParseInfoTree *root() const { return m_Root; }

private:
    const TextFormat::ParseInfoTree *m_Root;
    QString m_Error;
};

QString appName(int application)
{
    const auto *value = vk::Application_descriptor()->FindValueByNumber(application);
    // A number the enum does not know is shown in digits, so a message can still name it.
    return value ? QString::fromStdString(value->name()) : QString::number(application);
}

// The component extensions a container carries that are not the application's own.
std::optional<int> foreignExtension(const Message &container, int application)
{
    std::vector<const FieldDescriptor *> fields;
    // ListFields() gives only the fields that are set, in order of their numbers, so the lowest
    // foreign one is reported. The comparison rests on an extension having its application's
    // number as its field number.
    container.GetReflection()->ListFields(container, &fields);
    for (const FieldDescriptor *field : fields) {
        if (field->is_extension() && field->number() != application)
            return field->number();
    }
    return std::nullopt;
}

// A component message (configuration, information or statistics) of a
// component: `app` left out or the component's own, and only its extension.
void checkComponentMessage(Checker &checker, const TextFormat::ParseInfoTree *tree, const vksim::Component &component,
                           const char *field, const Message &message, const char *what)
{
    // Reflection lets one function serve configuration, information and statistics, which are
    // different types. Each must have an enum field named "app", or the lookup gives null.
    const auto *appField = message.GetDescriptor()->FindFieldByName("app");
    const auto *reflection = message.GetReflection();
    const int app = component.app();
    // An unset enum reads as its default value, which could look like another component.
    // HasField() keeps a message that leaves "app" out from being refused.
    if (reflection->HasField(message, appField) && reflection->GetEnumValue(message, appField) != app) {
        checker.fail(tree, component, field, -1,
                     QStringLiteral("the %1 of component %2 names %3")
                         .arg(QLatin1String(what), appName(app),
                              appName(reflection->GetEnumValue(message, appField))));
        return;
    }
    if (const auto other = foreignExtension(message, app)) {
        checker.fail(tree, component, field, -1,
                     QStringLiteral("the %1 of component %2 carries the extension of %3")
                         .arg(QLatin1String(what), appName(app), appName(*other)));
    }
}

// An event's component message: names its component, and carries only its extension.
void checkEventComponentMessage(Checker &checker, const TextFormat::ParseInfoTree *tree, const vksim::Event &event,
                                const char *field, int index, const Message &message, const char *what)
{
    const auto *appField = message.GetDescriptor()->FindFieldByName("app");
    const auto *reflection = message.GetReflection();
    // Here no surrounding component says whose message it is, so unlike in checkComponentMessage()
    // the field must be set.
    if (!reflection->HasField(message, appField)) {
        checker.fail(tree, event, field, index,
                     QStringLiteral("the %1 of event \"%2\" does not name its component (app)")
                         .arg(QLatin1String(what), QString::fromStdString(event.name())));
        return;
    }
    const int app = reflection->GetEnumValue(message, appField);
    if (const auto other = foreignExtension(message, app)) {
        checker.fail(tree, event, field, index,
                     QStringLiteral("the %1 of event \"%2\" for %3 carries the extension of %4")
                         .arg(QLatin1String(what), QString::fromStdString(event.name()), appName(app),
                              appName(*other)));
    }
}

bool isThreatRequest(int tag)
{
    // Relies on the schema giving the threat requests consecutive numbers; a tag put between these
    // two counts as one.
    return tag >= fc::ClientMessage::QUARANTINE_THREAT_REQUEST && tag <= fc::ClientMessage::NEUTRALIZE_THREAT_REQUEST;
}

bool isQuarantineRequest(int tag)
{
    return tag == fc::ClientMessage::DELETE_QENTRY_REQUEST || tag == fc::ClientMessage::RESTORE_QENTRY_REQUEST ||
           tag == fc::ClientMessage::CURE_QENTRY_REQUEST;
}

void checkOutcomes(Checker &checker, const TextFormat::ParseInfoTree *tree, const Message &owner,
                   const google::protobuf::RepeatedPtrField<vksim::Outcome> &outcomes, bool threats, bool entries)
{
    // The owner may be the scenario, a threat or a quarantine entry, as long as it has a repeated
    // field named "outcome" and the tree is its own. The two flags say which kinds of request it
    // may answer; the scenario itself allows both.
    for (int i = 0; i < outcomes.size(); ++i) {
        const int request = outcomes.Get(i).request();
        if ((threats && isThreatRequest(request)) || (entries && isQuarantineRequest(request)))
            continue;
        checker.fail(tree, owner, "outcome", i,
                     QStringLiteral("%1 is not a request of a %2")
                         .arg(KRSimScenario::tagName(fc::ClientMessage::ClientMessageTag_descriptor(), request),
                              threats && entries ? QStringLiteral("threat or quarantine entry")
                              : threats          ? QStringLiteral("threat")
                                                 : QStringLiteral("quarantine entry")));
    }
}

void checkThreat(Checker &checker, const TextFormat::ParseInfoTree *tree, const Message &owner, const char *field,
                 int index, const vksim::Threat &threat)
{
    // A path alone passes, as does a record alone. A record with a path or a name fails, because
    // threatRecord() would take the record and ignore the other two.
    const bool hasPath = !threat.path().empty();
    if (!hasPath && !threat.has_record())
        checker.fail(tree, owner, field, index, QStringLiteral("a threat needs a path or a record"));
    if (threat.has_record() && (hasPath || threat.has_name()))
        checker.fail(tree, owner, field, index, QStringLiteral("a threat has either a record or a path and name"));
    // The outcomes lie one level deeper, so they need the threat's own tree to be located.
    checkOutcomes(checker, Checker::nested(tree, owner, field, index), threat, threat.outcome(), true, false);
}

// Gives every threat without an id one: that of an earlier threat of the
// same file, else the smallest number unused.
void numberThreats(vksim::Scenario &scenario)
{
    // The scenario's own threats come first, then those of the scans' steps, and numbers are given
    // in that order. The pointers stay valid because nothing is added to the lists meanwhile.
    std::vector<vksim::Threat *> threats;
    for (auto &threat : *scenario.mutable_threat())
        threats.push_back(&threat);
    for (auto &scan : *scenario.mutable_scan()) {
        for (auto &step : *scan.mutable_step()) {
            for (auto &threat : *step.mutable_threat())
                threats.push_back(&threat);
        }
    }
    std::set<quint32> used;
    std::map<std::string, quint32> byPath;
    // Ids from the text are collected before any is handed out; otherwise a new number could
    // collide with one given further down. When a path has several ids, emplace() keeps the first.
    for (const auto *threat : threats) {
        if (threat->id() == 0)
            continue;
        used.insert(threat->id());
        if (!threat->path().empty())
            byPath.emplace(threat->path(), threat->id());
    }
    quint32 next = 1;
    // Take /a without an id, /b with id 1, then /a again without one. The first /a skips 1 and
    // gets 2, and the second finds the path and gets 2 as well.
    for (auto *threat : threats) {
        if (threat->id() != 0)
            continue;
        // Threats given as a record have no path to compare, so each of them gets a number of its
        // own.
        if (!threat->path().empty()) {
            if (const auto found = byPath.find(threat->path()); found != byPath.end()) {
                threat->set_id(found->second);
                continue;
            }
        }
        while (used.count(next))
            ++next;
        threat->set_id(next);
        used.insert(next);
        if (!threat->path().empty())
            byPath.emplace(threat->path(), next);
    }
}

void numberEntries(vksim::Scenario &scenario)
{
    std::set<std::string> used;
    // As with threats, the ids in the text are gathered first. If the second entry is called
    // "quarantine-1" and the first has no id, the first becomes "quarantine-2".
    for (const auto &entry : scenario.quarantine()) {
        if (!entry.id().empty())
            used.insert(entry.id());
    }
    int next = 1;
    for (auto &entry : *scenario.mutable_quarantine()) {
        if (!entry.id().empty())
            continue;
        std::string id;
        do {
            id = "quarantine-" + std::to_string(next++);
        } while (used.count(id));
        entry.set_id(id);
        used.insert(id);
    }
}

// Runs before numbering, so an id of 0 or an empty one still means that the text gave none. Any
// change that numbers first would make duplicates from the text harder to tell from shared ids.
void check(Checker &checker, const vksim::Scenario &scenario)
{
    const auto *tree = checker.root();

    std::set<int> apps;
    for (int i = 0; i < scenario.component_size(); ++i) {
        const auto &component = scenario.component(i);
        const auto *componentTree = Checker::nested(tree, scenario, "component", i);
        // component() returns the first match, so a second listing would have no effect.
        if (!apps.insert(component.app()).second)
            checker.fail(tree, scenario, "component", i,
                         QStringLiteral("component %1 is listed twice").arg(appName(component.app())));
        if (component.has_config())
            checkComponentMessage(checker, componentTree, component, "config", component.config(), "configuration");
        if (component.has_default_config())
            checkComponentMessage(checker, componentTree, component, "default_config", component.default_config(),
                                  "default configuration");
        if (component.has_info())
            checkComponentMessage(checker, componentTree, component, "info", component.info(), "information");
        if (component.has_stat())
            checkComponentMessage(checker, componentTree, component, "stat", component.stat(), "statistics");
    }

    QSet<quint32> threatIds;
    for (int i = 0; i < scenario.threat_size(); ++i) {
        const auto &threat = scenario.threat(i);
        checkThreat(checker, tree, scenario, "threat", i, threat);
        // The id 0 is put into the set too, so it has to be left out of the test; several threats
        // may lack an id. Threats in scan steps are not compared here, as one of them may be the
        // same file under the same id.
        if (threat.id() != 0 && threatIds.contains(threat.id()))
            checker.fail(tree, scenario, "threat", i, QStringLiteral("two threats have the id %1").arg(threat.id()));
        threatIds.insert(threat.id());
    }

    std::set<std::string> entryIds;
    for (int i = 0; i < scenario.quarantine_size(); ++i) {
        const auto &entry = scenario.quarantine(i);
        if (entry.path().empty() && !entry.has_record())
            checker.fail(tree, scenario, "quarantine", i, QStringLiteral("a quarantine entry needs a path or a record"));
        // entryRecord() uses either the record or the path and name, so giving both would leave
        // one of them without effect.
        if (entry.has_record() && (!entry.path().empty() || entry.has_name()))
            checker.fail(tree, scenario, "quarantine", i,
                         QStringLiteral("a quarantine entry has either a record or a path and name"));
        if (!entry.id().empty() && entryIds.count(entry.id()))
            checker.fail(tree, scenario, "quarantine", i,
                         QStringLiteral("two quarantine entries have the id \"%1\"")
                             .arg(QString::fromStdString(entry.id())));
        entryIds.insert(entry.id());
        checkOutcomes(checker, Checker::nested(tree, scenario, "quarantine", i), entry, entry.outcome(), false, true);
    }
    // Outcomes at the top level may concern threats and quarantine entries alike.
    checkOutcomes(checker, tree, scenario, scenario.outcome(), true, true);

    std::set<std::string> scanNames;
    bool hasDefault = false;
    for (int i = 0; i < scenario.scan_size(); ++i) {
        const auto &scan = scenario.scan(i);
        if (scanNames.count(scan.name()))
            checker.fail(tree, scenario, "scan", i,
                         QStringLiteral("two scans are named \"%1\"").arg(QString::fromStdString(scan.name())));
        scanNames.insert(scan.name());
        // defaultScan() takes the first one marked, so a second mark would be ignored.
        if (scan.default_() && hasDefault)
            checker.fail(tree, scenario, "scan", i, QStringLiteral("two scans are marked default"));
        hasDefault = hasDefault || scan.default_();
        // Places are recorded per nesting level, so the tree is followed from scan to step to
        // threat along with the messages.
        const auto *scanTree = Checker::nested(tree, scenario, "scan", i);
        for (int s = 0; s < scan.step_size(); ++s) {
            const auto &step = scan.step(s);
            const auto *stepTree = Checker::nested(scanTree, scan, "step", s);
            for (int t = 0; t < step.threat_size(); ++t)
                checkThreat(checker, stepTree, step, "threat", t, step.threat(t));
        }
    }

    std::set<std::string> eventNames;
    for (int i = 0; i < scenario.event_size(); ++i) {
        const auto &event = scenario.event(i);
        const QString name = QString::fromStdString(event.name());
        const auto *eventTree = Checker::nested(tree, scenario, "event", i);
        if (eventNames.count(event.name()))
            checker.fail(tree, scenario, "event", i, QStringLiteral("two events are named \"%1\"").arg(name));
        eventNames.insert(event.name());
        // Lists each kind of thing an event can send. A kind added to the schema has to be added
        // here as well, or an event that holds only that kind is refused.
        if (event.incident_size() == 0 && event.message_size() == 0 && event.question_size() == 0 &&
            event.config_size() == 0 && event.info_size() == 0 && event.stat_size() == 0 && !event.has_update() &&
            !event.has_question_error())
            checker.fail(tree, scenario, "event", i, QStringLiteral("event \"%1\" sends nothing").arg(name));
        for (int q = 0; q < event.question_size(); ++q) {
            const auto &question = event.question(q);
            // The parser accepts partial messages, so a question without an origin, or with none
            // of its info alternatives set, gets this far and has to be caught here.
            if (!question.has_origin() || question.info_case() == vk::Question::INFO_NOT_SET)
                checker.fail(eventTree, event, "question", q,
                             QStringLiteral("a question of event \"%1\" needs its origin and a connection or "
                                            "mediaDevice")
                                 .arg(name));
        }
        for (int n = 0; n < event.incident_size(); ++n) {
            if (!event.incident(n).has_origin())
                checker.fail(eventTree, event, "incident", n,
                             QStringLiteral("an incident of event \"%1\" needs its origin").arg(name));
        }
        for (int m = 0; m < event.message_size(); ++m) {
            if (event.message(m).message().empty())
                checker.fail(eventTree, event, "message", m,
                             QStringLiteral("a message of event \"%1\" needs its text (message)").arg(name));
        }
        for (int c = 0; c < event.config_size(); ++c)
            checkEventComponentMessage(checker, eventTree, event, "config", c, event.config(c), "configuration");
        for (int c = 0; c < event.info_size(); ++c)
            checkEventComponentMessage(checker, eventTree, event, "info", c, event.info(c), "information");
        for (int c = 0; c < event.stat_size(); ++c)
            checkEventComponentMessage(checker, eventTree, event, "stat", c, event.stat(c), "statistics");
    }

    // What goes into files: one line each, a module a single name.
    if (scenario.has_version_file()) {
        const auto &file = scenario.version_file();
        // Unset values read as empty strings, which pass, so only what the text gives is tested.
        for (const std::string &value : {file.current_version(), file.dmg_url(), file.news_url()}) {
            if (!KRSimScenario::isOneLine(QString::fromStdString(value)))
                checker.fail(tree, scenario, "version_file", -1,
                             QStringLiteral("the version file's values are one line each"));
        }
        // Left out is allowed, but an empty version that is written down is tested like any other.
        if (file.has_current_version() && !KRVelkaVersion::create(QString::fromStdString(file.current_version())))
            checker.fail(tree, scenario, "version_file", -1,
                         QStringLiteral("not a version (major.minor.patch.YYYYMMDDn): \"%1\"")
                             .arg(QString::fromStdString(file.current_version())));
    }
    // The name serves twice: it chooses the list and tells fail() which field to locate.
    for (const char *field : {"allowed_kernel_extension", "loaded_kernel_extension"}) {
        const auto &names = std::string(field) == "allowed_kernel_extension" ? scenario.allowed_kernel_extension()
                                                                              : scenario.loaded_kernel_extension();
        for (int i = 0; i < names.size(); ++i) {
            if (!KRSimScenario::isModuleName(QString::fromStdString(names.Get(i))))
                checker.fail(tree, scenario, field, i,
                             QStringLiteral("not a kernel extension's name: \"%1\"")
                                 .arg(QString::fromStdString(names.Get(i))));
        }
    }
}

quint64 before(quint64 now, quint64 seconds)
{
    // The times are unsigned, so a plain subtraction would wrap to a huge date. before(100, 30) is
    // 70, and before(100, 200) is 0.
    return seconds < now ? now - seconds : 0;
}

vk::ScanReport report(const std::string &path, const std::string &name, vk::VirusType type)
{
    vk::ScanReport report;
    report.set_object(path);
    vk::Virus *virus = report.add_virus();
    virus->set_type(type);
    // An unset name reads as empty, so both cases get the default name.
    virus->set_name(name.empty() ? kDefaultThreatName.toStdString() : name);
    return report;
}

// Made up from the path alone, without looking at a file. A threat and a quarantine entry with the
// same path therefore get the same inode and size.
vk::FileStat fileStat(const std::string &path)
{
    vk::FileStat stat;
    stat.set_dev(1);
    // The added bit keeps the inode from being 0 whatever the hash.
    stat.set_ino(qHash(QByteArray::fromStdString(path)) | 0x100000);
    // Gives sizes from 4096 to 904095 bytes.
    stat.set_size(4096 + (qHash(QByteArray::fromStdString(path)) % 900000));
    return stat;
}

} // namespace

bool KRSimScenario::parseText(const QString &text, Message *message, QString *error)
{
    FirstError errors;
    TextFormat::Parser parser;
    parser.RecordErrorsTo(&errors);
    // Required fields may be missing, so a caller that needs them must test for them itself.
    parser.AllowPartialMessage(true);
    const QByteArray bytes = text.toUtf8();
    // Parsing clears the message first, so earlier contents are lost. After a failure it may hold
    // what was read before the error, and callers should not use it.
    if (parser.ParseFromString(bytes.toStdString(), message))
        return true;
    if (error)
        *error = errors.text.isEmpty() ? QStringLiteral("not valid") : errors.text;
    return false;
}

std::optional<KRSimScenario> KRSimScenario::parse(const QString &text, QString *error)
{
    vksim::Scenario source;
    FirstError errors;
    TextFormat::ParseInfoTree tree;
    TextFormat::Parser parser;
    parser.RecordErrorsTo(&errors);
    // Turns off the parser's own test for required fields, which would also refuse the suite's
    // partial messages. The tests below make up for it where the scenario needs a value.
    parser.AllowPartialMessage(true);
    // Without this the tree stays empty and the checks could not say where a mistake is.
    parser.WriteLocationsTo(&tree);
    const QByteArray bytes = text.toUtf8();
    if (!parser.ParseFromString(bytes.toStdString(), &source)) {
        if (error)
            *error = errors.text.isEmpty() ? QStringLiteral("not a scenario") : errors.text;
        return std::nullopt;
    }
    // Required fields of the scenario's own messages (the suite's messages
    // may be partial, as they are on the wire).
    std::vector<std::string> missing;
    for (const auto &component : source.component()) {
        if (!component.has_app())
            missing.push_back("component.app");
    }
    for (const auto &scan : source.scan()) {
        if (!scan.has_name())
            missing.push_back("scan.name");
    }
    for (const auto &event : source.event()) {
        if (!event.has_name())
            missing.push_back("event.name");
    }
    // Only the first is named: components come before scans, and scans before events, whatever
    // their order in the text.
    if (!missing.empty()) {
        if (error)
            *error = QStringLiteral("missing field: %1").arg(QString::fromStdString(missing.front()));
        return std::nullopt;
    }
    std::vector<const vksim::Outcome *> outcomes;
    for (const auto &outcome : source.outcome())
        outcomes.push_back(&outcome);
    for (const auto &threat : source.threat())
        for (const auto &outcome : threat.outcome())
            outcomes.push_back(&outcome);
    for (const auto &entry : source.quarantine())
        for (const auto &outcome : entry.outcome())
            outcomes.push_back(&outcome);
    for (const auto *outcome : outcomes) {
        // Tested before check(), where an unset request would read as its default value and be
        // judged as if it had been written. When both are missing, the request is named.
        if (!outcome->has_request() || !outcome->has_result()) {
            if (error)
                *error = QStringLiteral("missing field: outcome.%1")
                             .arg(outcome->has_request() ? QStringLiteral("result") : QStringLiteral("request"));
            return std::nullopt;
        }
    }

    Checker checker(&tree);
    check(checker, source);
    if (checker.failed()) {
        if (error)
            *error = checker.error();
        return std::nullopt;
    }
    // Comes last, so that check() has judged the ids as written. From here on each threat has an
    // id other than 0 and each entry has one that is not empty.
    numberThreats(source);
    numberEntries(source);
    return KRSimScenario(std::move(source));
}

KRSimScenario KRSimScenario::defaultScenario()
{
    QString error;
    // The built-in text must pass the same checks as a user's file, as there is no other scenario
    // to fall back on. After changing the text or a check, run a build with assertions, which
    // shows the place of a mistake.
    auto scenario = parse(defaultText(), &error);
    Q_ASSERT_X(scenario, "KRSimScenario::defaultScenario", qPrintable(error));
    return std::move(*scenario);
}

QString KRSimScenario::title() const
{
    return QString::fromStdString(m_Source.title());
}

const vksim::Component *KRSimScenario::component(int application) const
{
    // The result points into this scenario's own data, so it is valid only while the scenario
    // exists; the same goes for scan(), defaultScan() and event(). Null means that the component
    // is not listed.
    for (const auto &component : m_Source.component()) {
        if (component.app() == application)
            return &component;
    }
    return nullptr;
}

const vksim::Scan *KRSimScenario::scan(const QString &name) const
{
    const std::string key = name.toStdString();
    for (const auto &scan : m_Source.scan()) {
        // Names are compared exactly, including upper and lower case.
        if (scan.name() == key)
            return &scan;
    }
    return nullptr;
}

const vksim::Scan *KRSimScenario::defaultScan() const
{
    for (const auto &scan : m_Source.scan()) {
        if (scan.default_())
            return &scan;
    }
    // Without a mark the first scan in the text is the default, so the order of scans matters
    // then. Null is returned only when there are no scans.
    return m_Source.scan_size() > 0 ? &m_Source.scan(0) : nullptr;
}

const vksim::Event *KRSimScenario::event(const QString &name) const
{
    const std::string key = name.toStdString();
    for (const auto &event : m_Source.event()) {
        if (event.name() == key)
            return &event;
    }
    return nullptr;
}

int KRSimScenario::defaultPid(int application)
{
    // Made up, but distinct for each application: number 5 gives 405. The records built here use
    // it as the origin's process, so it has to agree with what componentInfo() reports.
    return 400 + application;
}

vk::AppConfig KRSimScenario::componentConfig(const vksim::Component &component)
{
    vk::AppConfig config = component.config();
    // The text may leave the field out; check() has already refused any other component's value,
    // so this overwrites nothing that differs.
    config.set_app(component.app());
    // The result is dropped: the call is made for its effect on the configuration.
    KR::mutableExtensionMessage(&config, KR::appConfigExtensionForApplication(component.app()));
    return config;
}

vk::AppInfo KRSimScenario::componentInfo(const vksim::Component &component, quint64 now)
{
    vk::AppInfo info = component.info();
    info.set_app(component.app());
    // Chosen in the same way in componentStat(). The two must agree, or a component's information
    // and statistics would name different processes.
    info.set_pid(component.has_pid() ? component.pid() : defaultPid(component.app()));
    KR::mutableExtensionMessage(&info, KR::appInfoExtensionForApplication(component.app()));
    // The state alone decides these four fields. Clearing them first keeps a value written in the
    // text from contradicting it, such as an exit time on a running component.
    info.clear_switch_on_time();
    info.clear_switch_off_time();
    info.clear_exit_time();
    info.clear_exit_code();
    // There is no default case, so a compiler that warns about unhandled enum values points here
    // when a state is added.
    switch (component.state()) {
    case vksim::Component::RUNNING:
        break;
    case vksim::Component::STARTING:
        info.set_switch_on_time(now);
        break;
    case vksim::Component::STOPPED:
        info.set_switch_off_time(now);
        break;
    case vksim::Component::EXITED:
        info.set_exit_time(now);
        info.set_exit_code(component.exit_code());
        break;
    }
    return info;
}

vk::AppStat KRSimScenario::componentStat(const vksim::Component &component)
{
    vk::AppStat stat = component.stat();
    stat.set_app(component.app());
    stat.set_pid(component.has_pid() ? component.pid() : defaultPid(component.app()));
    return stat;
}

vk::FileThreat KRSimScenario::threatRecord(const vksim::Threat &threat, quint64 now)
{
    vk::FileThreat record;
    if (threat.has_record()) {
        // A record is taken over as written, including its origin; only the id and, where an age
        // is given, the detection time are replaced below.
        record = threat.record();
    } else {
        *record.mutable_report() = report(threat.path(), threat.name(), threat.type());
        *record.mutable_stat() = fileStat(threat.path());
        record.set_origin(vk::APP_FILE_CHECK);
        record.set_origin_pid(defaultPid(vk::APP_FILE_CHECK));
    }
    // Overrides an id inside the record, because numberThreats() and the duplicate test know only
    // the threat's own id.
    record.set_threat_id(threat.id());
    // Without a time of its own a threat is dated when the file checker finds it.
    if (threat.has_detected_ago())
        record.set_detection_time(before(now, threat.detected_ago()));
    else if (!threat.has_record())
        record.clear_detection_time();
    return record;
}

vk::QEntry KRSimScenario::entryRecord(const vksim::QuarantineEntry &entry, quint64 now)
{
    vk::QEntry record;
    if (entry.has_record()) {
        record = entry.record();
    } else {
        record.set_restore_path(entry.path());
        *record.mutable_report() = report(entry.path(), entry.name(), entry.type());
        *record.mutable_stat() = fileStat(entry.path());
        record.set_origin(vk::APP_MAC_SENTRA);
    }
    // As with threats, the entry's own id wins over the one in a record.
    record.set_entry_id(entry.id());
    // An age in the text wins over the record's time, and a record that has a time and no age
    // keeps it. Otherwise the age's default value applies. An entry built from a path has no time
    // yet, so it comes through here in any case.
    if (entry.has_created_ago() || !record.has_creation_time()) {
        record.set_creation_time(before(now, entry.created_ago()));
        // An entry built from a path counts as detected when it was quarantined. A record keeps
        // its own detection time, even if its creation time was just replaced.
        if (!entry.has_record())
            record.set_detection_time(record.creation_time());
    }
    return record;
}

vk::UpdateInfo KRSimScenario::updateInfo(const vksim::Update &update, quint64 now)
{
    vk::UpdateInfo info;
    info.set_use_global_system(false);
    // Left out, this yields neither a last success nor a last attempt, as on a system that has not
    // been updated.
    if (update.has_last_success_ago()) {
        const quint64 last = before(now, update.last_success_ago());
        info.set_last_success_time(last);
        // The last attempt is the successful one, so it carries the same time; a later attempt
        // that failed cannot be expressed here.
        vk::UpdateResult *attempt = info.mutable_last_attempt();
        attempt->set_attempt_id(1);
        attempt->set_time(last);
        attempt->set_exit_code(vk::EC_OK);
        attempt->set_originator(vk::APP_UPDATE);
    }
    if (update.has_next_update_in())
        info.set_next_update_time(now + update.next_update_in());
    if (update.has_version_info())
        *info.mutable_version_info() = update.version_info();
    return info;
}

bool KRSimScenario::isOneLine(const QString &text)
{
    for (const QChar c : text) {
        // Covers line feed and carriage return, but also tabs and other control characters. An
        // empty text passes.
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

const google::protobuf::EnumValueDescriptor *KRSimScenario::tagNamed(const google::protobuf::EnumDescriptor *tags,
                                                                      const QString &name)
{
    bool isNumber = false;
    const int number = name.toInt(&isNumber);
    // A number is looked up only as a number; one without a tag gives null and is not tried as a
    // name.
    if (isNumber)
        return tags->FindValueByNumber(number);
    // Case does not matter and the ending may be left out: "delete_qentry" finds nothing as
    // DELETE_QENTRY and is then found as DELETE_QENTRY_REQUEST. Null means that neither form
    // exists.
    const std::string upper = name.toUpper().toStdString();
    if (const auto *value = tags->FindValueByName(upper))
        return value;
    return tags->FindValueByName(upper + "_REQUEST");
}

QString KRSimScenario::tagName(const google::protobuf::EnumDescriptor *tags, int number)
{
    const auto *value = tags->FindValueByNumber(number);
    // Falls back on the digits, so messages about unknown tags still say which one was meant.
    return value ? QString::fromStdString(value->name()) : QString::number(number);
}

bool KRSimScenario::isModuleName(const QString &name)
{
    // Refusing a leading dot rules out "." and ".." as well as hidden names.
    if (name.isEmpty() || name.size() > 255 || name.startsWith(u'.'))
        return false;
    for (const QChar c : name) {
        // isLetterOrNumber() accepts letters of all scripts, so the limit of 128 is needed to keep
        // to ASCII. A slash or a space is refused, which keeps the name a single one.
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'.' && c != u'_' && c != u'-')
            return false;
    }
    return true;
}
