#include "tools/simulator/KRSimCommand.h"

#include "tools/simulator/KRSimScenario.h"

#include "KR/configd/KRVelkaVersion.h"
#include "KR/vk/KRVKSchema.h"
#include "schema/hqagent_appinfo.pb.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {

struct Alias
{
    const char *name;
    int application;
};

// Short names of the components, first the one status prints.
constexpr std::array<Alias, 22> kAliases{{
    {"configd", vk::APP_CONFIGD},
    {"root", vk::APP_CONFIGD},
    {"engine", vk::APP_SCAN_ENGINE},
    {"se", vk::APP_SCAN_ENGINE},
    {"fcheck", vk::APP_FILE_CHECK},
    {"filecheck", vk::APP_FILE_CHECK},
    {"update", vk::APP_UPDATE},
    {"updater", vk::APP_UPDATE},
    {"hqagent", vk::APP_HQAGENT},
    {"hq", vk::APP_HQAGENT},
    {"gate", vk::APP_GATED},
    {"gated", vk::APP_GATED},
    {"web", vk::APP_GATED},
    {"cloudd", vk::APP_CLOUDD},
    {"cloud", vk::APP_CLOUDD},
    {"gui", vk::APP_MAC_GUI},
    {"sentra", vk::APP_MAC_SENTRA},
    {"guard", vk::APP_MAC_SENTRA},
    {"firewall", vk::APP_MAC_FIREWALL},
    {"fw", vk::APP_MAC_FIREWALL},
    {"media", vk::APP_MAC_MEDIA_MONITOR},
    {"mediamonitor", vk::APP_MAC_MEDIA_MONITOR},
}};

constexpr const char *kHelp = R"(help                                    these lines
status                                  the daemons, their connections and the components
start <component>                       switches a component on
stop <component>                        switches it off
exit <component> [<code>]               the component exits (default EC_APP_CRASHED)
config <component> { <fields> }         changes its configuration (the component's message)
info <component> { <fields> }           changes its information
stat <component> { <fields> }           changes its statistics
question { <fields> }                   the firewall or camera/microphone monitor asks (vk.Question)
question firewall <program> <address> <port>
question camera|microphone <program>   asked for a live process of the simulator's, named <program>
question-error [<code>]                 a question notification with an error (default EC_INVALID_OPERATION)
incident { <fields> }                   a network incident (vk.NetIncident)
download <url> [<threat>]               the web monitor blocked an infected download
message <text>                          a message of the administrator
event <name>                            sends an event of the scenario
update [<code>]                         runs an update (ending with the code)
scan <name>                             the next scan runs this scan of the scenario
scan { <fields> }                       the next scan runs this script (vksim.Scan: step { pending: true },
                                        step { files_to_scan: 10 files_scanned: 4 threat { path: "/x" } }, ...)
scan-threats <count> [<seconds>]        the next scan finds count threats (up to 1000000), spread over
                                        seconds (default 10) in steps of a tenth of a second
threat <path> [<name>]                  the file checker keeps a new threat
burst <count> <interval> <command>      repeats an incident, download, threat or question command count times,
                                        interval seconds apart; %n in it is the repetition (1, 2, ...)
quarantine <path> [<name>]              a new quarantine entry
refuse <request> [<code>]               the configuration daemon refuses that request (default EC_INVALID_OPERATION)
accept <request>                        it answers that request as usual again
agent version <version>                 the agent reports this version (an older one asks for an installation)
agent fail deploy|remove                the agent fails every deployment, or removal, from now on
agent succeed deploy|remove             it carries them out again
kill agent|configd|fcheck               the daemon goes away, as if killed
restart agent|configd|fcheck            the daemon starts (again)
mute fcheck                             the file checker accepts, reads and answers nothing
unmute fcheck                           it answers again (new packets only)
hq approve                              the central-management server admits the pending station
hq error [<error>]                      the server refuses the station (HQ_... names or numbers; default HQ_BAD_CREDENTIALS)

module <component> allow|deny           the agent says the component's kernel extension may (not) load
module <component> load|unload          the extension is listed as loaded (or not) in <dir>/modules
version <version> [<dmg url> [<news url>]]
                                        the suite's version file names this newest version (1.2.3.YYYYMMDDn);
                                        the program reads it when an update ends, as after a real one
quit                                    ends the simulator
Components: configd engine fcheck update hqagent gate cloudd gui sentra firewall media, or APP_... names or numbers.
Requests: START_UPDATE_REQUEST, start_update, ... (tag names, with or without _REQUEST) or numbers.

What to type for each state the program can show (the default scenario starts with every component
running, its kernel modules allowed and loaded, three threats left by the last full scan and one
file in quarantine):
a protection switched off               stop sentra|gate|firewall|media (start <component> again)
a component that crashed                exit sentra|gate|firewall|media
the kernel module refused               module sentra deny, module sentra unload, stop sentra, then switch it on
a daemon gone                           kill configd|fcheck|agent (restart <daemon> brings it back)
the file checker not answering          mute fcheck (unmute fcheck)
a scan with threats left for the user   Express Scan or Full Scan (the three threats, one object skipped)
threats the scan neutralizes itself     "Apply actions automatically" on in the scanner's preferences, then scan
a scan whose action fails               scan one-fails, then scan (automatically or with Neutralize)
a scan without threats                  scan clean
a scan waiting in the queue             scan queued ("Preparing to scan...")
a new threat of the file monitor        threat <path> [<name>]
a new quarantine entry                  quarantine <path> [<name>]
virus bases out of date                 event outdated-bases
an update running, one that fails       update, update EC_NETWORK_ERROR
a newer version of the program          version 99.0.0.202701011, then update
a blocked download, a blocked site      event blocked-download, event blocked-site
firewall questions                      event firewall-question, event firewall-questions
camera and microphone questions         event camera-question, event microphone-question
the question channel failing            question-error
settings the daemon refuses             refuse set_config (accept set_config)
a message of the administrator          event admin-message
central management refusing, admitting  hq error, hq approve
the agent to be installed, failing      agent version 0.1, agent fail deploy)";

