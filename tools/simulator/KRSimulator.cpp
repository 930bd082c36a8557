/*
 * Plays three daemons of the suite (agent, configd and fcheck) on local sockets. A scenario fills
 * the fakes, start() makes them listen, and command lines given to execute() change what they hold
 * or send. Requests come back as signals of the fakes: they are printed as one line, and some of
 * configd's are acted on once answered. Component configuration and information live in the
 * configd fake, so the merge methods read a copy, alter it and store it whole. Updates,
 * central-management answers and bursts are posted tasks that check a generation number or the
 * started flag, so one that has been overtaken does nothing.
 */
#include "tools/simulator/KRSimulator.h"

#include "tools/fakes/KRFakeAgent.h"
#include "tools/fakes/KRFakeConfigD.h"
#include "tools/fakes/KRFakeFileCheck.h"

#include "KRBuildInfo.h"
#include "base/KRSmallFile.h"
#include "KR/core/KRTimer.h"
#include "base/KRWhileAlive.h"
#include "KR/vk/KRVKSchema.h"
#include "base/KRScheduler.h"
#include "schema/hqagent_appinfo.pb.h"
#include "schema/mac_firewall_config.pb.h"
#include "schema/mac_sentra_config.pb.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/text_format.h>

#include <algorithm>
#include <csignal>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

