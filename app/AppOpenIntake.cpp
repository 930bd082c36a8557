/*
 * Stands in front of another KRURLIntake and sorts the texts it delivers: an empty one runs the
 * reopen block, a file URL is checked and queued, and the rest go unchanged to the receiver given
 * to start(). The blocks, the queue and the stop flag live in a shared State, which the callbacks
 * reach through KR::whileAlive instead of through the intake itself. launchTexts() and
 * handOverOutcome() serve the other side, the new start that hands its arguments over and then
 * decides whether to go on.
 */
#include "app/AppOpenIntake.h"

#include "base/KRLog.h"
#include "base/KRWhileAlive.h"
#include "platform/KRLocalURLIntake.h"
#include "base/KRScheduler.h"

#include <QDir>
#include <QUrl>

struct AppOpenIntake::State
{
    FilesBlock files;
    ReopenBlock reopen;
    // Paths waiting for delivery. While it is not empty a delivery is already posted, which is
    // what the size test in start() relies on.
    QStringList pending;
    bool stopped = false;
};

AppOpenIntake::AppOpenIntake(std::shared_ptr<KRURLIntake> intake, FilesBlock files, ReopenBlock reopen)
    : m_Intake(std::move(intake)), m_State(std::make_shared<State>())
{
    m_State->files = std::move(files);
    m_State->reopen = std::move(reopen);
}

AppOpenIntake::~AppOpenIntake()
{
    stop();
}

bool AppOpenIntake::start(ReceiveBlock received)
{
    // Lifts the flag left by an earlier stop(), so the intake can be started again.
    m_State->stopped = false;
    m_Intake->setReportBlock([](const QString &line, KRLogLevel level) {
        KR_LOG(level, QStringLiteral("AppOpenIntake: %1").arg(line));
    });
    std::weak_ptr<State> weak = m_State;
    return m_Intake->start(KR::whileAlive(weak, [received](const auto &state, const QString &text) {
        if (state->stopped)
            return;
        if (text.isEmpty()) {
            if (const ReopenBlock reopen = state->reopen)
                reopen();
            return;
        }
        if (!text.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) {
            received(text);
            return;
        }
        const QUrl url(text);
        const bool thisHost = url.host().isEmpty() || url.host() == QStringLiteral("localhost");
        // A path from the root: Qt counts its resource paths (":/...") as absolute too.
        if (!url.isValid() || !url.isLocalFile() || !thisHost || !url.toLocalFile().startsWith(QLatin1Char('/'))) {
            KR_LOG_INFO(QStringLiteral("AppOpenIntake: not a file to open dropped"));
            return;
        }
        state->pending << QDir::cleanPath(url.toLocalFile());
        // Only the first path of a batch posts the delivery. With three files in one turn, the
        // first posts and the other two just join the list, so the block runs once with three
        // paths. Repeated paths stay repeated.
        if (state->pending.size() > 1)
            return;
        KRScheduler::current().post(0, KR::whileAlive(state, [](const auto &state) {
            // The queue is emptied before the block runs, so a path that arrives during the call
            // starts a new batch with its own post.
            const QStringList paths = std::exchange(state->pending, {});
            if (!state->stopped && state->files)
                state->files(paths);
        }));
    }));
}

void AppOpenIntake::stop()
{
    // The flag is set before the inner intake stops, so a text delivered in between is ignored, as
    // is a delivery already posted. The destructor calls stop() again after an explicit one, so
    // the inner stop() must bear a second call.
    m_State->stopped = true;
    m_State->pending.clear();
    m_Intake->stop();
}

QStringList AppOpenIntake::launchTexts(const QStringList &arguments)
{
    QStringList texts;
    for (const QString &argument : arguments) {
        // An empty text means "reopen" to the receiving side, so an empty argument must not
        // travel.
        if (argument.isEmpty())
            continue;
        if (argument.startsWith(KRURLScheme + QLatin1Char(':'), Qt::CaseInsensitive)) {
            texts << argument;
            continue;
        }
        if (argument.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) {
            const QUrl url(argument);
            if (url.isLocalFile())
                texts << url.toString(QUrl::FullyEncoded);
            continue;
        }
        // Against the current folder unless it starts at the root (":/x" is a file named so here).
        const QString path = argument.startsWith(QLatin1Char('/')) ? argument
                                                                   : QDir::currentPath() + QLatin1Char('/') + argument;
        texts << QUrl::fromLocalFile(QDir::cleanPath(path)).toString(QUrl::FullyEncoded);
    }
    return texts;
}

AppOpenIntake::HandOverOutcome AppOpenIntake::handOverOutcome(const KRURLHandOverResult &result, qsizetype texts)
{
    HandOverOutcome outcome;
    switch (result.status) {
    case KRURLHandOverResult::NotRunning:
        return outcome;
    case KRURLHandOverResult::Taken:
        outcome.runs = false;
        // With no texts the start was only a reopen, and nothing is printed.
        if (texts > 0)
            outcome.line = QStringLiteral("velka: handed to the running program");
        return outcome;
    case KRURLHandOverResult::Refused:
        outcome.runs = false;
        outcome.exitCode = 1;
        // The reason is inserted last, so a "%1" inside it is not taken for a place marker.
        outcome.line = QStringLiteral("velka: the running program took %1 and refused %2 of what was handed over%3")
                           .arg(result.answer.taken)
                           .arg(result.answer.refused)
                           .arg(result.answer.reason.isEmpty() ? QString()
                                                               : QStringLiteral(" (%1)").arg(result.answer.reason));
        return outcome;
    case KRURLHandOverResult::NoAnswer:
        outcome.runs = false;
        outcome.exitCode = 1;
        outcome.line =
            QStringLiteral("velka: the program runs already but did not answer in time; nothing was handed over");
        return outcome;
    case KRURLHandOverResult::Busy:
        outcome.runs = false;
        outcome.exitCode = 1;
        outcome.line = QStringLiteral("velka: the program runs already but too many other starts were waiting to "
                                      "hand over; nothing was handed over");
        return outcome;
    }
    // Reached only for a status outside the cases above; the defaults then let this start run.
    return outcome;
}
