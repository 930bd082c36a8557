// KRSuiteReport: the suite's state as text lines, from what the clients
// mirror: each component's state, the update state, the threats and the
// quarantine. What the console entry point prints. A part that has not
// answered shows as "not answered", never as its defaults; a list that was
// never asked for (the file checker not reached) as "not asked".
//
//   for (const QString &line : KRSuiteReport::lines(*suite->configD, *suite->fileCheck, now,
//                                                   watch.threats(), watch.quarantine()))
//       ...
//
// Main thread only (it reads the clients).
#pragma once

#include <QDateTime>
#include <QStringList>
#include <optional>

class KRConfigD;
class KRFileCheck;

#include <memory>

class KRFileThreatRegistry;

namespace KRSuiteReport {

// The threats and the quarantine shown are the registries asked for (those
// of the file checker's connection, KRSuiteWatch::threats()); none: not asked.
QStringList lines(KRConfigD &configD, KRFileCheck &fileCheck, const QDateTime &now,
                  const std::shared_ptr<KRFileThreatRegistry> &threats,
                  const std::shared_ptr<KRFileThreatRegistry> &quarantine);

// Why a registry's list could not be read: it closed because the file
// checker could not send it or sent it over the packet limit. None for a
// registry that is open or closed for another reason (a lost connection).
std::optional<QString> unreadableReason(const KRFileThreatRegistry &registry);

// "running", "starting", "stopped", or "exited: <error>" for a component state.
QString stateText(quint64 state, bool hasError);
// "2 hours ago", "10 days ago", "just now".
QString ago(const QDateTime &time, const QDateTime &now);

} // namespace KRSuiteReport
