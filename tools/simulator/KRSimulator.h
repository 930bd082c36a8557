// KRSimulator: the simulated suite. It runs the fake privileged agent, the
// fake configuration daemon and the fake file checker on local sockets in
// one directory, fills them from a scenario, writes one line per request the
// daemons receive, and carries out commands (KRSimCommand).
//
//   auto simulator = KRSimulator::create(dir, KRSimScenario::defaultScenario(),
//                                        [](const QString &line) { ... print it ... });
//   if (!simulator->start(&error)) ...
//   for (const QString &line : simulator->execute("kill configd")) ... print it ...
//
// The sockets: agent.sock, configd.sock and fcheck.sock (and control.sock,
// which KRSimControl serves). Two files beside them stand for the system:
// version/centreversion.ini, the suite's version file (the newest version
// of the application, for the newer-version offer), and modules, the kernel
// extensions listed as loaded (as the kernel lists its modules). The agent answers the configuration daemon's
// socket path; the configuration daemon answers the file checker's. Both
// daemons accept only tokens the agent issued (and has not revoked).
//
// Beyond the fakes it behaves as the suite does where the application can
// see it: a start or stop request of the file monitor, web monitor or
// firewall also switches the flag of its configuration that the interface
// reads; an update request runs the scenario's update (progress, then the
// result), a stop request ends it as canceled; a killed file checker is
// reported by the configuration daemon as exited, a restarted one as
// running with a new pid. These effects come when the configuration daemon
// acts on the request, with its answer (late when it answers late); a
// refused request (the refuse command) is answered with the error and has
// none of them, nor has one left unanswered (mute configd).
//
// Strict (setStrict(), velka-sim --strict): the configuration daemon and
// the file checker serve only the requests the program relies on; the
// others go unanswered, do nothing and are written "NAME (not listed:
// unanswered) ...". The answers to the requests read in one go come in
// reverse order. Pace (setPace(), --pace): the first list each
// subscription brings comes that many seconds after it.
//
// The central-management agent: a connect request starts it (connecting to
// the request's server), and kHqConnectDelay seconds later it is admitted
// (a station with its ID), waits for the administrator's approval (a new
// station; `hq approve` admits it) or fails with a bad public key (a
// request without one); `hq error` makes the server refuse it. A
// disconnect request stops it.
//
// Request lines read "configd[2] SET_CONFIG_REQUEST config { ... } +token":
// the daemon, the connection, the tag, then the fields (long ones cut); an
// answer to a question ends with its serial and what it does ("(question 3:
// allow)", "deny"), and says so when no question of that serial waits.
// Passwords, secrets and tokens are never written.
//
// Camera and microphone questions name live processes (copies of `sleep`
// the simulator starts and ends), and a configuration of the monitor that
// the privileged agent receives is applied by the configuration daemon
// and notified, as the suite does.
//
// Main thread only; timers through KRScheduler.
#pragma once

#include "tools/simulator/KRSimCommand.h"
#include "tools/simulator/KRSimScenario.h"

#include "base/KRSignal.h"
#include "schema/hqconnection.pb.h"
#include "schema/update.pb.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class KRFakeAgent;
class KRFakeConfigD;
class KRFakeFileCheck;
class KRTimer;
struct KRFakeConfigDRecord;
struct KRFakeFileCheckRecord;
struct KRFakeScanScript;

class KRSimulator : public std::enable_shared_from_this<KRSimulator>
{
public:
    using Output = std::function<void(const QString &line)>;

    struct Paths
    {
        QString agent;
        QString configd;
        QString fcheck;
        QString control;
        QString versionFile;
        QString kernelModules;
    };
    // The sockets of a directory.
    static Paths pathsIn(const QString &directory);

    static std::shared_ptr<KRSimulator> create(const QString &directory, KRSimScenario scenario, Output output);
    ~KRSimulator();
    KRSimulator(const KRSimulator &) = delete;
    KRSimulator &operator=(const KRSimulator &) = delete;

    // Makes the directory (mode 0700) when it is missing, writes the version
    // file and the module list, fills the daemons from the scenario and
    // starts them; false with the reason when one cannot listen, a socket
    // path is too long, something already listens on one of the sockets or
    // a file cannot be written.
    bool start(QString *error);
    // Stops the daemons; their sockets are removed.
    void stop();

    // Before or after start(); see above.
    void setStrict(bool strict);
    bool isStrict() const { return m_Strict; }
    // 0 to kMaxPace seconds.
    void setPace(double seconds);
    double pace() const { return m_Pace; }
    static constexpr double kMaxPace = 3600;

    const QString &directory() const { return m_Directory; }
    const Paths &paths() const { return m_Paths; }
    const KRSimScenario &scenario() const { return m_Scenario; }

    // Carries out a command line: the reply's lines, the last one "ok ..."
    // or "error: ..."; nothing for an empty line or a comment.
    QStringList execute(const QString &line);
    QStringList execute(const KRSimCommand &command);

    // Fired (once, on a later turn) after `quit`.
    KRSignal<std::nullptr_t> &quitSignal() { return m_QuitSignal; }

    // The daemons, for tests in the same process.
    const std::shared_ptr<KRFakeAgent> &agent() const { return m_Agent; }
    const std::shared_ptr<KRFakeConfigD> &configd() const { return m_ConfigD; }
    const std::shared_ptr<KRFakeFileCheck> &fileCheck() const { return m_FileCheck; }

