/*
 * Writes the state of the suite as plain text lines: a table of components, one line on updates,
 * then the threat and quarantine lists. lines() puts them together from what the clients and
 * registries hold at that moment and sends no request itself. What has not been answered is said
 * to be so, to keep default values and empty lists from passing for real results. The time is a
 * parameter, so the same state and time give the same wording.
 */
#include "app/KRSuiteReport.h"

#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "KR/configd/KRUpdateProcess.h"
#include "KR/io/KRPacket.h"
#include "KR/scan/KRFileCheck.h"
#include "KR/scan/KRFileThreat.h"
#include "KR/scan/KRFileThreatRegistry.h"
#include "KR/scan/KRThreat.h"
#include "KR/vk/NSError+KRComponent.h"
#include "UX/text/UXErrorText.h"

#include <algorithm>

namespace {

// Width of the label column. With the two leading spaces, the text starts after 26 characters.
// leftJustified() does not cut a longer label, which would push its text to the right; the longest
// one here, "Camera and microphone", has 21.
constexpr int kLabelWidth = 24;

QString row(const QString &label, const QString &text)
{
    return QStringLiteral("  ") + label.leftJustified(kLabelWidth) + text;
}

// The parts come in a fixed order: state, error, extra. A stopped component with an error and the
// extra "off" reads "exited: <error>, off".
QString componentRow(const QString &label, const KRComponent &component, const QString &extra = QString())
{
    QString text = KRSuiteReport::stateText(component.state(), component.error().has_value());
    if (component.error())
        text += QStringLiteral(": %1").arg(UX::localizedErrorText(*component.error()));
    // The scan engine passes an empty extra while its version is unknown; the test avoids a
    // trailing comma.
    if (!extra.isEmpty())
        text += QStringLiteral(", ") + extra;
    return row(label, text);
}

QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

QString actionText(unsigned action)
{
    switch (action) {
    case KRActionIgnore:
        return QStringLiteral("ignored");
    case KRActionCure:
        return QStringLiteral("cured");
    case KRActionQuarantine:
        return QStringLiteral("quarantined");
    case KRActionDelete:
        return QStringLiteral("deleted");
    case KRActionRestore:
        return QStringLiteral("restored");
    default:
        // An empty text tells threatLines() to leave the bracket out.
        return QString();
    }
}

// The order of the tests matters. A read failure comes first because it explains why a list is
// missing, where "not answered" would hide the cause. The answered flag comes before the count,
// since an unanswered registry may be empty and would otherwise be printed as "none".
QStringList threatLines(const QString &title, const KRFileThreatRegistry::Ptr &registry, bool answered)
{
    QStringList lines;
    if (registry) {
        if (const auto reason = KRSuiteReport::unreadableReason(*registry)) {
            lines << QStringLiteral("%1: could not be read (%2)").arg(title, *reason);
            return lines;
        }
    }
    if (!registry) {
        lines << QStringLiteral("%1: not asked (the file checker was not reached)").arg(title);
        return lines;
    }
    if (!answered) {
        lines << QStringLiteral("%1: not answered (the file checker did not send it)").arg(title);
        return lines;
    }
    const KRFileThreatSet all = registry->allThreats();
    // Copied into a list because the set cannot be sorted in place.
    QList<KRFileThreatPtr> threats(all.begin(), all.end());
    // Sorted by path to give the report a steady order. Threats without a path compare as empty
    // and come first; the comparison is case-sensitive, so "/B" precedes "/a".
    std::sort(threats.begin(), threats.end(), [](const KRFileThreatPtr &a, const KRFileThreatPtr &b) {
        return a->path().value_or(QString()) < b->path().value_or(QString());
    });
    lines << QStringLiteral("%1 (%2):").arg(title).arg(threats.size());
    if (threats.isEmpty())
        lines << QStringLiteral("  none");
    for (const auto &threat : threats) {
        const auto &main = threat->mainThreat();
        QString text = main ? QStringLiteral("%1 (%2)").arg(main->name(), KRThreatTypeAsString(main->type()).toLower())
                            : QStringLiteral("(no detection)");
        text += QStringLiteral("  ") + threat->path().value_or(QStringLiteral("(no path)"));
        // One mark at most, the most current first: a running action hides an old error, and an
        // error hides the last action. A threat once restored whose later cure failed shows
        // "[failed: ...]", not "[restored]".
        if (threat->currentAction() != 0)
            text += QStringLiteral("  [in progress]");
        else if (threat->error())
            text += QStringLiteral("  [failed: %1]").arg(UX::localizedErrorText(*threat->error()));
        else if (const QString last = actionText(threat->lastAction()); !last.isEmpty())
            text += QStringLiteral("  [%1]").arg(last);
        lines << QStringLiteral("  ") + text;
    }
    return lines;
}

} // namespace

