/*
 * Turns one typed line of the simulator's command language into a KRSimCommand, or into an error
 * text for the person who typed it. KRSimCommand::parse() takes out blank lines, # lines and
 * bursts first, then split() cuts the rest into words and { } blocks, and the first word picks a
 * reader from kVerbs. The reader gets a VerbLine, checks the words and writes into the command
 * that parse() returns. A reader that answers false has set the error, and parse() then drops the
 * half-filled command. The lookups at the end turn names or numbers of components, requests,
 * daemons and error codes into enum values and back, and nothing here carries a command out.
 */
#include "tools/simulator/KRSimCommand.h"

#include "tools/simulator/KRSimScenario.h"

#include "KR/configd/KRVelkaVersion.h"
#include "KR/vk/KRVKSchema.h"
#include "schema/fcheck_client_ipc.pb.h"
#include "schema/hqagent_appinfo.pb.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {

// One spelling of a component. Several entries may share an application, and their order then
// matters: applicationName() answers with the first one, so APP_GATED is shown as "gate", not
// "gated" or "web".
struct Alias
{
    // Has to be lower case, since applicationNamed() lowers what was typed before comparing it
    // with this.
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

// help() reads these bytes as Latin-1, so the text has to stay plain ASCII: a UTF-8 dash or quote
// would come out as several wrong characters. As a raw string it ends at the first closing
// parenthesis followed directly by a double quote, so that pair cannot appear inside. A verb added
// to kVerbs has to be described here by hand.
constexpr const char *kHelp = R"(help                                    these lines
status                                  the daemons, their connections and the components
sync                                    answers "ok sync" once what came before it was handled
start <component>                       switches a component on
stop <component>                        switches it off
exit <component> [<code>]               the component exits (default EC_APP_CRASHED)
config <component> { <fields> }         changes its configuration (the component's message)
info <component> { <fields> }           changes its information
stat <component> { <fields> }           changes its statistics
question { <fields> }                   the firewall or camera/microphone monitor asks (vk.Question); a question
                                        waits until answered or its component stops or exits, and a new subscriber
                                        gets those waiting (status lists them)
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
delay <request> <seconds>               it answers each such request only seconds after it came (up to 3600;
                                        its other answers do not wait); delay <request> 0: at once again
delay all <seconds>                     it answers every request seconds after it came, in order, with what a
                                        subscription brings (not the questions, incidents and changes it sends
                                        of its own); delay all 0: at once again
delay fcheck <request> <seconds>        the file checker answers each such request seconds late (its other
                                        answers and the progress of scans do not wait); 0: at once again
delay fcheck all <seconds>              it answers every request seconds late, in order, with the lists a
                                        subscription brings (not the progress of a running scan); 0: at once
delay config <component> <seconds>      the configuration daemon sends that component's configuration (the
                                        answer to its subscription) seconds late, other answers at once (up to
                                        3600); delay config <component> 0: at once again
agent version <version>                 the agent reports this version (major.minor.patch.YYYYMMDDn; an older
                                        one is installed anew when the program starts; text that is no version
                                        is not compared, and nothing is installed)
agent install                           the agent is installed anew, as the suite's installer would: it (re)starts
                                        and reports this build's version (what the stand-in of --helper does)
agent fail deploy|remove                the agent fails every deployment, or removal, from now on
agent succeed deploy|remove             it carries them out again
kill agent|configd|fcheck               the daemon goes away, as if killed
restart agent|configd|fcheck            the daemon starts (again)
mute fcheck                             the file checker accepts, reads and answers nothing
unmute fcheck                           it answers again (new packets only)
mute agent                              the agent accepts, reads and answers nothing (as if stopped)
unmute agent                            it answers again (new requests only)
mute configd                            the configuration daemon answers nothing and sends nothing at all (its
                                        "are you there" question too); requests go unanswered and do nothing
unmute configd                          it answers again (new requests only)
hq approve                              the central-management server admits the pending station
hq error [<error>]                      the server refuses the station (HQ_... names or numbers; default HQ_BAD_CREDENTIALS)

module <component> allow|deny           the agent says the component's kernel extension may (not) load
module <component> load|unload          the extension is listed as loaded (or not) in <dir>/modules
version <version> [<dmg url> [<news url>]]
                                        the suite's version file names this newest version (1.2.3.YYYYMMDDn);
                                        the program reads it when an update ends, as after a real one
quit                                    ends the simulator
Started with --strict, the daemons answer only what the program relies on (status says so; the rest is
written with "not listed: unanswered" after its name), answers to requests read together in reverse order;
--pace <seconds>: the first list each subscription brings comes seconds late.
Components: configd engine fcheck update hqagent gate cloudd gui sentra firewall media, or APP_... names or numbers.
Requests: START_UPDATE_REQUEST, start_update, ... (tag names, with or without _REQUEST) or numbers;
the file checker's: CURE_THREAT_REQUEST, cure_threat, start_scan, subscribe_to_threats, ... or numbers.

What to type for each state the program can show (the default scenario starts with every component
running, its kernel modules allowed and loaded, three threats left by the last full scan and one
file in quarantine):
a protection switched off               stop sentra|gate|firewall|media (start <component> again)
a component that crashed                exit sentra|gate|firewall|media
the kernel module refused               module sentra deny, module sentra unload, stop sentra, then switch it on
a daemon gone                           kill configd|fcheck|agent (restart <daemon> brings it back)
the file checker not answering          mute fcheck (unmute fcheck)
the privileged agent not answering      mute agent (unmute agent)
the file checker's socket never told    mute configd, then kill fcheck and restart fcheck (unmute configd)
the file checker's socket told slowly   delay get_fcheck 4, then kill fcheck and restart fcheck (delay get_fcheck 0)
a configuration service slow to answer  delay all 4 (delay all 0)
one component's settings told late      delay config firewall 5 (delay config firewall 0)
a file checker slow on a cure           delay fcheck cure_threat 150, then Full Scan and cure a threat meanwhile
                                        (delay fcheck cure_threat 0)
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
questions waiting across a restart      event firewall-question, leave it unanswered, then kill configd and restart
                                        configd: the configuration service asks it again (stop firewall: no longer)
the question channel failing            question-error
settings the daemon refuses             refuse set_config (accept set_config)
a message of the administrator          event admin-message
central management refusing, admitting  hq error, hq approve
an older agent installed anew           agent version 0.1.0.202001011, then start the program (its installer,
                                        at the place it was configured with, root's, is run: velka-sim --helper
                                        writes a stand-in to copy there as root; agent fail deploy: failing)
a missing agent installed               kill agent, then start the program with root's copy of the stand-in
a missing agent awaited                 kill agent, then start the program without an installer in its place;
                                        restart agent: it goes on)";