    // Seconds from a connect request to the server's answer.
    static constexpr double kHqConnectDelay = 1.5;

    // How a request is written (without the daemon's name and connection).
    static QString describe(const google::protobuf::Message &request);

    // Replaces a file at once (its folder made when missing), mode 0644;
    // false with the reason when it cannot.
    static bool writeFile(const QString &path, const QByteArray &bytes, QString *error);

private:
    struct UpdateRun
    {
        bool running = false;
        quint32 attempt = 0;
        vk::Application originator = vk::APP_UPDATE;
        std::optional<vk::ErrorCode> result; // none: the scenario's
        int step = 0;
        quint64 generation = 0;
    };

    KRSimulator(QString directory, KRSimScenario scenario, Output output);
    void print(const QString &line) const;
    void fill();
    KRFakeScanScript scanScript(const vksim::Scan &scan) const;
    void configdRequest(const KRFakeConfigDRecord &record);
    // "(question 3: allow)", and whether the answer changes nothing.
    QString answerNote(const vk::Answer &answer) const;
    // What the suite does beyond the daemon's answer, once the daemon acted
    // on the request (with its answer, so late when it answers late).
    void configdAnswered(const KRFakeConfigDRecord &record);
    // A line for a firewall configuration the daemon took (and notified).
    void reportFirewallConfig(const vk::AppConfig &config);
    void fileCheckRequest(const KRFakeFileCheckRecord &record);
    void pollAgent();
    bool acceptsToken(const std::string &token) const;

    // Components.
    void startComponent(int application);
    void stopComponent(int application);
    void setEnabled(int application, bool enabled);
    void mergeConfig(const vk::AppConfig &change);
    void mergeInfo(const vk::AppInfo &change);
    void mergeStat(const vk::AppStat &change);
    int pidOf(int application) const;
    QString componentState(int application) const;

    // Events.
    // Numbers the question when it has no serial; names a live process for a
    // camera or microphone question without a pid.
    vk::Question prepareQuestion(vk::Question question);
    void sendQuestion(vk::Question question);
    // The pid of a process of the simulator's named for a question: a copy
    // of `sleep` as <directory>/programs/<name>, started once and ended by
    // stop(); 0 when it cannot start.
    qint64 liveProcess(const QString &name);
    // A configuration of the camera and microphone monitor sent through the
    // agent becomes the daemon's (and is notified).
    void applyPrivacyProtectionConfig(const QByteArray &data);
    void sendIncident(vk::NetIncident incident);
    // Repetitions number..count of a burst: at once when the interval is 0,
    // else one now and the next interval seconds later.
    void runBurst(const QString &line, int number, int count, double interval);
    void sendMessage(vk::Message message);
    QStringList sendEvent(const vksim::Event &event);

    // Updates.
    bool startUpdate(vk::Application originator, std::optional<vk::ErrorCode> result);
    void scheduleUpdateStep();
    void finishUpdate(vk::ErrorCode code);
    void publishUpdate(const std::optional<vk::UpdateProgress> &progress);

    // The central-management agent.
    vk::AppInfo hqInfo() const;
    void hqConnect(const vk::HQConnection &data);
    void hqAnswer(quint64 generation, bool newbie, bool withKey);
    void hqDisconnect();
    QStringList hqCommand(const KRSimCommand &command);

    // Files of the system.
    bool writeVersionFile(QString *error) const;
    bool writeKernelModules(QString *error) const;
    QStringList module(const KRSimCommand &command);

    // Daemons.
    QStringList kill(KRSimDaemon daemon);
    QStringList restart(KRSimDaemon daemon);
    QStringList delay(const KRSimCommand &command);
    QStringList delayConfig(const KRSimCommand &command);
    QStringList status() const;

    const QString m_Directory;
    const Paths m_Paths;
    const KRSimScenario m_Scenario;
    const Output m_Output;
    const quint64 m_StartTime;

    std::shared_ptr<KRFakeAgent> m_Agent;
    std::shared_ptr<KRFakeConfigD> m_ConfigD;
    std::shared_ptr<KRFakeFileCheck> m_FileCheck;
    KRSubscriptions m_Subscriptions;
    int m_AgentRequestsSeen = 0;
    int m_AgentRecordsSeen = 0;
    bool m_Started = false;

    std::map<int, vk::AppStat> m_Stats;
    std::map<int, vk::ErrorCode> m_Refused; // request tag -> the error it is answered with
    bool m_ConfigDMuted = false; // it answers and sends nothing
    bool m_Strict = false;
    double m_Pace = 0;
    bool m_AgentMuted = false; // the agent answers nothing
    vk::UpdateInfo m_UpdateRest; // what the updater reports between runs
    UpdateRun m_Update;
    quint32 m_NextQuestionSerial = 1;
    std::map<QString, qint64> m_LiveProcesses; // name -> pid

    vksim::VersionFile m_VersionFile;
    QStringList m_AllowedKernelExtensions;
    QStringList m_LoadedKernelExtensions;
    KRSignal<std::nullptr_t> m_QuitSignal{true};
    bool m_RecordsClearPosted = false;
    quint64 m_HqGeneration = 0; // of the connect the agent is answering
};
