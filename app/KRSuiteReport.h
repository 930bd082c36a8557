// KRSuiteReport: the suite's state as text lines, from what the clients
// mirror: each component's state, the update state, the threats and the
// quarantine. What the console entry point prints. A part that has not
// answered shows as "not answered", never as its defaults.
//
//   for (const QString &line : KRSuiteReport::lines(*suite->configD, *suite->fileCheck, now))
//       ...
//
// Main thread only (it reads the clients).
#pragma once

#include <QDateTime>
#include <QStringList>

class KRConfigD;
class KRFileCheck;

namespace KRSuiteReport {

QStringList lines(KRConfigD &configD, KRFileCheck &fileCheck, const QDateTime &now);

// "running", "starting", "stopped", or "exited: <error>" for a component state.
QString stateText(quint64 state, bool hasError);
// "2 hours ago", "10 days ago", "just now".
QString ago(const QDateTime &time, const QDateTime &now);

} // namespace KRSuiteReport