// Gives usage errors their common prefix. It stands apart from VerbLine because parseBurst() needs
// it too and has no VerbLine.
QString usageError(const QString &usage)
{
    return QStringLiteral("usage: %1").arg(usage);
}

// Reads a block into the component's own message inside a container.
bool readComponentBlock(const KRSimCommand::Word &word, int application, google::protobuf::Message *container,
                        const google::protobuf::FieldDescriptor *extension, QString *error)
{
    // The second word of "config sentra x" is a plain word, so it stops here rather than being
    // parsed as fields.
    if (!word.block) {
        *error = QStringLiteral("expected { <fields> } after the component");
        return false;
    }
    // A component with a message of its own has it as an extension of the container, and the
    // fields typed belong to that. With a null extension they are read as fields of the container
    // itself.
    google::protobuf::Message *target = container;
    if (extension)
        target = KR::mutableExtensionMessage(container, extension);
    // Collected apart from *error, so that the parser's text can be put behind the message's full
    // name and the component, which tell the user which fields were expected.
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

// Walks the line once, with i as the next character not yet read. A word is plain, quoted or a { }
// block, and a quote or an opening brace ends a plain word even without a space: a"b c" gives the
// two words a and b c. On a broken quote or brace it sets *error, which must not be null here, and
// answers nullopt. An empty line gives an empty list.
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
        // Quotes let a word hold spaces or braces, or be empty: "" still adds a word, with empty
        // text. Readers that need some text therefore test for emptiness themselves.
        if (c == u'"') {
            ++i;
            bool closed = false;
            while (i < size) {
                const QChar d = line.at(i++);
                // A backslash takes the next character as it is, so \" does not end the word. A
                // backslash at the very end of the line has nothing to take and is kept as text,
                // and the word then fails as unterminated.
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
            // The block's text is passed on raw, for the protobuf text parser. This loop only has
            // to find the matching brace, so it tracks nesting and quotes but leaves every escape
            // in place.
            const int start = ++i;
            int depth = 1;
            // The quote character now open, null outside a string. Braces inside a string must not
            // count: in { path: "/a}" } the first closing brace belongs to the path, and the
            // second one ends the block.
            QChar quote;
            while (i < size && depth > 0) {
                const QChar d = line.at(i++);
                // Inside a string only the same kind of quote ends it, so an apostrophe within
                // double quotes is plain text. The character after a backslash is skipped, which
                // can move i past the end of the line; the loop then stops with depth above 0 and
                // the block is refused.
                if (!quote.isNull()) {
                    if (d == u'\\')
                        ++i;
                    else if (d == quote)
                        quote = QChar();
                } else if (d == u'"' || d == u'\'') {
                    // Protobuf's text format allows strings in single quotes as well as double
                    // ones, so both open a string here.
                    quote = d;
                } else if (d == u'{') {
                    ++depth;
                } else if (d == u'}') {
                    --depth;
                }
            }
            // Depth is still above 0 when a brace was never closed, and also when an unclosed
            // string swallowed the closing brace.
            if (depth > 0) {
                *error = QStringLiteral("unterminated {");
                return std::nullopt;
            }
            // i is now one past the closing brace, hence the 1 taken off. For {ab} start is 1 and
            // i is 4, so two characters are taken from position 1: ab.
            word.text = line.mid(start, i - 1 - start).trimmed();
            // Marks the text as fields. A quoted word that holds braces does not get this mark, so
            // readers can tell "{ x }" in quotes from a real block.
            word.block = true;
        } else if (c == u'}') {
            *error = QStringLiteral("unexpected }");
            return std::nullopt;
        } else {
            // Backslashes mean nothing in a plain word. A closing brace does not end one either;
            // it is an error only where a new word would start.
            while (i < size && !line.at(i).isSpace() && line.at(i) != u'"' && line.at(i) != u'{')
                word.text += line.at(i++);
        }
        // Reached for quoted words and blocks too, even when their text is empty.
        words << word;
    }
    return words;
}

namespace {

using Word = KRSimCommand::Word;

// A line's words after its verb, and the command read from them. The
// readers below fill the command, or set the error and answer false.
struct VerbLine
{
    // Lowered by parse(), so readers compare it with lower-case literals only. The usage texts
    // built from it also come out in lower case.
    QString verb; // lower case
    // The verb itself is not among them, so index 0 is the first argument.
    QList<Word> words;
    // The command that parse() returns. The readers take a const VerbLine, yet can write through
    // this reference. A reader may leave it partly filled when it fails, because parse() then
    // returns nothing.
    KRSimCommand &command;
    QString *error;