QString usageError(const QString &usage)
{
    return QStringLiteral("usage: %1").arg(usage);
}

// Reads a block into the component's own message inside a container.
bool readComponentBlock(const KRSimCommand::Word &word, int application, google::protobuf::Message *container,
                        const google::protobuf::FieldDescriptor *extension, QString *error)
{
    if (!word.block) {
        *error = QStringLiteral("expected { <fields> } after the component");
        return false;
    }
    google::protobuf::Message *target = container;
    if (extension)
        target = KR::mutableExtensionMessage(container, extension);
    QString textError;
    if (!KRSimScenario::parseText(word.text, target, &textError)) {
        *error = QStringLiteral("%1 of %2: %3")
                     .arg(QString::fromStdString(target->GetDescriptor()->full_name()),
                          KRSimCommand::applicationName(application), textError);
        return false;
    }
    return true;
}

} // namespace

std::optional<QList<KRSimCommand::Word>> KRSimCommand::split(const QString &line, QString *error)
{
    QList<Word> words;
    const int size = int(line.size());
    int i = 0;
    while (i < size) {
        const QChar c = line.at(i);
        if (c.isSpace()) {
            ++i;
            continue;
        }
        Word word;
        if (c == u'"') {
            ++i;
            bool closed = false;
            while (i < size) {
                const QChar d = line.at(i++);
                if (d == u'\\' && i < size) {
                    word.text += line.at(i++);
                } else if (d == u'"') {
                    closed = true;
                    break;
                } else {
                    word.text += d;
                }
            }
            if (!closed) {
                *error = QStringLiteral("unterminated quote");
                return std::nullopt;
            }
        } else if (c == u'{') {
            const int start = ++i;
            int depth = 1;
            QChar quote;
            while (i < size && depth > 0) {
                const QChar d = line.at(i++);
                if (!quote.isNull()) {
                    if (d == u'\\')
                        ++i;
                    else if (d == quote)
                        quote = QChar();
                } else if (d == u'"' || d == u'\'') {
                    quote = d;
                } else if (d == u'{') {
                    ++depth;
                } else if (d == u'}') {
                    --depth;
                }
            }
            if (depth > 0) {
                *error = QStringLiteral("unterminated {");
                return std::nullopt;
            }
            word.text = line.mid(start, i - 1 - start).trimmed();
            word.block = true;
        } else if (c == u'}') {
            *error = QStringLiteral("unexpected }");
            return std::nullopt;
        } else {
            while (i < size && !line.at(i).isSpace() && line.at(i) != u'"' && line.at(i) != u'{')
                word.text += line.at(i++);
        }
        words << word;
    }
    return words;
}

