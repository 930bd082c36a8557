// AppOpenIntake: what a start of the program hands to the running one: links
// of the program's scheme and files to scan (the command line, the desktop's
// "open with"). Files travel as file URLs over the same single-instance
// hand-over as links; this intake splits them again.
//
//   const QStringList texts = AppOpenIntake::launchTexts(command.files);
//   const auto handed = AppOpenIntake::handOverOutcome(KRLocalURLIntake::handOver(socketPath, texts), texts.size());
//   if (!handed.runs) return handed.exitCode;                            // another one runs
//   auto intake = std::make_shared<AppOpenIntake>(
//       std::make_shared<KRLocalURLIntake>(socketPath, texts), [&](const QStringList &paths) { ... });
//   auto handler = UXURLHandler::create(intake);                         // the links
//
// Files that arrive in one turn of the loop are delivered together, on a
// later turn. A start with nothing to hand over (an empty text) is the
// launcher's "reopen": the reopen block runs. Main thread only.
#pragma once

#include "platform/KRURLIntake.h"

struct KRURLHandOverResult;

#include <QStringList>
#include <functional>
#include <memory>

class AppOpenIntake : public KRURLIntake
{
public:
    using FilesBlock = std::function<void(const QStringList &paths)>;
    using ReopenBlock = std::function<void()>;

    AppOpenIntake(std::shared_ptr<KRURLIntake> intake, FilesBlock files, ReopenBlock reopen = {});
    ~AppOpenIntake() override;

    bool start(ReceiveBlock received) override;
    void stop() override;

    // Links of the scheme as they are; other arguments as file URLs of
    // their absolute paths (relative ones against the current folder).
    static QStringList launchTexts(const QStringList &arguments);

    // What a start does after handing its texts to a running program: run
    // as the program only when none runs; else end with the code, after the
    // line (when there is one) on the standard output (code 0) or the error
    // output. A running program that refused some, did not answer or had
    // too many starts waiting ends the start with 1: a second program never
    // starts beside it.
    struct HandOverOutcome
    {
        bool runs = true;
        int exitCode = 0;
        QString line;
    };
    static HandOverOutcome handOverOutcome(const KRURLHandOverResult &result, qsizetype texts);

private:
    struct State;
    std::shared_ptr<KRURLIntake> m_Intake;
    std::shared_ptr<State> m_State;
};