    qsizetype count() const { return words.size(); }
    // Does no range check of its own, so a reader tests count() first.
    const Word &word(qsizetype index) const { return words.at(index); }
    // Sets the error and answers false in one go, so that a reader can end with "return
    // line.fail(...)". A later call replaces an earlier text.
    bool fail(const QString &text) const
    {
        *error = text;
        return false;
    }
    // The parameter hides the method of the same name, which is why the methods below call
    // this->usage().
    bool usage(const QString &usage) const { return fail(usageError(usage)); }
    // The number of words is min to max, else the usage.
    bool expect(qsizetype min, qsizetype max, const QString &usage) const
    {
        // The usage error is set only when the count is out of range, since || stops at a true
        // left side.
        return (count() >= min && count() <= max) || this->usage(usage);
    }
    // The first word names a component: command.application.
    bool component(const QString &usage) const
    {
        // A block can never name a component, even if its text happens to spell one.
        if (count() < 1 || word(0).block)
            return this->usage(usage);
        const auto application = KRSimCommand::applicationNamed(word(0).text);
        if (!application)
            return fail(QStringLiteral("unknown component \"%1\"").arg(word(0).text));
        // Always a value of vk::Application, because applicationNamed() refuses other numbers.
        // readComponentMessage() relies on that when it casts the value back to the enum.
        command.application = *application;
        return true;
    }
    // The word at index is an error code: command.code (and hasCode).
    bool errorCode(qsizetype index, const QString &refusal) const
    {
        // The word has to exist, so callers test count() before they ask. The refusal text needs a
        // %1 for the word as it was typed.
        const auto code = KRSimCommand::errorCodeNamed(word(index).text);
        // EC_OK is a known code but no error, so it is turned down as well: "refuse set_config ok"
        // is read as EC_OK and fails here. The exit and update commands accept it and therefore
        // call errorCodeNamed() themselves.
        if (!code || *code == vk::EC_OK)
            return fail(refusal.arg(word(index).text));
        command.code = *code;
        command.hasCode = true;
        return true;
    }
    // No word of the first `count` is a block.
    bool plainWords(qsizetype count) const
    {
        // Here count is the parameter, which hides the method. Unlike expect(), this sets no
        // error, so the caller adds the usage text after a false.
        for (qsizetype i = 0; i < count; ++i) {
            if (word(i).block)
                return false;
        }
        return true;
    }
};

// Reads the verbs that stand alone. Even one further word is refused, with the verb itself as the
// usage text.
bool readBare(const VerbLine &line)
{
    if (!line.expect(0, 0, line.verb))
        return false;
    // Quit is what remains after the other names. A further bare verb entered in kVerbs needs its
    // own branch here, or typing it would end the simulator.
    line.command.kind = line.verb == u"help"     ? KRSimCommand::Help
                      : line.verb == u"status" ? KRSimCommand::Status
                      : line.verb == u"sync"   ? KRSimCommand::Sync
                                               : KRSimCommand::Quit;
    return true;
}

// The usage goes to both checks, because component() can refuse a word that expect() has let
// through, such as a block.
bool readStartOrStop(const VerbLine &line)
{
    const QString usage = line.verb + QStringLiteral(" <component>");
    if (!line.expect(1, 1, usage) || !line.component(usage))
        return false;
    line.command.kind = line.verb == u"start" ? KRSimCommand::Start : KRSimCommand::Stop;
    return true;
}

// The code may be left out. It then counts as a crash, and hasCode is set in either case.
bool readExit(const VerbLine &line)
{
    const QString usage = QStringLiteral("exit <component> [<code>]");
    if (!line.expect(1, 2, usage) || !line.component(usage))
        return false;
    KRSimCommand &command = line.command;
    command.kind = KRSimCommand::Exit;
    command.code = vk::EC_APP_CRASHED;
    if (line.count() == 2) {
        // Looked up directly and not through errorCode(), so EC_OK passes: a component may also
        // exit without an error.
        const auto code = KRSimCommand::errorCodeNamed(line.word(1).text);
        if (!code)
            return line.fail(QStringLiteral("unknown error code \"%1\"").arg(line.word(1).text));
        command.code = *code;
    }
    command.hasCode = true;
    return true;
}

// All three verbs work alike: the application is noted in the container message, and the block is
// parsed into the component's extension of it. Only the container and the extension lookup differ.
bool readComponentMessage(const VerbLine &line)
{
    const QString usage = line.verb + QStringLiteral(" <component> { <fields> }");
    if (!line.expect(2, 2, usage) || !line.component(usage))
        return false;
    KRSimCommand &command = line.command;
    const int app = command.application;
    if (line.verb == u"config") {
        command.kind = KRSimCommand::Config;
        command.config.set_app(vk::Application(app));
        // The extension lookup may find nothing for an application. readComponentBlock() then
        // fills the container's own fields.
        return readComponentBlock(line.word(1), app, &command.config, KR::appConfigExtensionForApplication(app),
                                  line.error);
    }
    if (line.verb == u"info") {
        command.kind = KRSimCommand::Info;
        command.info.set_app(vk::Application(app));
        return readComponentBlock(line.word(1), app, &command.info, KR::appInfoExtensionForApplication(app),
                                  line.error);
    }
    // "stat" is the case left over, so a further verb that shares this reader needs a branch
    // above.
    command.kind = KRSimCommand::Stat;
    command.stat.set_app(vk::Application(app));
    return readComponentBlock(line.word(1), app, &command.stat, KR::appStatExtensionForApplication(app), line.error);
}

// Takes a whole vk.Question as a block, or builds one from a short form for the firewall, camera
// or microphone. Both ways fill command.question, so whoever carries the command out need not know
// which was typed.
bool readQuestion(const VerbLine &line)
{
    KRSimCommand &command = line.command;
    command.kind = KRSimCommand::Question;
    const QString usage = QStringLiteral("question { <fields> } | question firewall <program> <address> <port> | "
                                         "question camera|microphone <program>");
    // Tested first, since the short forms below need a plain first word.
    if (line.count() == 1 && line.word(0).block) {
        QString textError;
        if (!KRSimScenario::parseText(line.word(0).text, &command.question, &textError))
            return line.fail(QStringLiteral("vk.Question: %1").arg(textError));
        // Text that parses can still leave these out. The origin says which component asks, and
        // the oneof must hold either a connection or a media device, else there is nothing to ask
        // about.
        if (!command.question.has_origin() || command.question.info_case() == vk::Question::INFO_NOT_SET)
            return line.fail(QStringLiteral("a question needs its origin and a connection or mediaDevice"));
        return true;
    }
    // Catches "question" alone and a block followed by more words. After this, word 0 exists and
    // is plain.
    if (line.count() < 1 || line.word(0).block)
        return line.usage(usage);
    const QString subject = line.word(0).text.toLower();
    if (subject == u"firewall") {
        // Exactly four words: firewall, program, address and port. The shorter usage text is given
        // here because the form is already known.
        if (line.count() != 4)
            return line.usage(QStringLiteral("question firewall <program> <address> <port>"));
        bool ok = false;
        // toUInt() refuses a sign and trailing letters, so -1 and 80x fail through ok. 0 and 65536
        // are numbers but no ports, and the range test stops them.
        const uint port = line.word(3).text.toUInt(&ok);
        if (!ok || port == 0 || port > 65535)
            return line.fail(QStringLiteral("not a port: \"%1\"").arg(line.word(3).text));
        command.question.set_origin(vk::APP_MAC_FIREWALL);
        vk::ConnectionInfo *connection = command.question.mutable_connection();
        // The program and the address are taken as typed, without a check that either exists or is
        // well formed.
        connection->set_exe_path(line.word(1).text.toStdString());
        connection->mutable_dst_address()->set_address(line.word(2).text.toStdString());
        connection->mutable_dst_address()->set_port(port);
        connection->set_divert(vk::ConnectionInfo::OUTPUT);
        return true;
    }
    if (subject == u"camera" || subject == u"microphone") {
        if (line.count() != 2)
            return line.usage(QStringLiteral("question camera|microphone <program>"));
        command.question.set_origin(vk::APP_MAC_MEDIA_MONITOR);
        vk::MediaDeviceInfo *device = command.question.mutable_mediadevice();
        // The three ids are only filled with zeros here. What the line tells about the asking
        // process is its name, set below.
        device->set_uid(0);
        device->set_gid(0);
        device->set_pid(0);
        device->set_mediatype(subject == u"camera" ? vk::MediaDeviceInfo::VIDEO : vk::MediaDeviceInfo::AUDIO);
        device->set_name(line.word(1).text.toStdString());
        return true;
    }
    // A plain first word that is none of the three subjects gets the full usage with every form.
    return line.usage(usage);
}

// The block is a whole vk.NetIncident. For an infected download there is a shorter way,
// readDownload(), which builds the message itself.
bool readIncident(const VerbLine &line)
{
    if (line.count() != 1 || !line.word(0).block)
        return line.usage(QStringLiteral("incident { <fields> }"));
    KRSimCommand &command = line.command;
    command.kind = KRSimCommand::Incident;
    QString textError;
    if (!KRSimScenario::parseText(line.word(0).text, &command.incident, &textError))
        return line.fail(QStringLiteral("vk.NetIncident: %1").arg(textError));
    // The parser accepts text without an origin, so the reader asks for it: an incident has to say
    // which component reports it.
    if (!command.incident.has_origin())
        return line.fail(QStringLiteral("an incident needs its origin"));
    return true;
}

// Builds a complete vk.NetIncident from a URL and an optional threat name: a blocked HTTP response
// whose scan report names one known virus. The URL goes in twice, as the address that was blocked
// and as the object that was scanned.
bool readDownload(const VerbLine &line)
{
    const QString usage = QStringLiteral("download <url> [<threat>]");
    // expect() has set the usage when the count is wrong, but plainWords() sets nothing. Setting
    // the same usage again covers both.
    if (!line.expect(1, 2, usage) || !line.plainWords(line.count()))
        return line.usage(usage);
    KRSimCommand &command = line.command;
    command.kind = KRSimCommand::Download;
    // The URL and the threat name are also kept as plain text beside the incident, so they can be
    // used without digging through the nested messages.
    command.text = line.word(0).text;
    command.name = line.count() == 2 ? line.word(1).text : QStringLiteral("Trojan.Generic");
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
    return true;
}

// Takes any number of words and puts one space between them. Runs of spaces therefore shrink
// unless quoted: message a   b gives "a b", while message "a   b" keeps all three.
bool readMessage(const VerbLine &line)
{
    QStringList parts;
    // An opening brace starts a block even in the middle of a message, and the line is then
    // refused. Text with braces has to be quoted.
    for (const Word &word : line.words) {
        if (word.block)
            return line.usage(QStringLiteral("message <text>"));
        parts << word.text;
    }
    line.command.text = parts.join(u' ');
    // True for "message" alone and also for a single pair of empty quotes, which is a word without
    // text.
    if (line.command.text.isEmpty())
        return line.usage(QStringLiteral("message <text>"));
    line.command.kind = KRSimCommand::Message;
    return true;
}

// Reads a scan written out on the line. The caller has made sure that there is exactly one word
// and that it is a block.
bool readScanScript(const VerbLine &line)
{
    KRSimCommand &command = line.command;
    command.kind = KRSimCommand::Scan;
    // Named scans and written-out ones share the kind Scan. This flag says that the script is in
    // command.scan and need not be looked up in the scenario.
    command.hasScan = true;
    QString textError;
    if (!KRSimScenario::parseText(line.word(0).text, &command.scan, &textError))
        return line.fail(QStringLiteral("vksim.Scan: %1").arg(textError));
    // A scan without steps makes sense only if it is to fail at its start.
    if (command.scan.step_size() == 0 && !command.scan.has_start_error())
        return line.fail(QStringLiteral("a scan needs a step or a start_error"));
    for (const auto &step : command.scan.step()) {
        for (const auto &threat : step.threat()) {
            // A threat is known either by its path or by a full record; with neither there would
            // be no object to report.
            if (threat.path().empty() && !threat.has_record())
                return line.fail(QStringLiteral("a threat needs a path or a record"));
        }
    }
    // A script may name itself. The name filled in here otherwise is in parentheses, and
    // command.name then holds it, as it does for a named scan.
    if (!command.scan.has_name())
        command.scan.set_name("(given)");
    command.name = QString::fromStdString(command.scan.name());
    return true;
}

// "event <name>", "scan <name>" and "scan { <fields> }".
bool readNamed(const VerbLine &line)
{
    // Has to come before the checks below, which refuse every block. The verb is tested as well,
    // so "event { ... }" gets the usage of event.
    if (line.verb == u"scan" && line.count() == 1 && line.word(0).block)
        return readScanScript(line);
    const QString usage = line.verb + QStringLiteral(" <name>");
    if (!line.expect(1, 1, usage) || line.word(0).block)
        return line.usage(usage);
    // Only the form of the name is checked. Whether the scenario has an event or a scan called
    // that is not known here.
    line.command.kind = line.verb == u"event" ? KRSimCommand::Event : KRSimCommand::Scan;
    line.command.name = line.word(0).text;
    return true;
}

// Writes the same kind of script as readScanScript() would get, but computes its steps from a
// number of threats and a duration.
bool readScanThreats(const VerbLine &line)
{
    const QString usage = QStringLiteral("scan-threats <count> [<seconds>]");
    if (!line.expect(1, 2, usage) || !line.plainWords(line.count()))
        return line.usage(usage);
    bool countOK = false;
    bool secondsOK = line.count() == 1;
    const int threats = line.word(0).text.toInt(&countOK);
    const double seconds = line.count() == 2 ? line.word(1).text.toDouble(&secondsOK) : 10.0;
    if (!countOK || !secondsOK)
        return line.usage(usage);
    if (threats < 1 || threats > KRSimCommand::kMaxScanThreats)
        return line.fail(QStringLiteral("a scan finds 1 to %1 threats").arg(KRSimCommand::kMaxScanThreats));
    if (!(seconds >= 0) || seconds > 3600)
        return line.fail(QStringLiteral("a scan runs 0 to 3600 seconds"));
    // A step every tenth of a second (at least one), the threats shared
    // evenly among them, numbered files in one folder.
    KRSimCommand &command = line.command;
    // Never more steps than threats, so each step finds at least one. 1000 threats in 10 seconds
    // give min(1000, 100) = 100 steps of 0.1 s, while 5 threats in 10 seconds give 5 steps of 2 s.
    // With 0 seconds, lround() gives 0 and max() makes it a single step without delay, which also
    // keeps the division below from dividing by 0.
    const int steps = std::max(1, std::min(threats, int(std::lround(seconds * 10))));
    const double delay = seconds / steps;
    command.kind = KRSimCommand::Scan;
    command.hasScan = true;
    command.scan.set_name("(scan-threats)");
    command.scan.set_finish_delay(delay);
    // Counts across all steps, so each step goes on where the last one ended and the file numbers
    // have no gaps.
    int made = 0;
    for (int s = 0; s < steps; ++s) {
        vksim::ScanStep *step = command.scan.add_step();
        step->set_delay(delay);
        // Four files are counted for each threat. The total is the same in every step, and the
        // scanned count reaches it in the last one.
        step->set_files_to_scan(quint64(threats) * 4);
        // How many threats are found by the end of this step. For 3 threats in 2 steps it is 3*1/2
        // = 1, then 3*2/2 = 3, so the steps find 1 and 2. The last step always reaches the full
        // count, whatever was rounded off before. The product needs 64 bits: a million threats
        // times 36000 steps is far beyond an int.
        const int until = int(qint64(threats) * (s + 1) / steps);
        step->set_files_scanned(quint64(until) * 4);
        for (; made < until; ++made) {
            vksim::Threat *threat = step->add_threat();
            threat->set_path(QStringLiteral("/home/user/Downloads/found/file-%1.bin").arg(made + 1).toStdString());
            // The names go round from 1 to 97, so large scans repeat them: file-97 gets
            // Trojan.Generic.97 and file-98 gets Trojan.Generic.1. The paths stay unique.
            threat->set_name(QStringLiteral("Trojan.Generic.%1").arg(made % 97 + 1).toStdString());
        }
    }
    command.name = QString::fromStdString(command.scan.name());
    return true;
}

// Checks the component before the action, so "module media x" is told that media has no extension
// rather than how the command is written.
bool readModule(const VerbLine &line)
{
    const QString usage = QStringLiteral("module <component> allow|deny|load|unload");
    if (!line.expect(2, 2, usage) || !line.component(usage))
        return false;
    KRSimCommand &command = line.command;
    // Few components have an extension, so the error names those that do.
    const auto extension = KRSimCommand::kernelExtensionOf(command.application);
    if (!extension)
        return line.fail(QStringLiteral("%1 has no kernel extension (sentra, gate or firewall have)")
                             .arg(KRSimCommand::applicationName(command.application)));
    const QString action = line.word(1).text.toLower();
    // The action is compared in lower case and stored that way in command.text, so later
    // comparisons need no further lowering.
    if (line.word(1).block || (action != u"allow" && action != u"deny" && action != u"load" && action != u"unload"))
        return line.usage(usage);
    command.kind = KRSimCommand::Module;
    // Gate and firewall map to the same extension. For either of them this name is the same and
    // only command.application differs.
    command.name = *extension;
    command.text = action;
    return true;
}

// Takes a version and up to two URLs by their position. A news URL can therefore be given only
// after a dmg URL.
bool readVersion(const VerbLine &line)
{
    const QString usage = QStringLiteral("version <version> [<dmg url> [<news url>]]");
    if (!line.expect(1, 3, usage))
        return false;
    for (const Word &word : line.words) {
        // Refuses empty words as well as blocks, so the dmg URL cannot be skipped with a pair of
        // empty quotes.
        if (word.block || !KRSimScenario::isOneLine(word.text) || word.text.isEmpty())
            return line.usage(usage);
    }
    // Used only as a check of the form; the command keeps the text as typed.
    if (!KRVelkaVersion::create(line.word(0).text))
        return line.fail(QStringLiteral("not a version (major.minor.patch.YYYYMMDDn): \"%1\"").arg(line.word(0).text));
    KRSimCommand &command = line.command;
    command.kind = KRSimCommand::Version;
    command.text = line.word(0).text;
    // An empty string means that no URL was given. It cannot be mistaken for a typed one, since
    // empty words were refused above.
    command.name = line.count() > 1 ? line.word(1).text : QString();
    command.link = line.count() > 2 ? line.word(2).text : QString();
    return true;
}

// Without a code hasCode is not set here, so a plain update can be told from one that is to end
// with a given code.
bool readUpdate(const VerbLine &line)
{
    if (!line.expect(0, 1, QStringLiteral("update [<code>]")))
        return false;
    KRSimCommand &command = line.command;
    command.kind = KRSimCommand::Update;
    if (line.count() == 1) {
        // EC_OK is accepted here, unlike in errorCode(): an update may well end with success.
        const auto code = KRSimCommand::errorCodeNamed(line.word(0).text);
        if (!code)
            return line.fail(QStringLiteral("unknown error code \"%1\"").arg(line.word(0).text));
        command.code = *code;
        command.hasCode = true;
    }
    return true;
}

// Both verbs need a path and may add a threat name. Spaces in either have to be quoted, or the
// line has too many words.
bool readThreatOrQuarantine(const VerbLine &line)
{
    const QString usage = line.verb + QStringLiteral(" <path> [<name>]");
    if (!line.expect(1, 2, usage) || !line.plainWords(line.count()))
        return line.usage(usage);
    // Only the leading slash is checked, so the path need not exist. A ~ is not expanded and is
    // refused.
    if (!line.word(0).text.startsWith(u'/'))
        return line.fail(QStringLiteral("not an absolute path: \"%1\"").arg(line.word(0).text));
    KRSimCommand &command = line.command;
    command.kind = line.verb == u"threat" ? KRSimCommand::Threat : KRSimCommand::Quarantine;
    command.text = line.word(0).text;
    command.name = line.count() == 2 ? line.word(1).text : QStringLiteral("Trojan.Generic");
    return true;
}

// One reader for a pair of opposites: only refuse may carry a code, so the upper limit of words
// depends on the verb.
bool readRefuseOrAccept(const VerbLine &line)
{
    const bool refuse = line.verb == u"refuse";
    const QString usage = refuse ? QStringLiteral("refuse <request> [<code>]") : QStringLiteral("accept <request>");
    if (!line.expect(1, refuse ? 2 : 1, usage) || !line.plainWords(line.count()))
        return line.usage(usage);
    // Goes through requestNamed(), so names of messages that are not requests are turned down here
    // too.
    const auto request = KRSimCommand::requestNamed(line.word(0).text);
    if (!request)
        return line.fail(QStringLiteral("unknown request \"%1\"").arg(line.word(0).text));
    KRSimCommand &command = line.command;
    command.kind = refuse ? KRSimCommand::Refuse : KRSimCommand::Accept;
    command.request = *request;
    // The default for a refuse without a code. It is set for accept as well, which takes none.
    command.code = vk::EC_INVALID_OPERATION;
    // With fewer than two words this is true at once and errorCode() does not touch the missing
    // word. With two, its answer becomes the reader's.
    return line.count() < 2 || line.errorCode(1, QStringLiteral("not an error code to refuse with: \"%1\""));
}

// "delay [fcheck] <request>|all <seconds>", "delay config <component> <seconds>"
bool readDelay(const VerbLine &line)
{
    const QString usage = QStringLiteral("delay [fcheck] <request>|all <seconds> | delay config <component> <seconds>");
    if (!line.expect(2, 3, usage) || !line.plainWords(line.count()))
        return line.usage(usage);
    // Three words that start with "config" name a component and not a request, so this form is
    // dealt with before the general one.
    if (line.count() == 3 && line.word(0).text.toLower() == u"config") {
        const auto application = KRSimCommand::applicationNamed(line.word(1).text);
        if (!application)
            return line.fail(QStringLiteral("unknown component \"%1\"").arg(line.word(1).text));
        bool ok = false;
        const double seconds = line.word(2).text.toDouble(&ok);
        // The same test as for scan-threats: "nan" fails the first comparison and "inf" the
        // second. 0 is allowed and takes the delay away.
        if (!ok || !(seconds >= 0) || seconds > 3600)
            return line.fail(QStringLiteral("a delay is 0 to 3600 seconds: \"%1\"").arg(line.word(2).text));
        KRSimCommand &command = line.command;
        command.kind = KRSimCommand::DelayConfig;
        // A component's configuration is sent by the configuration daemon, so there is no choice
        // of daemon in this form.
        command.daemon = KRSimDaemon::ConfigD;
        command.application = *application;
        command.interval = seconds;
        return true;
    }
    // Without config, a third word can only be due to a leading fcheck.
    const bool fileCheck = line.count() == 3;
    // The count and the first word have to agree. "delay fcheck 5" lacks the request, and "delay
    // web status 5" has a word too many; both get the usage.
    if (fileCheck != (line.word(0).text.toLower() == u"fcheck"))
        return line.usage(usage);
    const QString name = line.word(fileCheck ? 1 : 0).text;
    const QString secondsWord = line.word(fileCheck ? 2 : 1).text;
    // An optional, so that one variable holds all three outcomes: 0 for "all", a number for a
    // known request and nullopt for an unknown one.
    std::optional<int> request = 0; // 0: every request
    // The two daemons have separate sets of requests, so the same name has to be looked up in the
    // one that was addressed.
    if (name.toLower() != u"all")
        request = fileCheck ? KRSimCommand::fileCheckRequestNamed(name) : KRSimCommand::requestNamed(name);
    if (!request)
        return line.fail(fileCheck ? QStringLiteral("unknown request of the file checker \"%1\"").arg(name)
                                   : QStringLiteral("unknown request \"%1\"").arg(name));
    bool ok = false;
    const double seconds = secondsWord.toDouble(&ok);
    if (!ok || !(seconds >= 0) || seconds > 3600)
        return line.fail(QStringLiteral("a delay is 0 to 3600 seconds: \"%1\"").arg(secondsWord));
    KRSimCommand &command = line.command;
    command.kind = KRSimCommand::Delay;
    // Has to go along with the request, whose number means something only within that daemon's own
    // enum.
    command.daemon = fileCheck ? KRSimDaemon::FileCheck : KRSimDaemon::ConfigD;
    command.request = *request;
    command.interval = seconds;
    return true;
}

// The code may be left out. If it is given it has to be a real error, since the notification is to
// report a failure.
bool readQuestionError(const VerbLine &line)
{
    const QString usage = QStringLiteral("question-error [<code>]");
    if (!line.expect(0, 1, usage) || !line.plainWords(line.count()))
        return line.usage(usage);
    line.command.kind = KRSimCommand::QuestionError;
    line.command.code = vk::EC_INVALID_OPERATION;
    return line.count() < 1 || line.errorCode(0, QStringLiteral("not an error code: \"%1\""));
}

// Reads both verbs for the three simulated daemons. Whether the daemon is running at that moment
// plays no part here.
bool readKillOrRestart(const VerbLine &line)
{
    const QString usage = line.verb + QStringLiteral(" agent|configd|fcheck");
    if (!line.expect(1, 1, usage) || line.word(0).block)
        return line.usage(usage);
    const auto daemon = KRSimCommand::daemonNamed(line.word(0).text);
    if (!daemon)
        return line.fail(QStringLiteral("unknown daemon \"%1\" (agent, configd or fcheck)").arg(line.word(0).text));
    line.command.kind = line.verb == u"kill" ? KRSimCommand::Kill : KRSimCommand::Restart;
    line.command.daemon = *daemon;
    return true;
}

// command.name says what is to be done and command.text holds the version or the operation.
// "install" is the one form without an argument.
bool readAgent(const VerbLine &line)
{
    const QString usage = QStringLiteral("agent version <version> | agent install | agent fail|succeed deploy|remove");
    if (!line.expect(1, 2, usage) || !line.plainWords(line.count()))
        return line.usage(usage);
    const QString what = line.word(0).text.toLower();
    // Leaves early, because the checks below need a second word.
    if (what == u"install") {
        if (line.count() != 1)
            return line.usage(usage);
        line.command.kind = KRSimCommand::Agent;
        line.command.daemon = KRSimDaemon::Agent;
        line.command.name = what;
        return true;
    }
    if (line.count() != 2)
        return line.usage(usage);
    // Kept as typed, since it can be a version. For the same reason deploy and remove match in
    // lower case only, while the first word may have any case.
    const QString argument = line.word(1).text;
    const bool operation = argument == u"deploy" || argument == u"remove";
    // Anything passes as a version, in contrast to readVersion(): the help allows the agent to
    // report text that is no version. fail and succeed need one of the two operations.
    if (!(what == u"version" || ((what == u"fail" || what == u"succeed") && operation)))
        return line.usage(usage);
    KRSimCommand &command = line.command;
    command.kind = KRSimCommand::Agent;
    command.daemon = KRSimDaemon::Agent;
    command.name = what;
    command.text = argument;
    return true;
}

// Takes the same three daemons as kill and restart, but answers an unknown name with the usage,
// which lists them.
bool readMuteOrUnmute(const VerbLine &line)
{
    const QString usage = line.verb + QStringLiteral(" fcheck|configd|agent");
    if (!line.expect(1, 1, usage) || line.word(0).block)
        return line.usage(usage);
    const auto daemon = KRSimCommand::daemonNamed(line.word(0).text);
    if (!daemon)
        return line.usage(usage);
    line.command.kind = line.verb == u"mute" ? KRSimCommand::Mute : KRSimCommand::Unmute;
    line.command.daemon = *daemon;
    return true;
}

// Either admits the station or refuses it with an error. Approve takes no further word.
bool readHq(const VerbLine &line)
{
    const QString usage = QStringLiteral("hq approve | hq error [<error>]");
    if (line.count() < 1 || line.word(0).block)
        return line.usage(usage);
    KRSimCommand &command = line.command;
    const QString what = line.word(0).text.toLower();
    // If approve has extra words, expect() sets the usage and the next test returns it again, as
    // the word is not "error" either.
    if (what == u"approve" && line.expect(1, 1, usage)) {
        command.kind = KRSimCommand::Hq;
        command.name = what;
        return true;
    }
    if (what != u"error" || !line.expect(1, 2, usage))
        return line.usage(usage);
    command.kind = KRSimCommand::Hq;
    command.name = what;
    // Applies when no error is named; a second word replaces it below.
    command.hqError = vk::HQ_BAD_CREDENTIALS;
    if (line.count() == 2) {
        const QString name = line.word(1).text.toUpper();
        // The HQ_ prefix may be left out: bad_credentials is raised to BAD_CREDENTIALS and looked
        // up as HQ_BAD_CREDENTIALS.
        const auto *value = vk::HQError_descriptor()->FindValueByName(
            (name.startsWith(QStringLiteral("HQ_")) ? name : QStringLiteral("HQ_") + name).toStdString());
        // A number counts only if no name matched and the enum has that value. Others are refused,
        // so hqError always holds a known error.
        bool numeric = false;
        const int number = line.word(1).text.toInt(&numeric);
        if (value)
            command.hqError = value->number();
        else if (numeric && vk::HQError_IsValid(number))
            command.hqError = number;
        else
            return line.fail(QStringLiteral("unknown central-management error \"%1\"").arg(line.word(1).text));
    }
    return true;
}

// Ties a first word to its reader. Plain function pointers allow the table to be constexpr, and
// several verbs may share a reader, which then looks at line.verb.
struct Verb
{
    // UTF-16, so that parse() can compare it as a QStringView without converting. It has to be
    // lower case, since the typed verb is lowered first.
    const char16_t *name;
    bool (*read)(const VerbLine &line);
};

// The commands by their first word.
constexpr Verb kVerbs[] = {
    {u"help", readBare},
    {u"status", readBare},
    {u"sync", readBare},
    {u"quit", readBare},
    {u"start", readStartOrStop},
    {u"stop", readStartOrStop},
    {u"exit", readExit},
    {u"config", readComponentMessage},
    {u"info", readComponentMessage},
    {u"stat", readComponentMessage},
    {u"question", readQuestion},
    {u"incident", readIncident},
    {u"download", readDownload},
    {u"message", readMessage},
    {u"scan", readNamed},
    {u"event", readNamed},
    {u"scan-threats", readScanThreats},
    {u"module", readModule},
    {u"version", readVersion},
    {u"update", readUpdate},
    {u"threat", readThreatOrQuarantine},
    {u"quarantine", readThreatOrQuarantine},
    {u"refuse", readRefuseOrAccept},
    {u"accept", readRefuseOrAccept},
    {u"delay", readDelay},
    {u"question-error", readQuestionError},
    {u"kill", readKillOrRestart},
    {u"restart", readKillOrRestart},
    {u"agent", readAgent},
    {u"mute", readMuteOrUnmute},
    {u"unmute", readMuteOrUnmute},
    {u"hq", readHq},
};

// "burst <count> <interval> <command>": the command is kept as written and
// checked as its first repetition.
std::optional<KRSimCommand> parseBurst(const QRegularExpressionMatch &match, QString *error)
{
    // A part that was left out is captured as empty text. It then fails to convert, so "burst" and
    // "burst 5" both end in the usage error.
    bool countOK = false;
    bool intervalOK = false;
    const int repetitions = match.captured(1).toInt(&countOK);
    const double interval = match.captured(2).toDouble(&intervalOK);
    const QString repeated = match.captured(3).trimmed();
    if (!countOK || !intervalOK || repeated.isEmpty()) {
        *error = usageError(QStringLiteral("burst <count> <interval> <command>"));
        return std::nullopt;
    }
    if (repetitions < 1 || repetitions > KRSimCommand::kMaxBurst) {
        *error = QStringLiteral("a burst has 1 to %1 repetitions").arg(KRSimCommand::kMaxBurst);
        return std::nullopt;
    }
    if (!(interval >= 0) || interval > 3600) {
        *error = QStringLiteral("a burst's interval is 0 to 3600 seconds");
        return std::nullopt;
    }
    // Replaces %n in a copy, so that repeated keeps it: for "burst 3 1 threat /tmp/f%n" the line
    // checked is "threat /tmp/f1". A mistake in the command is thus reported when the burst is
    // typed, with the error that the command alone would give.
    const auto first = KRSimCommand::parse(QString(repeated).replace(QStringLiteral("%n"), QStringLiteral("1")), error);
    if (!first)
        return std::nullopt;
    // Only commands that bring something new can be repeated. A burst within a burst parses well
    // above but has the kind Burst, so it is refused here.
    if (first->kind != KRSimCommand::Incident && first->kind != KRSimCommand::Download &&
        first->kind != KRSimCommand::Threat && first->kind != KRSimCommand::Question) {
        *error = QStringLiteral("a burst repeats incident, download, threat or question");
        return std::nullopt;
    }
    // A new command and not the one parsed for the check, whose fields belong to the first
    // repetition alone.
    KRSimCommand command;
    command.kind = KRSimCommand::Burst;
    command.count = repetitions;
    command.interval = interval;
    // Still holds its %n, so the number of each repetition has to be put in before the text is
    // parsed again.
    command.text = repeated;
    return command;
}

} // namespace