std::optional<KRSimCommand> KRSimCommand::parse(const QString &line, QString *error)
{
    QString scratch;
    if (!error)
        error = &scratch;
    KRSimCommand command;
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
        return command;
    // "burst <count> <interval> <command>": the command is kept as written.
    static const QRegularExpression burst(QStringLiteral("^burst(?:\\s+(\\S+))?(?:\\s+(\\S+))?(?:\\s+(.*))?$"),
                                          QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch match = burst.match(trimmed); match.hasMatch()) {
        const QString usage = QStringLiteral("burst <count> <interval> <command>");
        bool countOK = false;
        bool intervalOK = false;
        const int repetitions = match.captured(1).toInt(&countOK);
        const double interval = match.captured(2).toDouble(&intervalOK);
        const QString repeated = match.captured(3).trimmed();
        if (!countOK || !intervalOK || repeated.isEmpty()) {
            *error = usageError(usage);
            return std::nullopt;
        }
        if (repetitions < 1 || repetitions > kMaxBurst) {
            *error = QStringLiteral("a burst has 1 to %1 repetitions").arg(kMaxBurst);
            return std::nullopt;
        }
        if (!(interval >= 0) || interval > 3600) {
            *error = QStringLiteral("a burst's interval is 0 to 3600 seconds");
            return std::nullopt;
        }
        // Checked as its first repetition.
        const auto first = parse(QString(repeated).replace(QStringLiteral("%n"), QStringLiteral("1")), error);
        if (!first)
            return std::nullopt;
        if (first->kind != Incident && first->kind != Download && first->kind != Threat && first->kind != Question) {
            *error = QStringLiteral("a burst repeats incident, download, threat or question");
            return std::nullopt;
        }
        command.kind = Burst;
        command.count = repetitions;
        command.interval = interval;
        command.text = repeated;
        return command;
    }
    const auto split = KRSimCommand::split(trimmed, error);
    if (!split)
        return std::nullopt;
    const QList<Word> &words = *split;
    if (words.front().block) {
        *error = QStringLiteral("a line starts with a command");
        return std::nullopt;
    }
    const QString verb = words.front().text.toLower();
    const qsizetype count = words.size() - 1;
    auto word = [&](int index) -> const Word & { return words.at(index + 1); };

    // Commands on one component.
    auto component = [&](const QString &usage) -> bool {
        if (count < 1 || word(0).block) {
            *error = usageError(usage);
            return false;
        }
        const auto application = applicationNamed(word(0).text);
        if (!application) {
            *error = QStringLiteral("unknown component \"%1\"").arg(word(0).text);
            return false;
        }
        command.application = *application;
        return true;
    };
    auto expect = [&](qsizetype min, qsizetype max, const QString &usage) -> bool {
        if (count < min || count > max) {
            *error = usageError(usage);
            return false;
        }
        return true;
    };

    if (verb == u"help" || verb == u"status" || verb == u"quit") {
        if (!expect(0, 0, verb))
            return std::nullopt;
        command.kind = verb == u"help" ? Help : verb == u"status" ? Status : Quit;
        return command;
    }
    if (verb == u"start" || verb == u"stop") {
        const QString usage = verb + QStringLiteral(" <component>");
        if (!expect(1, 1, usage) || !component(usage))
            return std::nullopt;
        command.kind = verb == u"start" ? Start : Stop;
        return command;
    }
    if (verb == u"exit") {
        const QString usage = QStringLiteral("exit <component> [<code>]");
        if (!expect(1, 2, usage) || !component(usage))
            return std::nullopt;
        command.kind = Exit;
        command.code = vk::EC_APP_CRASHED;
        if (count == 2) {
            const auto code = errorCodeNamed(word(1).text);
            if (!code) {
                *error = QStringLiteral("unknown error code \"%1\"").arg(word(1).text);
                return std::nullopt;
            }
            command.code = *code;
        }
        command.hasCode = true;
        return command;
    }
    if (verb == u"config" || verb == u"info" || verb == u"stat") {
        const QString usage = verb + QStringLiteral(" <component> { <fields> }");
        if (!expect(2, 2, usage) || !component(usage))
            return std::nullopt;
        const int app = command.application;
        bool read = false;
        if (verb == u"config") {
            command.kind = Config;
            command.config.set_app(vk::Application(app));
            read = readComponentBlock(word(1), app, &command.config, KR::appConfigExtensionForApplication(app), error);
        } else if (verb == u"info") {
            command.kind = Info;
            command.info.set_app(vk::Application(app));
            read = readComponentBlock(word(1), app, &command.info, KR::appInfoExtensionForApplication(app), error);
        } else {
            command.kind = Stat;
            command.stat.set_app(vk::Application(app));
            read = readComponentBlock(word(1), app, &command.stat, KR::appStatExtensionForApplication(app), error);
        }
        if (!read)
            return std::nullopt;
        return command;
    }
    if (verb == u"question") {
        command.kind = Question;
        const QString usage = QStringLiteral("question { <fields> } | question firewall <program> <address> <port> | "
                                             "question camera|microphone <program>");
        if (count == 1 && word(0).block) {
            QString textError;
            if (!KRSimScenario::parseText(word(0).text, &command.question, &textError)) {
                *error = QStringLiteral("vk.Question: %1").arg(textError);
                return std::nullopt;
            }
            if (!command.question.has_origin() || command.question.info_case() == vk::Question::INFO_NOT_SET) {
                *error = QStringLiteral("a question needs its origin and a connection or mediaDevice");
                return std::nullopt;
            }
            return command;
        }
        if (count < 1 || word(0).block) {
            *error = usageError(usage);
            return std::nullopt;
        }
        const QString subject = word(0).text.toLower();
        if (subject == u"firewall") {
            if (count != 4) {
                *error = usageError(QStringLiteral("question firewall <program> <address> <port>"));
                return std::nullopt;
            }
            bool ok = false;
            const uint port = word(3).text.toUInt(&ok);
            if (!ok || port == 0 || port > 65535) {
                *error = QStringLiteral("not a port: \"%1\"").arg(word(3).text);
                return std::nullopt;
            }
            command.question.set_origin(vk::APP_MAC_FIREWALL);
            vk::ConnectionInfo *connection = command.question.mutable_connection();
            connection->set_exe_path(word(1).text.toStdString());
            connection->mutable_dst_address()->set_address(word(2).text.toStdString());
            connection->mutable_dst_address()->set_port(port);
            connection->set_divert(vk::ConnectionInfo::OUTPUT);
            return command;
        }
        if (subject == u"camera" || subject == u"microphone") {
            if (count != 2) {
                *error = usageError(QStringLiteral("question camera|microphone <program>"));
                return std::nullopt;
            }
            command.question.set_origin(vk::APP_MAC_MEDIA_MONITOR);
            vk::MediaDeviceInfo *device = command.question.mutable_mediadevice();
            device->set_uid(0);
            device->set_gid(0);
            device->set_pid(0);
            device->set_mediatype(subject == u"camera" ? vk::MediaDeviceInfo::VIDEO : vk::MediaDeviceInfo::AUDIO);
            device->set_name(word(1).text.toStdString());
            return command;
        }
        *error = usageError(usage);
        return std::nullopt;
    }
    if (verb == u"incident") {
        if (count != 1 || !word(0).block) {
            *error = usageError(QStringLiteral("incident { <fields> }"));
            return std::nullopt;
        }
        command.kind = Incident;
        QString textError;
        if (!KRSimScenario::parseText(word(0).text, &command.incident, &textError)) {
            *error = QStringLiteral("vk.NetIncident: %1").arg(textError);
            return std::nullopt;
        }
        if (!command.incident.has_origin()) {
            *error = QStringLiteral("an incident needs its origin");
            return std::nullopt;
        }
        return command;
    }
    if (verb == u"download") {
        const QString usage = QStringLiteral("download <url> [<threat>]");
        if (!expect(1, 2, usage) || word(0).block || (count == 2 && word(1).block)) {
            *error = usageError(usage);
            return std::nullopt;
        }
        command.kind = Download;
        command.text = word(0).text;
        command.name = count == 2 ? word(1).text : QStringLiteral("Trojan.Generic");
        command.incident.set_origin(vk::APP_GATED);
        command.incident.set_origin_pid(0);
        vk::HttpBlock *block = command.incident.mutable_http_block();
        block->set_url(command.text.toStdString());
        block->set_direction(vk::HttpBlock::RESPONSE);
        block->set_bytes_passed_over(0);
        vk::ScanReport *report = block->mutable_report();
        report->set_object(command.text.toStdString());
        vk::Virus *virus = report->add_virus();
        virus->set_type(vk::SE_KNOWN_VIRUS);
        virus->set_name(command.name.toStdString());
        return command;
    }
    if (verb == u"message") {
        QStringList parts;
        for (qsizetype i = 0; i < count; ++i) {
            if (word(int(i)).block) {
                *error = usageError(QStringLiteral("message <text>"));
                return std::nullopt;
            }
            parts << word(int(i)).text;
        }
        command.text = parts.join(u' ');
        if (command.text.isEmpty()) {
            *error = usageError(QStringLiteral("message <text>"));
            return std::nullopt;
        }
        command.kind = Message;
        return command;
    }
    if (verb == u"scan" && count == 1 && word(0).block) {
        command.kind = Scan;
        command.hasScan = true;
        QString textError;
        if (!KRSimScenario::parseText(word(0).text, &command.scan, &textError)) {
            *error = QStringLiteral("vksim.Scan: %1").arg(textError);
            return std::nullopt;
        }
        if (command.scan.step_size() == 0 && !command.scan.has_start_error()) {
            *error = QStringLiteral("a scan needs a step or a start_error");
            return std::nullopt;
        }
        for (const auto &step : command.scan.step()) {
            for (const auto &threat : step.threat()) {
                if (threat.path().empty() && !threat.has_record()) {
                    *error = QStringLiteral("a threat needs a path or a record");
                    return std::nullopt;
                }
            }
        }
        if (!command.scan.has_name())
            command.scan.set_name("(given)");
        command.name = QString::fromStdString(command.scan.name());
        return command;
    }
    if (verb == u"scan-threats") {
        const QString usage = QStringLiteral("scan-threats <count> [<seconds>]");
        if (!expect(1, 2, usage) || word(0).block || (count == 2 && word(1).block)) {
            *error = usageError(usage);
            return std::nullopt;
        }
        bool countOK = false;
        bool secondsOK = count == 1;
        const int threats = word(0).text.toInt(&countOK);
        const double seconds = count == 2 ? word(1).text.toDouble(&secondsOK) : 10.0;
        if (!countOK || !secondsOK) {
            *error = usageError(usage);
            return std::nullopt;
        }
        if (threats < 1 || threats > kMaxScanThreats) {
            *error = QStringLiteral("a scan finds 1 to %1 threats").arg(kMaxScanThreats);
            return std::nullopt;
        }
        if (!(seconds >= 0) || seconds > 3600) {
            *error = QStringLiteral("a scan runs 0 to 3600 seconds");
            return std::nullopt;
        }
        // A step every tenth of a second (at least one), the threats shared
        // evenly among them, numbered files in one folder.
        const int steps = std::max(1, std::min(threats, int(std::lround(seconds * 10))));
        const double delay = seconds / steps;
        command.kind = Scan;
        command.hasScan = true;
        command.scan.set_name("(scan-threats)");
        command.scan.set_finish_delay(delay);
        int made = 0;
        for (int s = 0; s < steps; ++s) {
            vksim::ScanStep *step = command.scan.add_step();
            step->set_delay(delay);
            step->set_files_to_scan(quint64(threats) * 4);
            const int until = int(qint64(threats) * (s + 1) / steps);
            step->set_files_scanned(quint64(until) * 4);
            for (; made < until; ++made) {
                vksim::Threat *threat = step->add_threat();
                threat->set_path(QStringLiteral("/home/user/Downloads/found/file-%1.bin").arg(made + 1).toStdString());
                threat->set_name(QStringLiteral("Trojan.Generic.%1").arg(made % 97 + 1).toStdString());
            }
        }
        command.name = QString::fromStdString(command.scan.name());
        return command;
    }
    if (verb == u"module") {
        const QString usage = QStringLiteral("module <component> allow|deny|load|unload");
        if (!expect(2, 2, usage) || !component(usage))
            return std::nullopt;
        const auto extension = kernelExtensionOf(command.application);
        if (!extension) {
            *error = QStringLiteral("%1 has no kernel extension (sentra, gate or firewall have)")
                         .arg(applicationName(command.application));
            return std::nullopt;
        }
        const QString action = word(1).text.toLower();
        if (word(1).block || (action != u"allow" && action != u"deny" && action != u"load" && action != u"unload")) {
            *error = usageError(usage);
            return std::nullopt;
        }
        command.kind = Module;
        command.name = *extension;
        command.text = action;
        return command;
    }
    if (verb == u"version") {
        const QString usage = QStringLiteral("version <version> [<dmg url> [<news url>]]");
        if (!expect(1, 3, usage))
            return std::nullopt;
        for (qsizetype i = 0; i < count; ++i) {
            if (word(int(i)).block || !KRSimScenario::isOneLine(word(int(i)).text) || word(int(i)).text.isEmpty()) {
                *error = usageError(usage);
                return std::nullopt;
            }
        }
        if (!KRVelkaVersion::create(word(0).text)) {
            *error = QStringLiteral("not a version (major.minor.patch.YYYYMMDDn): \"%1\"").arg(word(0).text);
            return std::nullopt;
        }
        command.kind = Version;
        command.text = word(0).text;
        command.name = count > 1 ? word(1).text : QString();
        command.link = count > 2 ? word(2).text : QString();
        return command;
    }
    if (verb == u"event" || verb == u"scan") {
        const QString usage = verb + QStringLiteral(" <name>");
        if (!expect(1, 1, usage) || word(0).block) {
            *error = usageError(usage);
            return std::nullopt;
        }
        command.kind = verb == u"event" ? Event : Scan;
        command.name = word(0).text;
        return command;
    }
    if (verb == u"update") {
        if (!expect(0, 1, QStringLiteral("update [<code>]")))
            return std::nullopt;
        command.kind = Update;
        if (count == 1) {
            const auto code = errorCodeNamed(word(0).text);
            if (!code) {
                *error = QStringLiteral("unknown error code \"%1\"").arg(word(0).text);
                return std::nullopt;
            }
            command.code = *code;
            command.hasCode = true;
        }
        return command;
    }
    if (verb == u"threat" || verb == u"quarantine") {
        const QString usage = verb + QStringLiteral(" <path> [<name>]");
        if (!expect(1, 2, usage) || word(0).block || (count == 2 && word(1).block)) {
            *error = usageError(usage);
            return std::nullopt;
        }
        if (!word(0).text.startsWith(u'/')) {
            *error = QStringLiteral("not an absolute path: \"%1\"").arg(word(0).text);
            return std::nullopt;
        }
        command.kind = verb == u"threat" ? Threat : Quarantine;
        command.text = word(0).text;
        command.name = count == 2 ? word(1).text : QStringLiteral("Trojan.Generic");
        return command;
    }
    if (verb == u"refuse" || verb == u"accept") {
        const QString usage = verb == u"refuse" ? QStringLiteral("refuse <request> [<code>]")
                                                 : QStringLiteral("accept <request>");
        if (!expect(1, verb == u"refuse" ? 2 : 1, usage) || word(0).block || (count == 2 && word(1).block)) {
            *error = usageError(usage);
            return std::nullopt;
        }
        const auto request = requestNamed(word(0).text);
        if (!request) {
            *error = QStringLiteral("unknown request \"%1\"").arg(word(0).text);
            return std::nullopt;
        }
        command.kind = verb == u"refuse" ? Refuse : Accept;
        command.request = *request;
        command.code = vk::EC_INVALID_OPERATION;
        if (count == 2) {
            const auto code = errorCodeNamed(word(1).text);
            if (!code || *code == vk::EC_OK) {
                *error = QStringLiteral("not an error code to refuse with: \"%1\"").arg(word(1).text);
                return std::nullopt;
            }
            command.code = *code;
            command.hasCode = true;
        }
        return command;
    }
    if (verb == u"question-error") {
        const QString usage = QStringLiteral("question-error [<code>]");
        if (!expect(0, 1, usage) || (count == 1 && word(0).block)) {
            *error = usageError(usage);
            return std::nullopt;
        }
        command.kind = QuestionError;
        command.code = vk::EC_INVALID_OPERATION;
        if (count == 1) {
            const auto code = errorCodeNamed(word(0).text);
            if (!code || *code == vk::EC_OK) {
                *error = QStringLiteral("not an error code: \"%1\"").arg(word(0).text);
                return std::nullopt;
            }
            command.code = *code;
            command.hasCode = true;
        }
        return command;
    }
    if (verb == u"kill" || verb == u"restart") {
        const QString usage = verb + QStringLiteral(" agent|configd|fcheck");
        if (!expect(1, 1, usage) || word(0).block) {
            *error = usageError(usage);
            return std::nullopt;
        }
        const auto daemon = daemonNamed(word(0).text);
        if (!daemon) {
            *error = QStringLiteral("unknown daemon \"%1\" (agent, configd or fcheck)").arg(word(0).text);
            return std::nullopt;
        }
        command.kind = verb == u"kill" ? Kill : Restart;
        command.daemon = *daemon;
        return command;
    }
    if (verb == u"agent") {
        const QString usage = QStringLiteral("agent version <version> | agent fail|succeed deploy|remove");
        if (!expect(2, 2, usage) || word(0).block || word(1).block) {
            *error = usageError(usage);
            return std::nullopt;
        }
        const QString what = word(0).text.toLower();
        const QString argument = word(1).text;
        const bool operation = argument == u"deploy" || argument == u"remove";
        if (!(what == u"version" || ((what == u"fail" || what == u"succeed") && operation))) {
            *error = usageError(usage);
            return std::nullopt;
        }
        command.kind = Agent;
        command.daemon = KRSimDaemon::Agent;
        command.name = what;
        command.text = argument;
        return command;
    }
    if (verb == u"mute" || verb == u"unmute") {
        const QString usage = verb + QStringLiteral(" fcheck");
        if (!expect(1, 1, usage) || word(0).block || daemonNamed(word(0).text) != KRSimDaemon::FileCheck) {
            *error = usageError(usage);
            return std::nullopt;
        }
        command.kind = verb == u"mute" ? Mute : Unmute;
        command.daemon = KRSimDaemon::FileCheck;
        return command;
    }
    if (verb == u"hq") {
        const QString usage = QStringLiteral("hq approve | hq error [<error>]");
        if (count < 1 || word(0).block) {
            *error = usageError(usage);
            return std::nullopt;
        }
        const QString what = word(0).text.toLower();
        if (what == u"approve" && expect(1, 1, usage)) {
            command.kind = Hq;
            command.name = what;
            return command;
        }
        if (what == u"error" && expect(1, 2, usage)) {
            command.kind = Hq;
            command.name = what;
            command.hqError = vk::HQ_BAD_CREDENTIALS;
            if (count == 2) {
                const QString name = word(1).text.toUpper();
                const auto *value = vk::HQError_descriptor()->FindValueByName(
                    (name.startsWith(QStringLiteral("HQ_")) ? name : QStringLiteral("HQ_") + name).toStdString());
                bool numeric = false;
                const int number = word(1).text.toInt(&numeric);
                if (value)
                    command.hqError = value->number();
                else if (numeric && vk::HQError_IsValid(number))
                    command.hqError = number;
                else {
                    *error = QStringLiteral("unknown central-management error \"%1\"").arg(word(1).text);
                    return std::nullopt;
                }
            }
            return command;
        }
        *error = usageError(usage);
        return std::nullopt;
    }
    *error = QStringLiteral("unknown command \"%1\" (help lists them)").arg(words.front().text);
    return std::nullopt;
}