namespace {

// Counts bytes of the encoded path, not characters, so a name with accented letters uses it up
// sooner. A path of 103 bytes passes and one of 104 is refused; the longest takes 104 bytes with
// its terminating zero.
constexpr int kMaxSocketPathBytes = 103;
// Limits the printed fields alone: the tag before them, the " ..." of a cut and the "+token" mark
// come on top.
constexpr int kMaxDescription = 240;
// Records the fakes keep of what they received; the simulator has printed
// them, so they are dropped beyond this many.
constexpr qsizetype kRecordsKept = 256;

// Whole seconds since 1970, the unit in which the record builders of the scenario take their
// reference time.
quint64 now()
{
    return quint64(QDateTime::currentSecsSinceEpoch());
}

// Field names whose values are never written.
bool isSecretField(const FieldDescriptor *field)
{
    // Matches part of the lower-cased name, so a field called "old_password_hash" counts as secret
    // too. The field's own name decides, not that of the message around it.
    const QString name = QString::fromStdString(field->name()).toLower();
    for (const char *word : {"password", "passwd", "secret", "token", "private_key", "credential"}) {
        if (name.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

// Replaces every secret value in the message and the messages inside it.
void redact(Message *message)
{
    // ListFields returns the fields that are set. A secret that was not sent is therefore left out
    // of the line, and "***" tells the reader that a value was there.
    const auto *reflection = message->GetReflection();
    std::vector<const FieldDescriptor *> fields;
    reflection->ListFields(*message, &fields);
    for (const FieldDescriptor *field : fields) {
        // CPPTYPE_STRING covers string and bytes fields alike, so binary keys and tokens are
        // caught by the same test.
        if (field->cpp_type() == FieldDescriptor::CPPTYPE_STRING && isSecretField(field)) {
            if (field->is_repeated()) {
                for (int i = 0; i < reflection->FieldSize(*message, field); ++i)
                    reflection->SetRepeatedString(message, field, i, "***");
            } else {
                reflection->SetString(message, field, "***");
            }
        } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
            if (field->is_repeated()) {
                for (int i = 0; i < reflection->FieldSize(*message, field); ++i)
                    redact(reflection->MutableRepeatedMessage(message, field, i));
            } else {
                // Does not add an empty message, because the field is known to be set; asking for
                // the mutable form of an unset field would create it and show up in the printed
                // line.
                redact(reflection->MutableMessage(message, field));
            }
        }
    }
    // Unknown fields could hold anything.
    reflection->MutableUnknownFields(message)->Clear();
}

// One line of text format, the fields of a message before its extensions
// (so that a container's `app` comes before the component's message).
void printFields(const google::protobuf::TextFormat::Printer &printer, const Message &message, std::string *out)
{
    // Walks the message itself instead of leaving it to the printer, so that the order of fields
    // holds at every depth. Each piece ends with a space; describe() trims the last one.
    const auto *reflection = message.GetReflection();
    std::vector<const FieldDescriptor *> fields;
    reflection->ListFields(message, &fields);
    // The partition has to be stable: ListFields gives the fields by number, and that order is
    // kept within the plain fields and within the extensions.
    std::stable_partition(fields.begin(), fields.end(),
                          [](const FieldDescriptor *field) { return !field->is_extension(); });
    for (const FieldDescriptor *field : fields) {
        // An extension is written with its full name in brackets, as the text format requires; the
        // short name could belong to a plain field of the container.
        const std::string name = field->is_extension() ? "[" + field->full_name() + "]" : field->name();
        const int count = field->is_repeated() ? reflection->FieldSize(message, field) : 1;
        for (int i = 0; i < count; ++i) {
            // PrintFieldValueToString expects -1 for a field that is not repeated, and the
            // element's index otherwise.
            const int index = field->is_repeated() ? i : -1;
            if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
                const Message &nested = field->is_repeated() ? reflection->GetRepeatedMessage(message, field, i)
                                                             : reflection->GetMessage(message, field);
                *out += name + " { ";
                printFields(printer, nested, out);
                *out += "} ";
            } else {
                std::string value;
                printer.PrintFieldValueToString(message, field, index, &value);
                *out += name + ": " + value + " ";
            }
        }
    }
}

// Works for requests of different channels by looking the field up by its name "tag". A message
// type without such a field and a message where it is unset give the same text.
QString tagName(const Message &message)
{
    const auto *field = message.GetDescriptor()->FindFieldByName("tag");
    if (!field || !message.GetReflection()->HasField(message, field))
        return QStringLiteral("(no tag)");
    const auto *value = message.GetReflection()->GetEnum(message, field);
    return QString::fromStdString(value->name());
}

// The name in the schema, which status() prints beside the shorter one the commands use. A number
// unknown to the schema is printed as it is.
QString appName(int application)
{
    const auto *value = vk::Application_descriptor()->FindValueByNumber(application);
    return value ? QString::fromStdString(value->name()) : QString::number(application);
}

QString codeName(int code)
{
    const auto *value = vk::ErrorCode_descriptor()->FindValueByNumber(code);
    return value ? QString::fromStdString(value->name()) : QString::number(code);
}

// What an answer to a question does: "allow", "deny", or the action's name.
QString actionWord(const vk::RuleAction &action)
{
    // The different ways of blocking are one answer to the user, so they share "deny". An action
    // that is neither a pass nor one of these is named after its field; that lookup succeeds
    // because the case value is the number of the field that is set.
    switch (action.action_case()) {
    case vk::RuleAction::kPass:
        return QStringLiteral("allow");
    case vk::RuleAction::kBlockAsMatch:
    case vk::RuleAction::kBlockAsBlacklist:
    case vk::RuleAction::kReject:
    case vk::RuleAction::kDiscard:
    case vk::RuleAction::kTempfail:
        return QStringLiteral("deny");
    case vk::RuleAction::ACTION_NOT_SET:
        return QStringLiteral("no action");
    default:
        return QString::fromStdString(action.GetDescriptor()->FindFieldByNumber(action.action_case())->name());
    }
}

// A question as status lists it: what it is about.
QString questionSubject(const vk::Question &question)
{
    // A question about a connection is described by that even if it also carries a device. For a
    // device, a media type other than VIDEO reads "microphone".
    if (question.has_connection()) {
        const vk::ConnectionInfo &connection = question.connection();
        return QStringLiteral("%1 to %2:%3")
            .arg(QString::fromStdString(connection.exe_path()), QString::fromStdString(connection.dst_address().address()))
            .arg(connection.dst_address().port());
    }
    if (question.has_mediadevice()) {
        const vk::MediaDeviceInfo &device = question.mediadevice();
        return QStringLiteral("%1 for %2 (pid %3)")
            .arg(device.mediatype() == vk::MediaDeviceInfo::VIDEO ? QStringLiteral("camera") : QStringLiteral("microphone"),
                 QString::fromStdString(device.name()))
            .arg(device.pid());
    }
    return QStringLiteral("nothing said");
}

// The component a start or stop request of the configuration daemon is for.
int componentOfRequest(int tag)
{
    // A start and the stop of the same component map to one number, which lets configdAnswered
    // pass either to setEnabled. It calls this for the six tags named here, so the 0 is not
    // reached from there.
    switch (tag) {
    case vk::Public2ConfigdMessage::START_SENTRA_REQUEST:
    case vk::Public2ConfigdMessage::STOP_SENTRA_REQUEST:
        return vk::APP_MAC_SENTRA;
    case vk::Public2ConfigdMessage::START_GATE_REQUEST:
    case vk::Public2ConfigdMessage::STOP_GATE_REQUEST:
        return vk::APP_GATED;
    case vk::Public2ConfigdMessage::START_FIREWALL_REQUEST:
    case vk::Public2ConfigdMessage::STOP_FIREWALL_REQUEST:
        return vk::APP_MAC_FIREWALL;
    default:
        return 0;
    }
}

// Whether something accepts connections on the local socket.
bool isListening(const QString &path)
{
    // Connecting tells a living server from a socket file left behind by a process that has ended:
    // the file still exists then, but the connection is refused.
    const QByteArray bytes = QFile::encodeName(path);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // A path as long as the field is refused as well, since one byte must remain for the
    // terminating zero. That zero comes from clearing the structure above, as the copy below does
    // not bring one.
    if (size_t(bytes.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    // Closed on exec, so that a program started at the same moment does not inherit the
    // descriptor.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Closes a successful answer; status and help put it after their indented lines. Without a text it
// is the bare word.
QString ok(const QString &text = QString())
{
    return text.isEmpty() ? QStringLiteral("ok") : QStringLiteral("ok ") + text;
}

// A failed command answers with this single line. runBurst recognises a failure by the prefix
// "error:", so the two must stay in step.
QStringList fail(const QString &text)
{
    return {QStringLiteral("error: ") + text};
}

// A request line: the tag, then a note (none: empty), then the fields.
QString requestLine(const Message &request, const QString &note)
{
    // The note goes behind the first space, which ends the tag's name: "TAG app: X" becomes "TAG
    // (note) app: X". The callers pass a note only for a request that has a tag, so the space
    // inside "(no tag)" is not mistaken for that one.
    QString line = KRSimulator::describe(request);
    if (note.isEmpty())
        return line;
    const qsizetype space = line.indexOf(u' ');
    return space < 0 ? line + u' ' + note : line.left(space) + u' ' + note + line.mid(space);
}

// Marks a request that strict mode leaves unanswered, in the lines of both configd and fcheck.
const QString kNotListed = QStringLiteral("(not listed: unanswered)");

} // namespace

// The values are given by position and must follow the order of the members of Paths. start()
// checks the control socket's path along with the others, although it opens the first three.
KRSimulator::Paths KRSimulator::pathsIn(const QString &directory)
{
    const QDir dir(directory);
    return {dir.filePath(QStringLiteral("agent.sock")),
            dir.filePath(QStringLiteral("configd.sock")),
            dir.filePath(QStringLiteral("fcheck.sock")),
            dir.filePath(QStringLiteral("control.sock")),
            dir.filePath(QStringLiteral("version/centreversion.ini")),
            dir.filePath(QStringLiteral("modules"))};
}

// The error pointer must not be null here, unlike in start(). Missing parent directories are made
// first.
bool KRSimulator::writeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *error = QStringLiteral("cannot make the directory of %1").arg(path);
        return false;
    }
    // QSaveFile writes to a temporary file and renames it on commit, so a program watching the
    // file sees the old contents or the new, not half of them. After a short write commit is not
    // reached and the old file stays.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    // Sets mode 0644 on the file now in place. liveProcess changes it again for the programs it
    // writes, which need the execute bit.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return true;
}

std::shared_ptr<KRSimulator> KRSimulator::create(const QString &directory, KRSimScenario scenario, Output output)
{
    return std::shared_ptr<KRSimulator>(new KRSimulator(directory, std::move(scenario), std::move(output)));
}

// The directory is made absolute, so a later change of the working directory does not move the
// sockets. The paths are derived from that member, which therefore has to be initialised before
// them. The start time is taken here and not in start(): the relative times that fill() resolves
// count from construction.
KRSimulator::KRSimulator(QString directory, KRSimScenario scenario, Output output)
    : m_Directory(QFileInfo(directory).absoluteFilePath())
    , m_Paths(pathsIn(m_Directory))
    , m_Scenario(std::move(scenario))
    , m_Output(std::move(output))
    , m_StartTime(now())
{
}

// Covers a simulator dropped without stop(), so that its sockets are closed and the programs it
// started are ended. After an earlier stop() there is nothing left to do.
KRSimulator::~KRSimulator()
{
    stop();
}

// Without an output function the lines are dropped, so callers need not ask.
void KRSimulator::print(const QString &line) const
{
    if (m_Output)
        m_Output(line);
}

// Works on a copy, because fields are cleared and overwritten on the way while the request is
// still in use by the fake. The tag goes to the front of the line and the token is reduced to a
// mark that one was sent.
QString KRSimulator::describe(const Message &request)
{
    std::unique_ptr<Message> copy(request.New());
    copy->CopyFrom(request);
    const auto *descriptor = copy->GetDescriptor();
    const auto *reflection = copy->GetReflection();
    bool hadToken = false;
    for (const char *name : {"tag", "token"}) {
        if (const auto *field = descriptor->FindFieldByName(name)) {
            // Has to be asked before the field is cleared below, or no request would be marked as
            // carrying a token.
            if (field->name() == "token")
                hadToken = reflection->HasField(*copy, field);
            reflection->ClearField(copy.get(), field);
        }
    }
    // Must come before printing. The cut further down shortens the text, but it would not remove a
    // password at its beginning.
    redact(copy.get());
    google::protobuf::TextFormat::Printer printer;
    // Leaves letters outside ASCII readable. Line breaks within strings are still escaped, so one
    // request stays one line.
    printer.SetUseUtf8StringEscaping(true);
    std::string text;
    printFields(printer, *copy, &text);
    QString fields = QString::fromStdString(text).trimmed();
    // 300 characters of fields become the first 240 and " ...". The token mark is added
    // afterwards, so a long request does not lose it.
    if (fields.size() > kMaxDescription)
        fields = fields.left(kMaxDescription) + QStringLiteral(" ...");
    // Taken from the request, as the copy no longer has its tag.
    QString line = tagName(request);
    if (!fields.isEmpty())
        line += u' ' + fields;
    if (hadToken)
        line += QStringLiteral(" +token");
    return line;
}

// ---- start and stop

bool KRSimulator::start(QString *error)
{
    // Lets the rest write to *error without asking whether the caller wants the text.
    QString scratch;
    if (!error)
        error = &scratch;
    // A second start changes nothing and reports success; the fakes and what commands have altered
    // in them are kept.
    if (m_Started)
        return true;
    // All the paths are checked before anything is created, so a directory name that is too long
    // leaves no traces on the disk.
    for (const QString &path : {m_Paths.agent, m_Paths.configd, m_Paths.fcheck, m_Paths.control}) {
        const qsizetype bytes = QFile::encodeName(path).size();
        if (bytes > kMaxSocketPathBytes) {
            *error = QStringLiteral("socket path too long (%1 bytes, at most %2): %3")
                         .arg(bytes)
                         .arg(kMaxSocketPathBytes)
                         .arg(path);
            return false;
        }
    }
    // Another simulator's sockets are not taken over.
    for (const QString &path : {m_Paths.agent, m_Paths.configd, m_Paths.fcheck, m_Paths.control}) {
        if (isListening(path)) {
            *error = QStringLiteral("something already listens on %1").arg(path);
            return false;
        }
    }
    QDir dir(m_Directory);
    // Only a directory made here is closed to other users; the permissions of an existing one are
    // left as they are.
    if (!dir.exists()) {
        if (!QDir().mkpath(m_Directory)) {
            *error = QStringLiteral("cannot make the directory %1").arg(m_Directory);
            return false;
        }
        QFile::setPermissions(m_Directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // New fakes for this start, not yet listening, so fill() can set them up before a client can
    // ask anything.
    m_Agent = KRFakeAgent::create(m_Paths.agent);
    m_ConfigD = KRFakeConfigD::create(m_Paths.configd);
    m_FileCheck = KRFakeFileCheck::create(m_Paths.fcheck);
    // Strictness and pace may have been set before the fakes existed. The setters remember the
    // value, and calling them again hands it on.
    setStrict(m_Strict);
    setPace(m_Pace);
    fill();
    // The second file is not tried when the first fails, so the error is that of the first.
    // Nothing listens or is subscribed yet, hence dropping the fakes is enough to undo the start.
    if (!writeVersionFile(error) || !writeKernelModules(error)) {
        m_Agent.reset();
        m_ConfigD.reset();
        m_FileCheck.reset();
        return false;
    }

    // Subscribed before the sockets open, so the very first request is printed too. configd has
    // two signals: one for the request as received, which is printed, and one for the request as
    // answered, which has effects here.
    m_Subscriptions.add(m_ConfigD->recordSignal().subscribe(KR::whileAlive(this, &KRSimulator::configdRequest)));
    m_Subscriptions.add(m_ConfigD->answeredSignal().subscribe(KR::whileAlive(this, &KRSimulator::configdAnswered)));
    m_Subscriptions.add(m_FileCheck->recordSignal().subscribe(KR::whileAlive(this, &KRSimulator::fileCheckRequest)));

    // The array starts the three in this order and keeps the results. If one cannot listen, its
    // path is reported and stop() closes those that could.
    const std::pair<QString, bool> started[] = {
        {m_Paths.agent, m_Agent->start()},
        {m_Paths.configd, m_ConfigD->start()},
        {m_Paths.fcheck, m_FileCheck->start()},
    };
    for (const auto &[path, listening] : started) {
        if (!listening) {
            *error = QStringLiteral("cannot listen on %1").arg(path);
            stop();
            return false;
        }
    }
    // The agent has no record signal: its records are looked at on the
    // main thread's next turn after each request.
    m_Agent->setRequestObserver([poll = KR::whileAlive(this, &KRSimulator::pollAgent)] {
        KRScheduler::postToMainThread(poll);
    });
    m_Started = true;
    return true;
}

// Can be called at any time and more than once, also from a start() that failed half way; hence
// the tests for fakes that may not exist.
void KRSimulator::stop()
{
    // A step of an update may still be posted. The new number makes it return at once, even if the
    // simulator has been started and another update is running by then.
    ++m_Update.generation;
    m_Update.running = false;
    if (m_Agent)
        m_Agent->setRequestObserver(nullptr);
    // The observer and the subscriptions go before the fakes are stopped, so that nothing they do
    // while closing calls back into this object.
    m_Subscriptions.clear();
    if (m_FileCheck)
        m_FileCheck->stop();
    if (m_ConfigD)
        m_ConfigD->stop();
    if (m_Agent)
        m_Agent->stop();
    // The test for a positive pid matters: the system's kill takes 0 and negative numbers as
    // process groups, and 0 would signal the simulator's own. The leading :: is needed because the
    // class has a kill() itself.
    for (const auto &[name, pid] : m_LiveProcesses)
        if (pid > 0)
            ::kill(pid_t(pid), SIGTERM);
    m_LiveProcesses.clear();
    m_Started = false;
}

// Remembered for a later start() and passed on at once when the fakes exist. The agent is not
// told: strictness concerns configd and fcheck.
void KRSimulator::setStrict(bool strict)
{
    m_Strict = strict;
    if (m_ConfigD)
        m_ConfigD->setStrict(strict);
    if (m_FileCheck)
        m_FileCheck->setStrict(strict);
}

void KRSimulator::setPace(double seconds)
{
    // A negative pace becomes 0, which means none, and one above the limit becomes the limit.
    // Status and the fakes use the clamped value.
    m_Pace = std::clamp(seconds, 0.0, kMaxPace);
    if (m_ConfigD)
        m_ConfigD->setPace(m_Pace);
    if (m_FileCheck)
        m_FileCheck->setPace(m_Pace);
}

// The agent is the one to know its tokens, so it is asked again here, where the effect of a
// request is decided. Without an agent no token is accepted.
bool KRSimulator::acceptsToken(const std::string &token) const
{
    return m_Agent && m_Agent->checkToken(QByteArray::fromStdString(token)).has_value();
}

namespace {

// The web monitor's root certificate as the simulator hands it out: made for
// the simulator, self-signed, its key thrown away ("refuse
// GET_CERTIFICATE_REQUEST" makes the daemon refuse instead).
const char kSimulatedRootCertificate[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIB0jCCAXmgAwIBAgIURkvBLyOCBb30cGucQ6pSMcThg/YwCgYIKoZIzj0EAwIw\n"
    "PzEYMBYGA1UECgwPVmVsa2EgU2ltdWxhdG9yMSMwIQYDVQQDDBpTZW50cmEgR2F0\n"
    "ZSBTaW11bGF0ZWQgUm9vdDAeFw0yNjEyMTQyMDU2NTFaFw0zNjEyMTEyMDU2NTFa\n"
    "MD8xGDAWBgNVBAoMD1ZlbGthIFNpbXVsYXRvcjEjMCEGA1UEAwwaU2VudHJhIEdh\n"
    "dGUgU2ltdWxhdGVkIFJvb3QwWTATBgcqhkjOPQIBBggqhkjOPQMBBwNCAATu1SLc\n"
    "EUR0aEdlN6BRX2VXPkyVPSHNokO6JNGH5alpNWtrdArRz1UaoleaiCYdqqmD6aFV\n"
    "XdalxioRjRaz18mKo1MwUTAdBgNVHQ4EFgQURqBMUBKRLAbOSqBl7CEMsaH2DTsw\n"
    "HwYDVR0jBBgwFoAURqBMUBKRLAbOSqBl7CEMsaH2DTswDwYDVR0TAQH/BAUwAwEB\n"
    "/zAKBggqhkjOPQQDAgNHADBEAiApvvoEwZZv7kMdO1aOEKoEU5xhYMPiMtWrixGl\n"
    "2TJZfAIgS2yI1HFWHrKatUxaz8HeTZncLzVs5k8KjFD4s+jL7VY=\n"
    "-----END CERTIFICATE-----\n";

} // namespace

// Moves the whole scenario into the fakes. It needs them created, and start() calls it before they
// listen, so that clients find the complete state from their first request on.
void KRSimulator::fill()
{
    const vksim::Scenario &source = m_Scenario.source();
    const quint64 start = m_StartTime;

    // The agent.
    m_Agent->setPublicChannelSocketPath(m_Paths.configd);
    // A scenario that names no version gets that of this build, so the agent does not look
    // outdated by accident. The version file below falls back in the same way.
    m_Agent->setVersion(source.has_agent_version() ? QString::fromStdString(source.agent_version())
                                                   : QStringLiteral(KR_APPLICATION_BUNDLE_VERSION));
    // Emptied first, because commands change these lists and a second start() would otherwise add
    // the scenario's names to what is left of them.
    m_AllowedKernelExtensions.clear();
    for (const auto &identifier : source.allowed_kernel_extension())
        m_AllowedKernelExtensions << QString::fromStdString(identifier);
    m_Agent->setAllowedKernelExtensions(m_AllowedKernelExtensions);
    m_LoadedKernelExtensions.clear();
    for (const auto &identifier : source.loaded_kernel_extension())
        m_LoadedKernelExtensions << QString::fromStdString(identifier);
    m_VersionFile = source.version_file();
    if (!m_VersionFile.has_current_version())
        m_VersionFile.set_current_version(KR_APPLICATION_BUNDLE_VERSION);

    // Tokens: only those the agent issued.
    const std::weak_ptr<KRFakeAgent> agent = m_Agent;
    // The other two fakes keep this function, so it holds the agent weakly and does not prolong
    // its life. Once the agent is gone it knows no passport, and a token is turned down.
    auto checker = [agent](const QByteArray &token) -> std::optional<vk::TokenPassport> {
        const auto strong = agent.lock();
        return strong ? strong->tokenPassport(token) : std::nullopt;
    };
    m_ConfigD->setTokenChecker(checker);
    // Revoking reaches the agent itself, so a token given back through configd is no longer
    // accepted by fcheck either. With the agent gone it reports failure.
    m_ConfigD->setTokenRevoker([agent](const QByteArray &token) {
        const auto strong = agent.lock();
        return strong && strong->revokeToken(token);
    });
    m_FileCheck->setTokenChecker(checker);

    // The configuration daemon.
    m_ConfigD->setFileCheckSocketPath(m_Paths.fcheck);
    m_ConfigD->setCertificate(QByteArray(kSimulatedRootCertificate));
    m_ConfigD->setStartDelay(source.start_delay());
    for (const auto &component : source.component()) {
        m_ConfigD->setConfig(KRSimScenario::componentConfig(component));
        // The component is written into the default configuration from the entry around it, so the
        // scenario need not repeat it there.
        if (component.has_default_config()) {
            vk::AppConfig defaults = component.default_config();
            defaults.set_app(component.app());
            m_ConfigD->setDefaultConfig(defaults);
        }
        m_ConfigD->setInfo(KRSimScenario::componentInfo(component, start));
        // Kept here as well as in the fake, since mergeStat builds on the copy in m_Stats and
        // would otherwise begin from nothing.
        if (component.has_stat()) {
            const vk::AppStat stat = KRSimScenario::componentStat(component);
            m_Stats[component.app()] = stat;
            m_ConfigD->setStat(stat);
        }
    }
    if (source.has_update()) {
        m_UpdateRest = KRSimScenario::updateInfo(source.update(), start);
        // Later runs count on from the scenario's last attempt: with attempt 41 on record the
        // first update started here is 42. Without one the first is 1.
        m_Update.attempt = m_UpdateRest.has_last_attempt() ? m_UpdateRest.last_attempt().attempt_id() : 0;
        m_ConfigD->setUpdateInfo(m_UpdateRest);
    } else {
        // A scenario without an update section sends nothing to configd at this point; the state
        // is held here until an update or an event publishes it.
        m_UpdateRest.set_use_global_system(false);
    }

    // The file checker.
    for (const auto &threat : source.threat()) {
        // The reader of the scenario has given an id to threats without one, so the record and the
        // outcomes below refer to the same threat.
        m_FileCheck->addThreat(KRSimScenario::threatRecord(threat, start));
        for (const auto &outcome : threat.outcome())
            m_FileCheck->setActionResult(outcome.request(), outcome.result(), threat.id());
    }
    // The threats of a scan are not listed until the scan finds them, but what requests about them
    // shall lead to is set now, since the script itself does not carry it.
    for (const auto &scan : source.scan()) {
        for (const auto &step : scan.step()) {
            for (const auto &threat : step.threat()) {
                for (const auto &outcome : threat.outcome())
                    m_FileCheck->setActionResult(outcome.request(), outcome.result(), threat.id());
            }
        }
    }
    for (const auto &entry : source.quarantine()) {
        m_FileCheck->addQuarantineEntry(KRSimScenario::entryRecord(entry, start));
        for (const auto &outcome : entry.outcome())
            m_FileCheck->setQuarantineActionResult(outcome.request(), outcome.result(),
                                                   QString::fromStdString(entry.id()));
    }
    for (const auto &outcome : source.outcome()) {
        // Outcomes at the top of the scenario hold for no particular threat or entry. The
        // request's number tells the two kinds apart, which relies on the schema numbering the
        // quarantine requests from DELETE_QENTRY_REQUEST upwards and those for threats below it.
        if (outcome.request() >= fc::ClientMessage::DELETE_QENTRY_REQUEST)
            m_FileCheck->setQuarantineActionResult(outcome.request(), outcome.result());
        else
            m_FileCheck->setActionResult(outcome.request(), outcome.result());
    }
    // Without a default scan in the scenario the fake keeps its own behaviour.
    if (const auto *scan = m_Scenario.defaultScan())
        m_FileCheck->setDefaultScanScript(scanScript(*scan));
}

// Translates a scan of the scenario into the fake's terms, step by step and in order. fill() uses
// it for the default scan, the scan command for those that are queued.
KRFakeScanScript KRSimulator::scanScript(const vksim::Scan &scan) const
{
    KRFakeScanScript script;
    if (scan.has_start_error())
        script.startError = scan.start_error();
    for (const auto &source : scan.step()) {
        KRFakeScanStep step;
        step.delay = source.delay();
        step.pending = source.pending();
        // Tells a step without counts from one that reports zero files. If the scenario gives one
        // of the two counts, progress is sent and the other count reads 0.
        step.withProgress = source.has_files_to_scan() || source.has_files_scanned();
        step.filesToScan = source.files_to_scan();
        step.filesScanned = source.files_scanned();
        step.traverseDone = source.traverse_done();
        step.scanningNow = QByteArray::fromStdString(source.scanning_now());
        // Relative times of these threats count from the moment the script is built, not from the
        // simulator's start and not from the moment the threat is found.
        for (const auto &threat : source.threat())
            step.threats << KRSimScenario::threatRecord(threat, now());
        for (const auto &error : source.error())
            step.errors << error;
        script.steps << step;
    }
    script.finishDelay = scan.finish_delay();
    script.finalStatus = scan.final_status();
    return script;
}

// ---- files of the system

bool KRSimulator::writeVersionFile(QString *error) const
{
    // An address that is not set leaves its key out altogether instead of writing it empty. The
    // values go in as they are, so a line break in one would begin another line of the file; the
    // scenario check refuses such values.
    QString text = QStringLiteral("[ControlCentre]\nCurrentVersion=%1\n")
                       .arg(QString::fromStdString(m_VersionFile.current_version()));
    if (m_VersionFile.has_dmg_url())
        text += QStringLiteral("DmgUrl=%1\n").arg(QString::fromStdString(m_VersionFile.dmg_url()));
    if (m_VersionFile.has_news_url())
        text += QStringLiteral("NewsUrl=%1\n").arg(QString::fromStdString(m_VersionFile.news_url()));
    return writeFile(m_Paths.versionFile, text.toUtf8(), error);
}

// Writes the format of /proc/modules on Linux: name, size, use count, users, state and address.
// The name varies and the rest is constant. With no extension loaded the file is empty but exists.
bool KRSimulator::writeKernelModules(QString *error) const
{
    QByteArray text;
    for (const QString &name : m_LoadedKernelExtensions)
        text += name.toUtf8() + " 16384 0 - Live 0x0000000000000000\n";
    return writeFile(m_Paths.kernelModules, text, error);
}

QStringList KRSimulator::module(const KRSimCommand &command)
{
    const QString &name = command.name;
    // "allow" and "deny" concern what the agent may load; the other words concern what is loaded
    // already. The two lists are independent: allowing a name does not load it.
    const bool allowList = command.text == u"allow" || command.text == u"deny";
    const bool add = command.text == u"allow" || command.text == u"load";
    QStringList &list = allowList ? m_AllowedKernelExtensions : m_LoadedKernelExtensions;
    // Removing the name first serves both directions: a removal is then complete, and adding a
    // name that is already there leaves one entry and not two.
    list.removeAll(name);
    if (add)
        list << name;
    QString error;
    // The allowed names are held by the agent, the loaded ones are read from the file, so each
    // change is passed on to the place where it can be seen.
    if (allowList)
        m_Agent->setAllowedKernelExtensions(m_AllowedKernelExtensions);
    else if (!writeKernelModules(&error))
        return fail(error);
    const QString state = allowList ? (add ? QStringLiteral("may load") : QStringLiteral("may not load"))
                                    : (add ? QStringLiteral("loaded") : QStringLiteral("not loaded"));
    return {ok(QStringLiteral("%1 %2").arg(name, state))};
}

// ---- requests

void KRSimulator::configdRequest(const KRFakeConfigDRecord &record)
{
    if (!record.decoded) {
        // What cannot be decoded may contain anything, so its size is printed and not its bytes.
        print(QStringLiteral("configd[%1] (not an envelope: %2 bytes; connection closed)")
                  .arg(record.connection)
                  .arg(record.payload.size()));
    } else {
        const auto &request = record.request;
        // A request without a tag is not marked, since there is nothing to look up in the list of
        // those that strict mode answers.
        const bool notListed = m_Strict && request.has_tag() && !KRFakeConfigD::isListed(request.tag());
        QString line = QStringLiteral("configd[%1] %2")
                           .arg(record.connection)
                           .arg(requestLine(request, notListed ? kNotListed : QString()));
        // An unlisted answer gets no such note: in strict mode it stays unanswered, and its effect
        // need not be explained.
        if (request.tag() == vk::Public2ConfigdMessage::ANSWER_TO_QUESTION_REQUEST && !notListed)
            line += u' ' + answerNote(request.answer());
        if (m_ConfigDMuted)
            line += QStringLiteral(" (muted: unanswered)");
        print(line);
    }
    // The 257th record posts the clearing. It waits for the scheduler's next turn because the
    // record passed to this method may belong to the list that is emptied. The flag keeps further
    // requests from posting it again, and one turn clears the records of both fakes.
    if (m_ConfigD && m_ConfigD->records().size() > kRecordsKept && !m_RecordsClearPosted) {
        m_RecordsClearPosted = true;
        KRScheduler::current().post(0, KR::whileAlive(this, [](const auto &self) {
            self->m_RecordsClearPosted = false;
            if (self->m_ConfigD)
                self->m_ConfigD->clearRecords();
            if (self->m_FileCheck)
                self->m_FileCheck->clearRecords();
        }));
    }
}

// Says in the request's line what the answer will lead to, above all why it leads to nothing: no
// serial, an origin other than the interface, or a question that does not wait. The reasons are
// tried in that order and the first one is given.
QString KRSimulator::answerNote(const vk::Answer &answer) const
{
    if (!answer.has_serial())
        return QStringLiteral("(an answer without a serial: changes nothing)");
    QString note = QStringLiteral("(question %1: %2").arg(answer.serial()).arg(actionWord(answer.action()));
    if (!answer.has_origin() || answer.origin() != vk::APP_MAC_GUI)
        note += QStringLiteral("; not the interface's answer: changes nothing");
    else if (!m_ConfigD->isQuestionWaiting(answer.serial()))
        note += QStringLiteral("; no such question waits: changes nothing");
    return note + u')';
}

// Carries out what an answered request means for the simulated suite. The printing was done by
// configdRequest.
void KRSimulator::configdAnswered(const KRFakeConfigDRecord &record)
{
    const auto &request = record.request;
    // A request refused by command was answered with an error and must not take effect as well.
    // Its tag is replaced by 0, which leads to the default.
    switch (m_Refused.count(request.tag()) > 0 ? 0 : request.tag()) {
    case vk::Public2ConfigdMessage::START_UPDATE_REQUEST:
        // The result is left open, so the scenario decides it. A request during a running update
        // changes nothing, as startUpdate then returns false.
        startUpdate(vk::APP_MAC_GUI, std::nullopt);
        break;
    case vk::Public2ConfigdMessage::STOP_UPDATE_REQUEST:
        // Ends the run early and records the attempt as cancelled. With no update running there is
        // nothing to record.
        if (m_Update.running)
            finishUpdate(vk::EC_CANCELED);
        break;
    case vk::Public2ConfigdMessage::START_SENTRA_REQUEST:
    case vk::Public2ConfigdMessage::START_GATE_REQUEST:
    case vk::Public2ConfigdMessage::START_FIREWALL_REQUEST:
        setEnabled(componentOfRequest(request.tag()), true);
        break;
    case vk::Public2ConfigdMessage::STOP_SENTRA_REQUEST:
    case vk::Public2ConfigdMessage::STOP_GATE_REQUEST:
    case vk::Public2ConfigdMessage::STOP_FIREWALL_REQUEST:
        // Unlike a start, a stop takes effect only with a token the agent knows. The two requests
        // about central management below ask the same.
        if (request.has_token() && acceptsToken(request.token()))
            setEnabled(componentOfRequest(request.tag()), false);
        break;
    case vk::Public2ConfigdMessage::CONNECT_TO_HQ_REQUEST:
        if (request.has_token() && acceptsToken(request.token()))
            hqConnect(request.hq_data());
        break;
    case vk::Public2ConfigdMessage::DISCONNECT_FROM_HQ_REQUEST:
        if (request.has_token() && acceptsToken(request.token()))
            hqDisconnect();
        break;
    case vk::Public2ConfigdMessage::SET_CONFIG_REQUEST:
        if (request.config().app() == vk::APP_MAC_FIREWALL)
            reportFirewallConfig(request.config());
        break;
    default:
        break;
    }
}

void KRSimulator::reportFirewallConfig(const vk::AppConfig &config)
{
    // Called once the daemon acted on it: a configuration taken is the stored one.
    const auto stored = m_ConfigD->config(vk::APP_MAC_FIREWALL);
    // Compares the serialised bytes, since protobuf messages have no equality operator. A
    // configuration that was not taken differs from the stored one, and then no acceptance is
    // reported.
    if (!stored || stored->SerializeAsString() != config.SerializeAsString())
        return;
    const auto &firewall = config.GetExtension(vk::mac_firewall_config);
    print(QStringLiteral("# firewall configuration %1 accepted and notified: %2 allow and %3 deny items")
              .arg(m_ConfigD->configRevision(vk::APP_MAC_FIREWALL))
              .arg(firewall.allow_list().item_size())
              .arg(firewall.deny_list().item_size()));
}

void KRSimulator::fileCheckRequest(const KRFakeFileCheckRecord &record)
{
    if (!record.decoded) {
        print(QStringLiteral("fcheck[%1] (not an envelope; connection closed)").arg(record.connection));
    } else {
        const bool notListed =
            m_Strict && record.request.has_tag() && !KRFakeFileCheck::isListed(record.request.tag());
        QString line = QStringLiteral("fcheck[%1] %2")
                           .arg(record.connection)
                           .arg(requestLine(record.request, notListed ? kNotListed : QString()));
        // The record of this fake notes the token separately. describe() adds its own mark just
        // when the request still has the field.
        if (record.hadToken)
            line += QStringLiteral(" +token");
        print(line);
    }
    // Shares the flag with configdRequest: whichever daemon passes the limit first posts the
    // clearing for both.
    if (m_FileCheck && m_FileCheck->records().size() > kRecordsKept && !m_RecordsClearPosted) {
        m_RecordsClearPosted = true;
        KRScheduler::current().post(0, KR::whileAlive(this, [](const auto &self) {
            self->m_RecordsClearPosted = false;
            if (self->m_ConfigD)
                self->m_ConfigD->clearRecords();
            if (self->m_FileCheck)
                self->m_FileCheck->clearRecords();
        }));
    }
}

// Compares the agent's counters with those of the last look and prints what is new. Several
// requests may arrive before the first posted look runs; that one prints them all, and the later
// ones find the count unchanged.
void KRSimulator::pollAgent()
{
    if (!m_Agent)
        return;
    const int requests = m_Agent->requestCount();
    if (requests == m_AgentRequestsSeen)
        return;
    // The agent records its operations, not the requests of its
    // authorization service; those are counted only.
    const auto records = m_Agent->records();
    // With 5 requests and 3 records seen before, and 8 and 5 now, 3 requests brought 2 records, so
    // 1 was not recorded.
    const int unrecorded = (requests - m_AgentRequestsSeen) - int(records.size() - m_AgentRecordsSeen);
    m_AgentRequestsSeen = requests;
    // The position of the last look is an index into the agent's records, so it holds as long as
    // that list only grows. Unlike those of the other fakes, these records are not cleared here.
    for (qsizetype i = m_AgentRecordsSeen; i < records.size(); ++i) {
        const KRFakeAgentRecord &record = records.at(i);
        const auto *value = vk::AgentRequest::Operation_descriptor()->FindValueByNumber(record.operation);
        QString line = QStringLiteral("agent %1").arg(value ? QString::fromStdString(value->name())
                                                            : QString::number(record.operation));
        // The pid is printed for the two operations that are about a process; the caller's pid
        // ends the line in any case.
        if (record.operation == vk::AgentRequest::GET_AUT_TOKEN || record.operation == vk::AgentRequest::TERMINATE_APPLICATION_BY_PID)
            line += QStringLiteral(" pid: %1").arg(record.pid);
        if (!record.path.isEmpty())
            line += QStringLiteral(" path: \"%1\"").arg(record.path);
        if (!record.destinationPath.isEmpty())
            line += QStringLiteral(" destination: \"%1\"").arg(record.destinationPath);
        if (!record.name.isEmpty())
            line += QStringLiteral(" name: \"%1\"").arg(record.name);
        line += QStringLiteral(" (caller pid %1)").arg(record.caller.pid);
        print(line);
        // Applied after the line is printed, so the request stands above its effect in the output.
        if (record.operation == vk::AgentRequest::SET_PRIVACY_PROTECTION_CONFIG)
            applyPrivacyProtectionConfig(record.data);
    }
    m_AgentRecordsSeen = int(records.size());
    // A muted agent records nothing: what it took is said so.
    for (int i = 0; i < unrecorded; ++i)
        print(m_AgentMuted ? QStringLiteral("agent (a request, muted: unanswered)")
                           : QStringLiteral("agent (a request of the authorization service)"));
}

// ---- components

int KRSimulator::pidOf(int application) const
{
    // What configd reports wins, because a restart or an info command may have changed the pid
    // since the scenario was read.
    const auto info = m_ConfigD ? m_ConfigD->info(application) : std::nullopt;
    return info ? info->pid() : KRSimScenario::defaultPid(application);
}

// Builds a change with a single switch and merges it, so the other settings of the component
// survive.
void KRSimulator::setEnabled(int application, bool enabled)
{
    vk::AppConfig change;
    switch (application) {
    case vk::APP_MAC_SENTRA:
        change.set_app(vk::APP_MAC_SENTRA);
        change.MutableExtension(vk::mac_sentra_config)->set_start(enabled);
        break;
    // The gate has no switch in a configuration of its own: it is part of the firewall's. Starting
    // the gate therefore changes the firewall's configuration and leaves the firewall's own switch
    // alone.
    case vk::APP_GATED:
        change.set_app(vk::APP_MAC_FIREWALL);
        change.MutableExtension(vk::mac_firewall_config)->set_gated_enabled(enabled);
        break;
    case vk::APP_MAC_FIREWALL:
        change.set_app(vk::APP_MAC_FIREWALL);
        change.MutableExtension(vk::mac_firewall_config)->set_enabled(enabled);
        break;
    // Other components have no such switch here, and their configuration stays untouched.
    default:
        return;
    }
    mergeConfig(change);
}

void KRSimulator::startComponent(int application)
{
    // A component the scenario does not mention has no information yet. It gets a record with its
    // default pid before the fake is told to start it.
    if (!m_ConfigD->info(application)) {
        vk::AppInfo info;
        info.set_app(vk::Application(application));
        info.set_pid(KRSimScenario::defaultPid(application));
        m_ConfigD->setInfo(info);
    }
    m_ConfigD->startComponent(application);
    setEnabled(application, true);
}

// Changes the reported state and the switch in the configuration together, so that the two do not
// contradict each other.
void KRSimulator::stopComponent(int application)
{
    m_ConfigD->stopComponent(application);
    setEnabled(application, false);
}

void KRSimulator::mergeConfig(const vk::AppConfig &change)
{
    vk::AppConfig config = m_ConfigD->config(change.app()).value_or(vk::AppConfig());
    // Merging overwrites the single values that the change sets and keeps those it leaves out, but
    // it appends to lists: one item merged into a list of two makes three. Nothing can be removed
    // this way.
    config.MergeFrom(change);
    m_ConfigD->setConfig(config);
}

void KRSimulator::mergeInfo(const vk::AppInfo &change)
{
    vk::AppInfo info = m_ConfigD->info(change.app()).value_or(vk::AppInfo());
    // Filled in before merging, so that a pid in the change still wins.
    if (!info.has_pid())
        info.set_pid(KRSimScenario::defaultPid(change.app()));
    // A merge cannot clear a field. A component that has an exit code keeps it, and reads as
    // exited, until something like restart() clears it.
    info.MergeFrom(change);
    m_ConfigD->setInfo(info);
}

// Starts from the copy kept in m_Stats; the first change for a component creates an empty one
// there. The component's number comes in with the change itself.
void KRSimulator::mergeStat(const vk::AppStat &change)
{
    vk::AppStat &stat = m_Stats[change.app()];
    if (!stat.has_pid())
        stat.set_pid(pidOf(change.app()));
    stat.MergeFrom(change);
    m_ConfigD->setStat(stat);
}

// The order of the tests decides, since old times may remain in the record. A component that exits
// while starting has both a start time and an exit code, and must read as exited. With none of the
// marks it is running.
QString KRSimulator::componentState(int application) const
{
    const auto info = m_ConfigD->info(application);
    if (!info)
        return QStringLiteral("no information");
    if (info->has_exit_code())
        return QStringLiteral("exited (%1)").arg(codeName(info->exit_code()));
    if (info->has_switch_off_time())
        return QStringLiteral("stopped");
    if (info->has_switch_on_time())
        return QStringLiteral("starting");
    return QStringLiteral("running");
}

// ---- the central-management agent

namespace {

constexpr int kHqLogsKept = 8;

// Appends the newest entry at the end and drops from the front: a ninth entry pushes out the
// oldest. hqEndpoint relies on this order.
void addHqLog(vk::HQAgentAppInfo &hq, const std::string &endpoint, const std::function<void(vk::HQLog &)> &state)
{
    vk::HQLog *log = hq.add_log();
    log->set_time(now());
    log->set_endpoint(endpoint);
    state(*log);
    while (hq.log_size() > kHqLogsKept)
        hq.mutable_log()->DeleteSubrange(0, 1);
}

// The server last talked to is known from the log alone once the mode is cleared, so each entry
// must name its endpoint. An empty log gives an empty name.
std::string hqEndpoint(const vk::HQAgentAppInfo &hq)
{
    return hq.log_size() > 0 ? hq.log(hq.log_size() - 1).endpoint() : std::string();
}

} // namespace

// A copy with component and pid filled in, even when the scenario has no such component. Changes
// take effect when the caller hands it back with setInfo.
vk::AppInfo KRSimulator::hqInfo() const
{
    vk::AppInfo info = m_ConfigD->info(vk::APP_HQAGENT).value_or(vk::AppInfo());
    info.set_app(vk::APP_HQAGENT);
    if (!info.has_pid())
        info.set_pid(KRSimScenario::defaultPid(vk::APP_HQAGENT));
    return info;
}

void KRSimulator::hqConnect(const vk::HQConnection &data)
{
    vk::AppInfo info = hqInfo();
    // Traces of an earlier exit or stop are removed, or componentState would go on reporting them.
    // The start time set below marks the connection as under way, and hqAnswer looks for it.
    info.clear_exit_code();
    info.clear_exit_time();
    info.clear_switch_off_time();
    info.set_switch_on_time(now());
    auto *hq = info.MutableExtension(vk::hqagent_info);
    hq->set_connecting_with_server(data.server());
    addHqLog(*hq, data.server(), [](vk::HQLog &log) { log.set_connecting(true); });
    m_ConfigD->setInfo(info);
    // Makes an answer still on its way to an earlier attempt void: of two connects in quick
    // succession the second alone is answered.
    const quint64 generation = ++m_HqGeneration;
    // Copied for the posted answer, since the data belongs to the request and need not exist by
    // then.
    const bool newbie = data.newbie();
    const bool withKey = data.has_public_key() && !data.public_key().empty();
    print(QStringLiteral("# central management: connecting to %1 as %2")
              .arg(QString::fromStdString(data.server()),
                   newbie ? QStringLiteral("a new station") : QStringLiteral("station ") +
                                                                  QString::fromStdString(data.login())));
    KRScheduler::current().post(kHqConnectDelay, KR::whileAlive(this, [generation, newbie, withKey](const auto &self) {
        self->hqAnswer(generation, newbie, withKey);
    }));
}

void KRSimulator::hqAnswer(quint64 generation, bool newbie, bool withKey)
{
    // Another connect, a disconnect or a server error command has taken a new number in the
    // meantime, so this answer belongs to an attempt that no longer counts.
    if (generation != m_HqGeneration || !m_ConfigD)
        return;
    vk::AppInfo info = hqInfo();
    if (!info.has_switch_on_time())
        return; // stopped or exited meanwhile
    info.clear_switch_on_time();
    auto *hq = info.MutableExtension(vk::hqagent_info);
    // Read before a new log entry is added, because that entry needs the name.
    const std::string endpoint = hqEndpoint(*hq);
    hq->clear_mode();
    QString outcome;
    // The missing key is tested first and refuses new and known stations alike. A new station with
    // a key waits for "hq approve"; a known one is accepted straight away.
    if (!withKey) {
        addHqLog(*hq, endpoint, [](vk::HQLog &log) { log.set_error(vk::HQ_BAD_PUBLIC_KEY); });
        outcome = QStringLiteral("refused: no public key of the server");
    } else if (newbie) {
        hq->set_pending_on_server(endpoint);
        addHqLog(*hq, endpoint, [](vk::HQLog &log) { log.set_connected_ok(true); });
        outcome = QStringLiteral("waiting for approval (hq approve)");
    } else {
        hq->set_accepted_by_server(endpoint);
        addHqLog(*hq, endpoint, [](vk::HQLog &log) { log.set_connected_ok(true); });
        outcome = QStringLiteral("connected");
    }
    m_ConfigD->setInfo(info);
    print(QStringLiteral("# central management: %1").arg(outcome));
}

void KRSimulator::hqDisconnect()
{
    // An answer that is still posted must not bring the connection back after this.
    ++m_HqGeneration;
    vk::AppInfo info = hqInfo();
    info.clear_switch_on_time();
    info.set_switch_off_time(now());
    info.MutableExtension(vk::hqagent_info)->clear_mode();
    m_ConfigD->setInfo(info);
    print(QStringLiteral("# central management: disconnected"));
}

QStringList KRSimulator::hqCommand(const KRSimCommand &command)
{
    vk::AppInfo info = hqInfo();
    // Connected means not stopped, not exited and not just connecting. A scenario whose record has
    // none of these times counts as connected from the start.
    const bool running = !info.has_switch_off_time() && !info.has_exit_code() && !info.has_switch_on_time();
    auto *hq = info.MutableExtension(vk::hqagent_info);
    if (command.name == QStringLiteral("approve")) {
        // The pending mode comes from hqAnswer for a new station, or from the scenario. Approving
        // twice fails the second time, as the mode is then the accepted one.
        if (!running || hq->mode_case() != vk::HQAgentAppInfo::kPendingOnServer)
            return fail(QStringLiteral("no station waits for approval"));
        // A copy and not a reference: the string belongs to the mode, which is about to change.
        const std::string endpoint = hq->pending_on_server();
        hq->set_accepted_by_server(endpoint);
        addHqLog(*hq, endpoint, [](vk::HQLog &log) { log.set_connected_ok(true); });
        m_ConfigD->setInfo(info);
        return {ok(QStringLiteral("station approved"))};
    }
    if (!running)
        return fail(QStringLiteral("the central-management agent is not connected"));
    ++m_HqGeneration;
    const std::string endpoint = hqEndpoint(*hq);
    // After an error the station is neither accepted nor pending, but the agent still counts as
    // running, so a further error can be sent and is logged too.
    hq->clear_mode();
    const int code = command.hqError;
    addHqLog(*hq, endpoint, [code](vk::HQLog &log) { log.set_error(vk::HQError(code)); });
    m_ConfigD->setInfo(info);
    const auto *value = vk::HQError_descriptor()->FindValueByNumber(code);
    return {ok(QStringLiteral("the server answers %1").arg(value ? QString::fromStdString(value->name())
                                                                 : QString::number(code)))};
}

// ---- events

vk::Question KRSimulator::prepareQuestion(vk::Question question)
{
    // Serial 0 stands for none. A serial that is given moves the counter past it: with the counter
    // at 3, a question numbered 7 makes the next one 8. A lower one leaves the counter alone, so
    // numbers are not handed out twice.
    if (question.serial() == 0)
        question.set_serial(m_NextQuestionSerial++);
    else
        m_NextQuestionSerial = std::max(m_NextQuestionSerial, question.serial() + 1);
    // A device question without a pid is given a real process of the wanted name, so that a
    // program looking the pid up finds one. User and group are the simulator's, under which that
    // process runs. If none could be started the pid stays 0.
    if (question.has_mediadevice() && question.mediadevice().pid() == 0) {
        const qint64 pid = liveProcess(QString::fromStdString(question.mediadevice().name()));
        question.mutable_mediadevice()->set_pid(quint32(pid));
        question.mutable_mediadevice()->set_uid(quint32(::getuid()));
        question.mutable_mediadevice()->set_gid(quint32(::getgid()));
    }
    return question;
}

void KRSimulator::sendQuestion(vk::Question question)
{
    m_ConfigD->pushQuestions({prepareQuestion(std::move(question))});
}

qint64 KRSimulator::liveProcess(const QString &name)
{
    QString safe;
    // The name becomes a single file name in ASCII: "a/b c" turns into "a_b_c". The limit of 128
    // is needed because isLetterOrNumber also accepts accented letters. Names that differ only in
    // replaced characters share one program.
    for (const QChar c : name)
        safe += (c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_') && c.unicode() < 128 ? c : QChar(u'_');
    // An empty name cannot be a file, and "." or ".." would name a directory; a prefix makes ".."
    // into "program..".
    if (safe.isEmpty() || safe.startsWith(u'.'))
        safe.prepend(QStringLiteral("program"));
    if (const auto found = m_LiveProcesses.find(safe); found != m_LiveProcesses.end()) {
        // Signal 0 delivers nothing and tells whether the process exists. One that still runs is
        // reused, so repeated questions of one program show the same pid; one that has ended is
        // forgotten and started anew.
        if (found->second > 0 && ::kill(pid_t(found->second), 0) == 0)
            return found->second;
        m_LiveProcesses.erase(found);
    }
    const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    const QDir programs(QDir(m_Directory).filePath(QStringLiteral("programs")));
    if (sleep.isEmpty() || !QDir().mkpath(programs.path()))
        return 0;
    const QString program = programs.filePath(safe);
    // A copy left by an earlier run is used again.
    if (!QFileInfo::exists(program)) {
        // A copy of the system's program under the name asked for.
        const std::optional<QByteArray> bytes =
            KR::contentsOfSmallFile(sleep, 64 * 1024 * 1024, nullptr, KRSmallFileFollowLinks);
        QString error;
        if (!bytes || !writeFile(program, *bytes, &error))
            return 0;
    }
    // writeFile leaves the copy without the execute bit, so this has to come before the start.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Detached, and holding none of the simulator's streams: one that outlives
    // a killed simulator keeps no reader of its output waiting.
    QProcess process;
    process.setProgram(program);
    // Ten minutes. If stop() does not get to run, the process ends by itself after that.
    process.setArguments({QStringLiteral("600")});
    process.setWorkingDirectory(programs.path());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid) || pid <= 0)
        return 0;
    // Kept under the file name, for reuse by the next question and for stop(), which ends it.
    m_LiveProcesses[safe] = pid;
    print(QStringLiteral("process %1 pid %2").arg(program).arg(pid));
    return pid;
}

void KRSimulator::applyPrivacyProtectionConfig(const QByteArray &data)
{
    vk::AppConfig config;
    // A partial parse accepts a message whose required fields are missing. The bytes come from a
    // client, so the component is checked too: a configuration of another one is reported and
    // dropped.
    if (!config.ParsePartialFromArray(data.constData(), int(data.size())) || config.app() != vk::APP_MAC_MEDIA_MONITOR) {
        print(QStringLiteral("agent SET_PRIVACY_PROTECTION_CONFIG: not a configuration of the camera and microphone "
                             "monitor"));
        return;
    }
    // Replaces the stored configuration as a whole, unlike mergeConfig: settings the new one
    // leaves out are gone.
    m_ConfigD->setConfig(config);
    print(QStringLiteral("configd applied the camera and microphone monitor's configuration from the agent"));
}

void KRSimulator::sendIncident(vk::NetIncident incident)
{
    // An incident without a pid gets the one its origin has at this moment, so it matches the
    // component's reported state.
    if (incident.origin_pid() == 0)
        incident.set_origin_pid(pidOf(incident.origin()));
    m_ConfigD->pushIncidents({incident});
}

void KRSimulator::runBurst(const QString &line, int number, int count, double interval)
{
    // With an interval of 0 the loop runs all repetitions in one go. Otherwise one call does one
    // repetition, posts the next and returns. The started flag ends the burst when the simulator
    // is stopped in between.
    for (; number <= count && m_Started; ++number) {
        // Replaces in a fresh copy, so the line keeps its "%n" for the next round: "file%n" gives
        // "file1", then "file2".
        const QString repetition = QString(line).replace(QStringLiteral("%n"), QString::number(number));
        const QStringList answer = execute(repetition);
        // A repetition that fails is reported and the burst goes on; successful ones print no
        // answer.
        if (!answer.isEmpty() && answer.front().startsWith(QStringLiteral("error:")))
            print(QStringLiteral("burst %1/%2: %3").arg(number).arg(count).arg(answer.front()));
        // Three repetitions every 2 seconds run at 0, 2 and 4 seconds. The second condition keeps
        // a task from being posted after the last one.
        if (interval > 0 && number < count) {
            KRScheduler::current().post(interval, KR::whileAlive(this, [line, number, count, interval](const auto &self) {
                self->runBurst(line, number + 1, count, interval);
            }));
            return;
        }
    }
}

void KRSimulator::sendMessage(vk::Message message)
{
    if (message.acquisition_time() == 0)
        message.set_acquisition_time(now());
    m_ConfigD->pushMessages({message});
}

// The state comes before the notices about it: an incident without a pid takes it from the
// component's information, which the same event may have just changed.
QStringList KRSimulator::sendEvent(const vksim::Event &event)
{
    for (const auto &config : event.config())
        mergeConfig(config);
    for (const auto &info : event.info())
        mergeInfo(info);
    for (const auto &stat : event.stat())
        mergeStat(stat);
    if (event.has_update()) {
        const quint32 attempt = m_Update.attempt;
        m_UpdateRest = KRSimScenario::updateInfo(event.update(), now());
        // The number in the event is replaced by the simulator's own count, so attempts do not go
        // backwards or repeat.
        if (m_UpdateRest.has_last_attempt())
            m_UpdateRest.mutable_last_attempt()->set_attempt_id(attempt);
        // During a run the new state is only kept. Publishing it without progress would look like
        // the end of the update; the next step or the end of the run sends it along.
        if (!m_Update.running)
            publishUpdate(std::nullopt);
    }
    for (const auto &incident : event.incident())
        sendIncident(incident);
    for (const auto &message : event.message())
        sendMessage(message);
    // The questions in one notification: queued behind each other.
    std::vector<vk::Question> questions;
    for (const auto &question : event.question())
        questions.push_back(prepareQuestion(question));
    if (!questions.empty())
        m_ConfigD->pushQuestions(questions);
    if (event.has_question_error())
        m_ConfigD->pushQuestionError(event.question_error());
    return {ok(QStringLiteral("event %1").arg(QString::fromStdString(event.name())))};
}

// ---- updates

bool KRSimulator::startUpdate(vk::Application originator, std::optional<vk::ErrorCode> result)
{
    // One run at a time: the caller learns of a refusal from the result, and the running update is
    // not disturbed.
    if (m_Update.running)
        return false;
    m_Update.running = true;
    m_Update.attempt += 1;
    m_Update.originator = originator;
    // Left empty, the result comes from the scenario when the run ends.
    m_Update.result = result;
    m_Update.step = 0;
    ++m_Update.generation;
    scheduleUpdateStep();
    return true;
}

void KRSimulator::scheduleUpdateStep()
{
    const vksim::Update &update = m_Scenario.source().update();
    // Two steps make three posted tasks: each step after its own delay, then the end after the
    // finishing delay. A scenario without steps goes straight to the end.
    const bool finishing = m_Update.step >= update.step_size();
    const double delay = finishing ? update.finish_delay() : update.step(m_Update.step).delay();
    KRScheduler::current().post(delay, KR::whileAlive(this, [generation = m_Update.generation](const auto &self) {
        // The run was cancelled, stopped or followed by another while this task waited.
        if (self->m_Update.generation != generation || !self->m_Update.running)
            return;
        const vksim::Update &update = self->m_Scenario.source().update();
        if (self->m_Update.step >= update.step_size()) {
            self->finishUpdate(self->m_Update.result.value_or(update.result()));
            return;
        }
        // Moves the counter on before the next task is posted, so scheduleUpdateStep finds the
        // delay of the following step, or sees that the end is due.
        const vksim::UpdateStep &step = update.step(self->m_Update.step++);
        vk::UpdateProgress progress;
        progress.set_stage(step.stage());
        progress.set_attempt_id(self->m_Update.attempt);
        progress.set_originator(self->m_Update.originator);
        if (step.has_check())
            *progress.mutable_check() = step.check();
        if (step.has_download())
            *progress.mutable_download() = step.download();
        self->publishUpdate(progress);
        self->scheduleUpdateStep();
    }));
}

void KRSimulator::finishUpdate(vk::ErrorCode code)
{
    m_Update.running = false;
    // Makes a step that is still posted void when the run ends early. After a normal end none is
    // left.
    ++m_Update.generation;
    const quint64 time = now();
    vk::UpdateResult *attempt = m_UpdateRest.mutable_last_attempt();
    // Emptied first, or a failed attempt would still show the files of an earlier successful one.
    attempt->Clear();
    attempt->set_attempt_id(m_Update.attempt);
    attempt->set_time(time);
    attempt->set_exit_code(code);
    attempt->set_originator(m_Update.originator);
    // A failed or cancelled run becomes the last attempt but leaves the time of the last success
    // alone.
    if (code == vk::EC_OK) {
        for (const auto &file : m_Scenario.source().update().updated_file())
            attempt->add_updated_files(file);
        m_UpdateRest.set_last_success_time(time);
    }
    publishUpdate(std::nullopt);
    print(QStringLiteral("# update %1 finished: %2").arg(m_Update.attempt).arg(codeName(code)));
}

void KRSimulator::publishUpdate(const std::optional<vk::UpdateProgress> &progress)
{
    // Progress goes into the copy only, so the state at rest stays free of it. Publishing without
    // progress is thereby what tells clients that a run is over.
    vk::UpdateInfo info = m_UpdateRest;
    if (progress)
        *info.mutable_progress() = *progress;
    m_ConfigD->setUpdateInfo(info);
}

// ---- daemons

QStringList KRSimulator::kill(KRSimDaemon daemon)
{
    switch (daemon) {
    case KRSimDaemon::Agent:
        m_Agent->stop();
        break;
    case KRSimDaemon::ConfigD:
        m_ConfigD->stop();
        break;
    // configd outlives the file checker and reports on it, so the crash is recorded there: clients
    // lose the connection and find the exit code. For the other two daemons stopping is the whole
    // effect.
    case KRSimDaemon::FileCheck: {
        m_FileCheck->stop();
        vk::AppInfo info = m_ConfigD->info(vk::APP_FILE_CHECK).value_or(vk::AppInfo());
        info.set_app(vk::APP_FILE_CHECK);
        if (!info.has_pid())
            info.set_pid(KRSimScenario::defaultPid(vk::APP_FILE_CHECK));
        info.clear_switch_on_time();
        info.set_exit_time(now());
        info.set_exit_code(vk::EC_APP_CRASHED);
        m_ConfigD->setInfo(info);
        break;
    }
    }
    return {ok(QStringLiteral("%1 killed").arg(KRSimCommand::daemonName(daemon)))};
}

QStringList KRSimulator::restart(KRSimDaemon daemon)
{
    bool listening = false;
    QString path;
    switch (daemon) {
    case KRSimDaemon::Agent:
        // The same object is stopped and started again, so its version and allowed extensions
        // outlast the restart.
        m_Agent->stop();
        listening = m_Agent->start();
        path = m_Paths.agent;
        break;
    case KRSimDaemon::ConfigD:
        listening = m_ConfigD->restart();
        path = m_Paths.configd;
        break;
    case KRSimDaemon::FileCheck: {
        listening = m_FileCheck->restart();
        path = m_Paths.fcheck;
        if (listening) {
            // A new process, running.
            vk::AppInfo info = m_ConfigD->info(vk::APP_FILE_CHECK).value_or(vk::AppInfo());
            info.set_app(vk::APP_FILE_CHECK);
            // Raised by one, so that clients can tell the new process from the old: 500 becomes
            // 501.
            info.set_pid((info.has_pid() ? info.pid() : KRSimScenario::defaultPid(vk::APP_FILE_CHECK)) + 1);
            // With all four marks removed componentState reads "running", also after kill() had
            // recorded a crash.
            info.clear_switch_on_time();
            info.clear_switch_off_time();
            info.clear_exit_time();
            info.clear_exit_code();
            m_ConfigD->setInfo(info);
        }
        break;
    }
    }
    if (!listening)
        return fail(QStringLiteral("cannot listen on %1").arg(path));
    return {ok(QStringLiteral("%1 restarted").arg(KRSimCommand::daemonName(daemon)))};
}

QStringList KRSimulator::delay(const KRSimCommand &command)
{
    const bool fileCheck = command.daemon == KRSimDaemon::FileCheck;
    QString what;
    // Request 0 stands for all requests of the daemon; otherwise the number belongs to the channel
    // of the daemon named, hence the two lookups of its name.
    if (command.request == 0) {
        what = fileCheck ? QStringLiteral("every fcheck request") : QStringLiteral("every configd request");
        if (fileCheck)
            m_FileCheck->setAnswerDelayForAll(command.interval);
        else
            m_ConfigD->setAnswerDelayForAll(command.interval);
    } else if (fileCheck) {
        what = QStringLiteral("fcheck ") + KRSimCommand::fileCheckRequestName(command.request);
        m_FileCheck->setAnswerDelay(command.request, command.interval);
    } else {
        what = KRSimCommand::requestName(command.request);
        m_ConfigD->setAnswerDelay(command.request, command.interval);
    }
    // An interval of 0 or less takes a delay back, and the answer says so. delayConfig reads it in
    // the same way.
    if (command.interval <= 0)
        return {ok(QStringLiteral("%1 answered at once").arg(what))};
    return {ok(QStringLiteral("%1 answered %2 s late").arg(what).arg(command.interval))};
}

QStringList KRSimulator::delayConfig(const KRSimCommand &command)
{
    m_ConfigD->setConfigAnswerDelay(command.application, command.interval);
    const QString component = KRSimCommand::applicationName(command.application);
    if (command.interval <= 0)
        return {ok(QStringLiteral("configuration of %1 answered at once").arg(component))};
    return {ok(QStringLiteral("configuration of %1 answered %2 s late").arg(component).arg(command.interval))};
}

// One indented line per fact and "ok" at the end. Settings that are off, such as delays, muting
// and strict mode, get no line, so what stands there departs from the usual behaviour.
QStringList KRSimulator::status() const
{
    QStringList lines;
    auto daemonLine = [](const QString &name, bool running, int connections, const QString &path) {
        return QStringLiteral("  %1 %2 connections=%3 socket=%4")
            .arg(name, running ? QStringLiteral("running") : QStringLiteral("killed"))
            .arg(connections)
            .arg(path);
    };
    lines << daemonLine(QStringLiteral("agent"), m_Agent->isRunning(), m_Agent->connectionCount(), m_Paths.agent);
    lines << daemonLine(QStringLiteral("configd"), m_ConfigD->isRunning(), m_ConfigD->connectionCount(),
                        m_Paths.configd);
    lines << daemonLine(QStringLiteral("fcheck"), m_FileCheck->isRunning(), m_FileCheck->connectionCount(),
                        m_Paths.fcheck) +
                 QStringLiteral(" scans=%1 threats=%2 quarantine=%3")
                     .arg(m_FileCheck->runningTasks().size())
                     .arg(m_FileCheck->threats().size())
                     .arg(m_FileCheck->quarantineEntries().size());
    QString update = QStringLiteral("  update %1").arg(m_Update.running ? QStringLiteral("running")
                                                                        : QStringLiteral("idle"));
    if (m_UpdateRest.has_last_success_time())
        update += QStringLiteral(" last-success=%1")
                      .arg(QDateTime::fromSecsSinceEpoch(qint64(m_UpdateRest.last_success_time()), Qt::UTC)
                               .toString(Qt::ISODate));
    lines << update;
    lines << QStringLiteral("  version-file %1 current-version=%2")
                 .arg(m_Paths.versionFile, QString::fromStdString(m_VersionFile.current_version()));
    lines << QStringLiteral("  kernel-extensions allowed=%1 loaded=%2")
                 .arg(m_AllowedKernelExtensions.isEmpty() ? QStringLiteral("-") : m_AllowedKernelExtensions.join(u','),
                      m_LoadedKernelExtensions.isEmpty() ? QStringLiteral("-") : m_LoadedKernelExtensions.join(u','));
    for (const auto &[request, code] : m_Refused)
        lines << QStringLiteral("  refused %1 with %2").arg(KRSimCommand::requestName(request), codeName(code));
    if (m_ConfigD->answerDelayForAll() > 0)
        lines << QStringLiteral("  configd answers every request %1 s late").arg(m_ConfigD->answerDelayForAll());
    for (auto it = m_ConfigD->answerDelays().constBegin(); it != m_ConfigD->answerDelays().constEnd(); ++it)
        lines << QStringLiteral("  configd answers %1 %2 s late").arg(KRSimCommand::requestName(it.key())).arg(it.value());
    if (m_FileCheck->answerDelayForAll() > 0)
        lines << QStringLiteral("  fcheck answers every request %1 s late").arg(m_FileCheck->answerDelayForAll());
    for (auto it = m_FileCheck->answerDelays().constBegin(); it != m_FileCheck->answerDelays().constEnd(); ++it)
        lines << QStringLiteral("  fcheck answers %1 %2 s late")
                     .arg(KRSimCommand::fileCheckRequestName(it.key()))
                     .arg(it.value());
    for (const auto &[application, seconds] : m_ConfigD->configAnswerDelays())
        lines << QStringLiteral("  configd answers the configuration of %1 %2 s late")
                     .arg(KRSimCommand::applicationName(application))
                     .arg(seconds);
    if (m_Strict)
        lines << QStringLiteral("  strict: only the requests the program relies on are answered, those read "
                                "together in reverse order");
    if (m_Pace > 0)
        lines << QStringLiteral("  pace: the first list of each subscription comes %1 s late").arg(m_Pace);
    if (m_ConfigDMuted)
        lines << QStringLiteral("  configd muted: answers and sends nothing");
    // Helps whoever must answer by hand: the serial is what an answer has to name.
    for (const vk::Question &question : m_ConfigD->waitingQuestions())
        lines << QStringLiteral("  question %1 of %2 waits for an answer: %3")
                     .arg(question.serial())
                     .arg(KRSimCommand::applicationName(question.origin()), questionSubject(question));
    if (m_AgentMuted)
        lines << QStringLiteral("  agent muted: answers nothing");
    // Goes through the components of the scenario. One that a command added later is not listed
    // here, though configd knows it.
    for (const auto &component : m_Scenario.source().component()) {
        const int app = component.app();
        lines << QStringLiteral("  component %1 (%2) %3 pid=%4 config-revision=%5")
                     .arg(KRSimCommand::applicationName(app), appName(app), componentState(app))
                     .arg(pidOf(app))
                     .arg(m_ConfigD->configRevision(app));
    }
    lines << ok();
    return lines;
}

// ---- commands

QStringList KRSimulator::execute(const QString &line)
{
    QString error;
    const auto command = KRSimCommand::parse(line, &error);
    if (!command)
        return fail(error);
    return execute(*command);
}

QStringList KRSimulator::execute(const KRSimCommand &command)
{
    // An empty command gets no answer at all, not even "ok".
    if (command.nothing())
        return {};
    // The commands below use the fakes without asking whether they exist, so they need a started
    // simulator. Help reads the scenario alone and quit just fires a signal.
    if (!m_Started && command.kind != KRSimCommand::Help && command.kind != KRSimCommand::Quit)
        return fail(QStringLiteral("the simulator is not running"));
    const QString component = KRSimCommand::applicationName(command.application);
    switch (command.kind) {
    case KRSimCommand::Nothing:
        return {};
    case KRSimCommand::Help: {
        QStringList lines;
        for (const QString &line : KRSimCommand::help().split(u'\n'))
            lines << QStringLiteral("  ") + line;
        // What this scenario can send and scan.
        const vksim::Scenario &source = m_Scenario.source();
        if (source.event_size() > 0)
            lines << QStringLiteral("  Events of this scenario:");
        // The negative width pads the name on the right to 33 characters, so the descriptions line
        // up.
        for (const auto &event : source.event())
            lines << QStringLiteral("  event %1 %2")
                         .arg(QString::fromStdString(event.name()), -33)
                         .arg(QString::fromStdString(event.description()));
        QStringList scans;
        for (const auto &scan : source.scan())
            scans << QString::fromStdString(scan.name()) + (scan.default_() ? QStringLiteral(" (default)") : QString());
        if (!scans.isEmpty())
            lines << QStringLiteral("  Scans of this scenario (scan <name>): %1").arg(scans.join(QStringLiteral(", ")));
        lines << ok();
        return lines;
    }
    case KRSimCommand::Status:
        return status();
    case KRSimCommand::Sync:
        return {ok(QStringLiteral("sync"))};
    case KRSimCommand::Start:
        startComponent(command.application);
        return {ok(QStringLiteral("%1 starting").arg(component))};
    case KRSimCommand::Stop:
        stopComponent(command.application);
        return {ok(QStringLiteral("%1 stopped").arg(component))};
    // Unlike stop this leaves the configuration switched on: the component ended by itself. Its
    // earlier times stay in the record, and componentState gives the exit code precedence.
    case KRSimCommand::Exit: {
        vk::AppInfo info;
        info.set_app(vk::Application(command.application));
        info.set_exit_time(now());
        info.set_exit_code(command.code);
        mergeInfo(info);
        return {ok(QStringLiteral("%1 exited with %2").arg(component, codeName(command.code)))};
    }
    case KRSimCommand::Config:
        mergeConfig(command.config);
        return {ok(QStringLiteral("%1 configuration revision %2")
                       .arg(component)
                       .arg(m_ConfigD->configRevision(command.application)))};
    case KRSimCommand::Info:
        mergeInfo(command.info);
        return {ok(QStringLiteral("%1 information sent").arg(component))};
    case KRSimCommand::Stat:
        mergeStat(command.stat);
        return {ok(QStringLiteral("%1 statistics sent").arg(component))};
    case KRSimCommand::Question:
        sendQuestion(command.question);
        return {ok(QStringLiteral("question %1 sent").arg(m_NextQuestionSerial - 1))};
    case KRSimCommand::Incident:
        sendIncident(command.incident);
        return {ok(QStringLiteral("incident sent"))};
    case KRSimCommand::Download:
        sendIncident(command.incident);
        return {ok(QStringLiteral("blocked download sent"))};
    case KRSimCommand::Message: {
        vk::Message message;
        message.set_message(command.text.toStdString());
        sendMessage(message);
        return {ok(QStringLiteral("message sent"))};
    }
    case KRSimCommand::Event: {
        const auto *event = m_Scenario.event(command.name);
        if (!event)
            return fail(QStringLiteral("the scenario has no event \"%1\"").arg(command.name));
        return sendEvent(*event);
    }
    case KRSimCommand::Update:
        // A code given with the command overrides the result in the scenario. The originator is
        // the updater itself; a request from the interface is recorded under the interface.
        if (!startUpdate(vk::APP_UPDATE, command.hasCode ? std::optional(command.code) : std::nullopt))
            return fail(QStringLiteral("an update is running"));
        return {ok(QStringLiteral("update %1 started").arg(m_Update.attempt))};
    case KRSimCommand::Scan: {
        // A scan written out in the command was unknown to fill(), so the outcomes of its threats
        // are set here. Those of the scenario's named scans are in place since the start.
        if (command.hasScan) {
            for (const auto &step : command.scan.step()) {
                for (const auto &threat : step.threat()) {
                    for (const auto &outcome : threat.outcome())
                        m_FileCheck->setActionResult(outcome.request(), outcome.result(), threat.id());
                }
            }
            m_FileCheck->queueScanScript(scanScript(command.scan));
            return {ok(QStringLiteral("the next scan runs the given script (%1 steps)").arg(command.scan.step_size()))};
        }
        const auto *scan = m_Scenario.scan(command.name);
        if (!scan)
            return fail(QStringLiteral("the scenario has no scan \"%1\"").arg(command.name));
        m_FileCheck->queueScanScript(scanScript(*scan));
        return {ok(QStringLiteral("the next scan runs \"%1\"").arg(command.name))};
    }
    case KRSimCommand::Threat: {
        // Goes through the scenario's own type, so that the builder completes the record as it
        // does for threats from the file. No id is set; the one to report is what the fake
        // returns.
        vksim::Threat threat;
        threat.set_path(command.text.toStdString());
        threat.set_name(command.name.toStdString());
        const quint32 id = m_FileCheck->addThreat(KRSimScenario::threatRecord(threat, now()));
        return {ok(QStringLiteral("threat %1").arg(id))};
    }
    case KRSimCommand::Quarantine: {
        QSet<QString> used;
        for (const auto &entry : m_FileCheck->quarantineEntries())
            used.insert(QString::fromStdString(entry.entry_id()));
        // The smallest free number: with 1 and 3 taken the new entry is "quarantine-2". The ids
        // present in the fake count, so that of a removed entry can come back.
        int number = 1;
        while (used.contains(QStringLiteral("quarantine-%1").arg(number)))
            ++number;
        vksim::QuarantineEntry entry;
        entry.set_id(QStringLiteral("quarantine-%1").arg(number).toStdString());
        entry.set_path(command.text.toStdString());
        entry.set_name(command.name.toStdString());
        const QString id = m_FileCheck->addQuarantineEntry(KRSimScenario::entryRecord(entry, now()));
        return {ok(QStringLiteral("quarantine entry %1").arg(id))};
    }
    case KRSimCommand::Burst:
        // Without an interval all repetitions have been carried out when the answer is returned;
        // with one, just the first.
        runBurst(command.text, 1, command.count, command.interval);
        return {ok(QStringLiteral("burst of %1 every %2 s").arg(command.count).arg(command.interval))};
    case KRSimCommand::Refuse: {
        // Needed in both places: the fake answers with the error, while the entry here keeps
        // configdAnswered from carrying the request out and makes status() list it. Accept has to
        // undo both.
        m_Refused[command.request] = command.code;
        m_ConfigD->setError(command.request, command.code, QStringLiteral("refused by the simulator"));
        QString reply = QStringLiteral("%1 refused with %2")
                            .arg(KRSimCommand::requestName(command.request), codeName(command.code));
        if (m_Strict && !KRFakeConfigD::isListed(command.request))
            reply += QStringLiteral(" (strict: not listed, it stays unanswered)");
        return {ok(reply)};
    }
    case KRSimCommand::Accept:
        m_Refused.erase(command.request);
        m_ConfigD->setError(command.request, std::nullopt);
        return {ok(QStringLiteral("%1 answered as usual").arg(KRSimCommand::requestName(command.request)))};
    case KRSimCommand::Delay:
        return delay(command);
    case KRSimCommand::DelayConfig:
        return delayConfig(command);
    case KRSimCommand::QuestionError:
        m_ConfigD->pushQuestionError(command.code);
        return {ok(QStringLiteral("question error sent"))};

    case KRSimCommand::Module:
        return module(command);
    case KRSimCommand::Version: {
        // Cleared first, so that addresses not given with the command disappear from the file and
        // do not linger from the version before.
        m_VersionFile.Clear();
        m_VersionFile.set_current_version(command.text.toStdString());
        if (!command.name.isEmpty())
            m_VersionFile.set_dmg_url(command.name.toStdString());
        if (!command.link.isEmpty())
            m_VersionFile.set_news_url(command.link.toStdString());
        QString error;
        if (!writeVersionFile(&error))
            return fail(error);
        return {ok(QStringLiteral("the version file names %1").arg(command.text))};
    }
    case KRSimCommand::Agent: {
        if (command.name == u"version") {
            m_Agent->setVersion(command.text);
            return {ok(QStringLiteral("agent reports version %1").arg(command.text))};
        }
        if (command.name == u"install") {
            // A new agent: this build's, started afresh.
            const QString version = QStringLiteral(KR_APPLICATION_BUNDLE_VERSION);
            // Set before the agent starts listening again, so a client that reconnects at once
            // gets the new version.
            m_Agent->setVersion(version);
            m_Agent->stop();
            if (!m_Agent->start())
                return fail(QStringLiteral("the agent cannot listen on %1").arg(m_Paths.agent));
            return {ok(QStringLiteral("agent installed, version %1").arg(version))};
        }
        const auto operation = command.text == u"deploy" ? vk::AgentRequest::DEPLOY_BUNDLE : vk::AgentRequest::REMOVE;
        KRErrorOpt failure;
        // For a name other than "fail" the error stays empty, which clears one set before and lets
        // the operation be carried out again.
        if (command.name == u"fail")
            failure = KRError::posix(100000 + EIO);
        m_Agent->setError(operation, failure);
        return {ok(QStringLiteral("agent %1 %2").arg(failure ? QStringLiteral("fails") : QStringLiteral("carries out"),
                                                     command.text))};
    }
    case KRSimCommand::Kill:
        return kill(command.daemon);
    case KRSimCommand::Restart:
        return restart(command.daemon);
    // A muted daemon still listens and accepts connections but gives no answer, whereas a killed
    // one closes its socket. The flags kept here are for the printed lines and status().
    case KRSimCommand::Mute: {
        if (command.daemon == KRSimDaemon::Agent) {
            m_AgentMuted = true;
            m_Agent->setSilent(true);
            return {ok(QStringLiteral("agent muted"))};
        }
        if (command.daemon == KRSimDaemon::ConfigD) {
            m_ConfigDMuted = true;
            m_ConfigD->setMuted(true);
            return {ok(QStringLiteral("configd muted"))};
        }
        // The file checker is silenced through its list of faults and not by a switch, so unmuting
        // it clears the other faults as well.
        KRFakeFileCheckFault silence;
        silence.kind = KRFakeFileCheckFault::Drop;
        silence.count = -1;
        m_FileCheck->addFault(silence);
        return {ok(QStringLiteral("fcheck muted"))};
    }
    case KRSimCommand::Unmute:
        if (command.daemon == KRSimDaemon::Agent) {
            m_AgentMuted = false;
            m_Agent->setSilent(false);
            return {ok(QStringLiteral("agent unmuted"))};
        }
        if (command.daemon == KRSimDaemon::ConfigD) {
            m_ConfigDMuted = false;
            m_ConfigD->setMuted(false);
            return {ok(QStringLiteral("configd unmuted"))};
        }
        m_FileCheck->clearFaults();
        return {ok(QStringLiteral("fcheck unmuted"))};
    case KRSimCommand::Hq:
        return hqCommand(command);
    case KRSimCommand::Quit:
        // Posted, so that "bye" reaches the caller before whoever listens to the signal begins to
        // shut down.
        KRScheduler::current().post(0, KR::whileAlive(this, [](const auto &self) { self->m_QuitSignal.fire(nullptr); }));
        return {ok(QStringLiteral("bye"))};
    }
    // The switch has no default, which lets the compiler warn when a new kind of command is not
    // handled; such a kind ends here.
    return fail(QStringLiteral("not carried out"));
}