// The entry point for a typed line. It answers nullopt with *error set when the line is wrong, and
// a command otherwise. Bursts and the other commands take separate ways, and parseBurst() calls
// back into this for the command it repeats.
std::optional<KRSimCommand> KRSimCommand::parse(const QString &line, QString *error)
{
    // Callers may pass no error. Pointing it at a local string spares the readers and split() a
    // null check, as they write to it directly.
    QString scratch;
    if (!error)
        error = &scratch;
    KRSimCommand command;
    const QString trimmed = line.trimmed();
    // A blank line or a comment is no error: it gives a command that is left as constructed, which
    // the caller can tell from nullopt.
    if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
        return command;
    // Matched before split(), which would take away the quotes and braces of the command to be
    // repeated. All three parts are optional in the pattern, so an incomplete burst still matches
    // and gets its own usage text. The pattern needs a space or the end after the verb, so
    // "bursts" goes on to the table and is unknown there.
    static const QRegularExpression burst(QStringLiteral("^burst(?:\\s+(\\S+))?(?:\\s+(\\S+))?(?:\\s+(.*))?$"),
                                          QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch match = burst.match(trimmed); match.hasMatch())
        return parseBurst(match, error);
    const auto split = KRSimCommand::split(trimmed, error);
    if (!split)
        return std::nullopt;
    // front() is there to be read: the trimmed line is not empty, and its first character either
    // starts a word or has made split() fail.
    if (split->front().block) {
        *error = QStringLiteral("a line starts with a command");
        return std::nullopt;
    }
    // Holds references to the local command and to the error, so it must not outlive this call.
    // What a reader writes is therefore in the command returned below.
    const VerbLine verbLine{split->front().text.toLower(), split->mid(1), command, error};
    for (const Verb &verb : kVerbs) {
        // Whole words only, so "scan" does not catch "scan-threats" and the order of the table has
        // no effect.
        if (verbLine.verb == QStringView(verb.name)) {
            if (!verb.read(verbLine))
                return std::nullopt;
            return command;
        }
    }
    *error = QStringLiteral("unknown command \"%1\" (help lists them)").arg(split->front().text);
    return std::nullopt;
}