QString KRSimCommand::help()
{
    return QString::fromLatin1(kHelp);
}

std::optional<int> KRSimCommand::applicationNamed(const QString &name)
{
    const QString lower = name.toLower();
    for (const Alias &alias : kAliases) {
        if (lower == QLatin1String(alias.name))
            return alias.application;
    }
    bool isNumber = false;
    const int number = name.toInt(&isNumber);
    if (isNumber)
        return vk::Application_IsValid(number) ? std::optional<int>(number) : std::nullopt;
    const auto *value = vk::Application_descriptor()->FindValueByName(name.toUpper().toStdString());
    if (value)
        return value->number();
    return std::nullopt;
}

QString KRSimCommand::applicationName(int application)
{
    for (const Alias &alias : kAliases) {
        if (alias.application == application)
            return QLatin1String(alias.name);
    }
    const auto *value = vk::Application_descriptor()->FindValueByNumber(application);
    return value ? QString::fromStdString(value->name()) : QString::number(application);
}

std::optional<QString> KRSimCommand::kernelExtensionOf(int application)
{
    switch (application) {
    case vk::APP_MAC_SENTRA:
        return QStringLiteral("com.velka.kext.VelkaMonitor");
    case vk::APP_GATED:
    case vk::APP_MAC_FIREWALL:
        return QStringLiteral("com.velka.kext.VelkaNetMonitor");
    default:
        return std::nullopt;
    }
}

