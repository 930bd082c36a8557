// KRSimCommand: one command line of the simulator, read and checked.
//
//   QString error;
//   auto command = KRSimCommand::parse("config sentra { start: false }", &error);
//   if (command && command->kind == KRSimCommand::Config) ... command->config ...
//
// A line is words separated by blanks. A word in double quotes may hold
// blanks (\" and \\ inside); a block in braces is one word, the protocol
// buffers text format of a message of the suite, running to its closing
// brace (quoted braces inside do not count). A line that is empty or starts
// with '#' is no command (nothing() is true). The commands are those of
// help(); components are named by a short name (sentra, gate, firewall, ...),
// their schema name (APP_MAC_SENTRA) or number.
#pragma once

#include "schema/application.pb.h"
#include "schema/configd_public_ipc.pb.h"
#include "schema/error.pb.h"
#include "schema/incident.pb.h"
#include "schema/question.pb.h"
#include "tools/simulator/scenario.pb.h"

#include <QList>
#include <QString>
#include <optional>

enum class KRSimDaemon { Agent, ConfigD, FileCheck };

struct KRSimCommand
{
    enum Kind {
        Nothing,    // empty line or comment
        Help,
        Status,
        Sync,       // answered at once: what came before it was handled
        Start,      // application
        Stop,       // application
        Exit,       // application, code
        Config,     // config: fields to merge into the component's configuration
        Info,       // info
        Stat,       // stat
        Question,   // question (serial 0: numbered by the simulator)
        Incident,   // incident
        Message,    // text
        Download,   // incident: a download the web monitor blocked
        Event,      // name
        Update,     // code: the run's result; hasCode false: the scenario's
        Scan,       // name, or scan: a script given whole (hasScan)
        Threat,     // text: the path; name
        Quarantine, // text: the path; name
        Burst,      // text: the command repeated (%n: its number), count times, interval s apart
        Kill,       // daemon
        Restart,    // daemon
        Mute,       // daemon: it accepts and answers nothing (the configuration daemon sends nothing at all)
        Unmute,     // daemon: it answers again
        Hq,         // name: approve, or error with code: the central-management agent's server answers
        Refuse,     // request, code: the configuration daemon refuses that request from now on
        Accept,     // request: it answers it as usual again
        Delay,      // daemon (configd or fcheck), request (0: every request), interval: the daemon answers it
                    // interval seconds late (0: at once)
        DelayConfig, // application, interval: the configuration daemon answers that component's configuration
                     // subscription interval seconds late (0: at once)
        QuestionError, // code: a question notification with this error

        Module,     // application, name: its kernel extension; text: allow, deny, load or unload
        Version,    // text: the version; name: the download link; link: the news link

        Agent,      // name: "version" (text: the version the agent reports), "fail" or "succeed" (text: deploy|remove)
        Quit,
    };

    Kind kind = Nothing;
    int application = 0;
    int request = 0; // a request tag of the configuration daemon's public channel (Delay of fcheck: of the file checker's)
    KRSimDaemon daemon = KRSimDaemon::ConfigD;
    vk::ErrorCode code = vk::EC_OK;
    int hqError = 0; // Hq error: the vk::HQError the server answers with
    bool hasCode = false;
    int count = 0;
    double interval = 0;
    static constexpr int kMaxBurst = 100000;
    static constexpr int kMaxScanThreats = 1000000;
    QString text;
    QString name;
    QString link;
    bool hasScan = false;
    vksim::Scan scan;
    vk::AppConfig config;
    vk::AppInfo info;
    vk::AppStat stat;
    vk::Question question;
    vk::NetIncident incident;

    bool nothing() const { return kind == Nothing; }

    // The command of a line, or none with the reason in *error.
    static std::optional<KRSimCommand> parse(const QString &line, QString *error);
    // One word of a line: quotes removed; a block is its inner text.
    struct Word
    {
        QString text;
        bool block = false;
    };
    // The words of a line, or none with the reason in *error.
    static std::optional<QList<Word>> split(const QString &line, QString *error);
    // The commands, one per line.
    static QString help();

    // Names.
    static std::optional<int> applicationNamed(const QString &name);
    static QString applicationName(int application);
    static std::optional<KRSimDaemon> daemonNamed(const QString &name);
    static QString daemonName(KRSimDaemon daemon);
    // A request of the configuration daemon's public channel by its tag
    // name (with or without "_REQUEST", any case) or number.
    static std::optional<int> requestNamed(const QString &name);
    static QString requestName(int request);
    // A tag of the file checker's client channel by its name (with or
    // without "_REQUEST", any case) or number.
    static std::optional<int> fileCheckRequestNamed(const QString &name);
    static QString fileCheckRequestName(int request);
    // An error code by its schema name (with or without "EC_", any case) or number.
    static std::optional<vk::ErrorCode> errorCodeNamed(const QString &name);
    // The kernel extension a component needs (file monitor, web monitor,
    // firewall), or none.
    static std::optional<QString> kernelExtensionOf(int application);
};