QString KRSimCommand::help()
{
    return QString::fromLatin1(kHelp);
}

// Tries the short names, then a number, then the enum's own names, in any case of letters. The
// names need their full prefix: "fw" and "app_mac_firewall" both give APP_MAC_FIREWALL,
// "mac_firewall" gives nothing.
std::optional<int> KRSimCommand::applicationNamed(const QString &name)
{
    const QString lower = name.toLower();
    for (const Alias &alias : kAliases) {
        if (lower == QLatin1String(alias.name))
            return alias.application;
    }
    bool isNumber = false;
    const int number = name.toInt(&isNumber);
    // A number ends the search either way. One that the enum does not know is refused, so callers
    // may cast the result to vk::Application.
    if (isNumber)
        return vk::Application_IsValid(number) ? std::optional<int>(number) : std::nullopt;
    const auto *value = vk::Application_descriptor()->FindValueByName(name.toUpper().toStdString());
    if (value)
        return value->number();
    return std::nullopt;
}

// The way back, for messages. It prefers the first short name in kAliases, then the enum's name,
// and shows the bare number for a value that has neither, so the result is never empty.
QString KRSimCommand::applicationName(int application)
{
    for (const Alias &alias : kAliases) {
        if (alias.application == application)
            return QLatin1String(alias.name);
    }
    const auto *value = vk::Application_descriptor()->FindValueByNumber(application);
    return value ? QString::fromStdString(value->name()) : QString::number(application);
}