std::optional<int> KRSimCommand::requestNamed(const QString &name)
{
    const auto *tags = vk::Public2ConfigdMessage::MessageTag_descriptor();
    const google::protobuf::EnumValueDescriptor *value = nullptr;
    bool isNumber = false;
    const int number = name.toInt(&isNumber);
    if (isNumber) {
        value = tags->FindValueByNumber(number);
    } else {
        const std::string upper = name.toUpper().toStdString();
        value = tags->FindValueByName(upper);
        if (!value)
            value = tags->FindValueByName(upper + "_REQUEST");
    }
    // Only requests are answered, so only they can be refused.
    if (!value || !QString::fromStdString(value->name()).endsWith(QLatin1String("_REQUEST")))
        return std::nullopt;
    return value->number();
}

QString KRSimCommand::requestName(int request)
{
    const auto *value = vk::Public2ConfigdMessage::MessageTag_descriptor()->FindValueByNumber(request);
    return value ? QString::fromStdString(value->name()) : QString::number(request);
}

std::optional<KRSimDaemon> KRSimCommand::daemonNamed(const QString &name)
{
    const QString lower = name.toLower();
    if (lower == u"agent")
        return KRSimDaemon::Agent;
    if (lower == u"configd")
        return KRSimDaemon::ConfigD;
    if (lower == u"fcheck")
        return KRSimDaemon::FileCheck;
    return std::nullopt;
}

QString KRSimCommand::daemonName(KRSimDaemon daemon)
{
    switch (daemon) {
    case KRSimDaemon::Agent:
        return QStringLiteral("agent");
    case KRSimDaemon::ConfigD:
        return QStringLiteral("configd");
    case KRSimDaemon::FileCheck:
        return QStringLiteral("fcheck");
    }
    return QString();
}

std::optional<vk::ErrorCode> KRSimCommand::errorCodeNamed(const QString &name)
{
    bool isNumber = false;
    const int number = name.toInt(&isNumber);
    if (isNumber)
        return vk::ErrorCode_IsValid(number) ? std::optional<vk::ErrorCode>(vk::ErrorCode(number)) : std::nullopt;
    QString upper = name.toUpper();
    if (!upper.startsWith(QLatin1String("EC_")))
        upper.prepend(QLatin1String("EC_"));
    const auto *value = vk::ErrorCode_descriptor()->FindValueByName(upper.toStdString());
    if (value)
        return vk::ErrorCode(value->number());
    return std::nullopt;
}