namespace KRSuiteReport {

// The error matters only when the component is neither started nor starting: it turns "stopped"
// into "exited". A started component with an error still reads "running", and componentRow() adds
// the error text.
QString stateText(quint64 state, bool hasError)
{
    switch (state) {
    case KRComponentStateStarted:
        return QStringLiteral("running");
    case KRComponentStateStarting:
        return QStringLiteral("starting");
    default:
        return hasError ? QStringLiteral("exited") : QStringLiteral("stopped");
    }
}

QString ago(const QDateTime &time, const QDateTime &now)
{
    const qint64 seconds = time.secsTo(now);
    // Also catches a time later than now, where the difference is negative, as when the clock was
    // set back.
    if (seconds < 60)
        return QStringLiteral("just now");
    if (seconds < 3600)
        return QStringLiteral("%1 minutes ago").arg(seconds / 60);
    // Hours run on to the end of the second day: 172799 seconds give "47 hours ago", 172800 give
    // "2 days ago". The divisions drop the remainder.
    if (seconds < 2 * 86400)
        return QStringLiteral("%1 hours ago").arg(seconds / 3600);
    return QStringLiteral("%1 days ago").arg(seconds / 86400);
}

std::optional<QString> unreadableReason(const KRFileThreatRegistry &registry)
{
    // An open registry counts as readable even if it carries an error.
    if (registry.isOpen() || !registry.error())
        return std::nullopt;
    const KRError &error = *registry.error();
    if (KRIOErrorCodeOf(error) == KRIOErrorMessageTooLong)
        return QStringLiteral("the file checker sent a message over the packet limit of %1 bytes").arg(KRPacketSizeLimit);
    if (error.domain() == KRVKErrorDomain)
        return error.localizedDescription();
    // Any other error gives no reason, and threatLines() goes on to its answered test.
    return std::nullopt;
}

QStringList lines(KRConfigD &configD, KRFileCheck &fileCheck, const QDateTime &now,
                  const std::shared_ptr<KRFileThreatRegistry> &threats,
                  const std::shared_ptr<KRFileThreatRegistry> &quarantine)
{
    // No registry is made here: asking for a list now would not make it answered.
    QStringList lines;
    lines << QStringLiteral("Components:");
    const auto &connection = fileCheck.connection();
    // Without a connection both lists count as unanswered, even if a registry was passed in.
    const bool threatsAnswered = connection && connection->hasThreatList();
    const bool quarantineAnswered = connection && connection->hasQuarantineList();
    if (!configD.hasAnswered()) {
        // What the proxies hold now are their defaults, not the suite's state.
        lines << row(QStringLiteral("Configuration daemon"),
                     configD.isConnected() ? QStringLiteral("connected, not answered") : QStringLiteral("not answered"));
        lines << QStringLiteral("Updates: not answered (the configuration daemon did not send them)");
        // The lists come from the file checker, so they are reported even when the configuration
        // daemon is silent.
        lines << threatLines(QStringLiteral("Threats"), threats, threatsAnswered);
        lines << threatLines(QStringLiteral("Quarantine"), quarantine, quarantineAnswered);
        return lines;
    }
    lines << row(QStringLiteral("Configuration daemon"), QStringLiteral("connected"));

    const auto &engine = *configD.scanEngine();
    QString engineText;
    // The record count depends on the version being known; without it neither is shown.
    if (const auto *info = engine.appInfo(); info && info->has_core_engine_version())
        engineText = QStringLiteral("engine %1, %2 virus records")
                         .arg(QString::fromStdString(info->core_engine_version()))
                         .arg(engine.virusRecordsCount());
    lines << componentRow(QStringLiteral("Scan engine"), engine, engineText);
    // Two sources in one row: the state is the configuration daemon's word, while the connection
    // is this process's own. "running, not connected" is therefore possible.
    lines << componentRow(QStringLiteral("File checker"), *configD.fileCheck(),
                          fileCheck.isConnected() ? QStringLiteral("connected") : QStringLiteral("not connected"));
    lines << componentRow(QStringLiteral("Updater"), *configD.update());
    const auto &hq = *configD.hqAgent();
    const auto endpoint = hq.connectionEndpoint();
    lines << componentRow(QStringLiteral("Central management"), hq,
                          endpoint ? QStringLiteral("server %1").arg(*endpoint) : QStringLiteral("standalone"));
    lines << componentRow(QStringLiteral("File monitor"), *configD.macSentra(), onOff(configD.macSentra()->isEnabled()));
    lines << componentRow(QStringLiteral("Web monitor"), *configD.gated(), onOff(configD.gated()->isEnabled()));
    lines << componentRow(QStringLiteral("Firewall"), *configD.macFirewall(), onOff(configD.macFirewall()->isEnabled()));
    // A plain row, because only the switch is reported here, without a component state or error.
    lines << row(QStringLiteral("Camera and microphone"),
                 QStringLiteral("protection %1").arg(onOff(configD.macMediaMonitor()->isEnabled())));

    const auto &update = *configD.updateProcess();
    QString updateText;
    // The first match wins: running, never updated, out of date, up to date. A progress of 0.42
    // gives "updating (42%)". daysTo() counts midnights, not full days: from Monday 23:00 to the
    // next Monday 01:00 it gives 7, so the bases count as out of date while ago() says "6 days
    // ago".
    if (update.isRunning())
        updateText = QStringLiteral("updating (%1%)").arg(qRound(update.progress() * 100));
    else if (!update.lastSuccessTime())
        updateText = QStringLiteral("never updated");
    else if (update.lastSuccessTime()->daysTo(now) >= 7)
        updateText = QStringLiteral("virus bases out of date (last update %1)").arg(ago(*update.lastSuccessTime(), now));
    else
        updateText = QStringLiteral("virus bases up to date (last update %1)").arg(ago(*update.lastSuccessTime(), now));
    // The last attempt's result is recorded whatever it was; 0 is success.
    if (!update.isRunning() && update.lastError() && KR::vkErrorCode(*update.lastError()) != 0)
        updateText += QStringLiteral("; last attempt failed: %1").arg(UX::localizedErrorText(*update.lastError()));
    lines << QStringLiteral("Updates: ") + updateText;

    lines << threatLines(QStringLiteral("Threats"), threats, threatsAnswered);
    lines << threatLines(QStringLiteral("Quarantine"), quarantine, quarantineAnswered);
    return lines;
}

} // namespace KRSuiteReport