// The bundle identifier of the extension a component depends on, or nullopt if it has none. Gate
// and firewall share one, so denying or unloading it concerns both.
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

// Finds a request of the configuration daemon by its tag. The result is a number of that daemon's
// enum and must not be mixed with those of fileCheckRequestNamed().
std::optional<int> KRSimCommand::requestNamed(const QString &name)
{
    const auto *value = KRSimScenario::tagNamed(vk::Public2ConfigdMessage::MessageTag_descriptor(), name);
    // Only requests are answered, so only they can be refused.
    if (!value || !QString::fromStdString(value->name()).endsWith(QLatin1String("_REQUEST")))
        return std::nullopt;
    return value->number();
}

QString KRSimCommand::requestName(int request)
{
    return KRSimScenario::tagName(vk::Public2ConfigdMessage::MessageTag_descriptor(), request);
}

// The file checker's counterpart of requestNamed(). It does not ask for the _REQUEST ending, so
// every tag that a client message can have is accepted.
std::optional<int> KRSimCommand::fileCheckRequestNamed(const QString &name)
{
    const auto *value = KRSimScenario::tagNamed(fc::ClientMessage::ClientMessageTag_descriptor(), name);
    return value ? std::optional<int>(value->number()) : std::nullopt;
}

QString KRSimCommand::fileCheckRequestName(int request)
{
    return KRSimScenario::tagName(fc::ClientMessage::ClientMessageTag_descriptor(), request);
}

// Knows the three simulated daemons only. Short names of components such as "root" or "filecheck"
// are not accepted here, although applicationNamed() takes them.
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

// Gives the words that daemonNamed() reads. The switch has no default, so a compiler can warn when
// KRSimDaemon gains a value; the empty string after it is for a value outside the enum.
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

// Takes a number or a name, in any case of letters and with or without EC_: "network_error"
// becomes EC_NETWORK_ERROR. EC_OK is found as well, so a caller that needs a real error has to
// rule it out, as VerbLine::errorCode() does.
std::optional<vk::ErrorCode> KRSimCommand::errorCodeNamed(const QString &name)
{
    bool isNumber = false;
    const int number = name.toInt(&isNumber);
    // Tested before the prefix is added, since a number would otherwise be looked up as a name. A
    // number that the enum does not have gives nullopt and is not cast.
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
