// KRScanRequest: what one scan covers and how: the paths to scan and to
// leave out, whether running processes are scanned too, and the settings
// (time-out, archives and mail, the automatic actions).
//
//   KRScanRequest request;
//   request.setPaths({QStringLiteral("/home/alice/Downloads")});
//   request.setSettings(KRScanSettings::defaultScanSettings());
//   auto process = connection->scan(request);
//
// A value: copies never share state. Any thread.
#pragma once

#include "KR/scan/KRAction.h"
#include "schema/fcheck_client_ipc.pb.h"

#include <QSet>
#include <QString>
#include <QVariantMap>

class KRScanRequest
{
public:
    KRScanRequest() = default;

    const KRScanSettings &settings() const { return m_Settings; }
    void setSettings(const KRScanSettings &settings) { m_Settings = settings; }
    bool isCheckProcesses() const { return m_CheckProcesses; }
    void setCheckProcesses(bool check) { m_CheckProcesses = check; }
    const QSet<QString> &excludedPaths() const { return m_ExcludedPaths; }
    void setExcludedPaths(const QSet<QString> &paths) { m_ExcludedPaths = paths; }
    const QSet<QString> &paths() const { return m_Paths; }
    void setPaths(const QSet<QString> &paths) { m_Paths = paths; }

    // The file checker's scan task: sent by this process of the application,
    // every path normalized, the settings turned into the task's fields.
    fc::ScanRequest fcScanRequest() const;

    QVariantMap properties() const;
    QString description() const;

    bool operator==(const KRScanRequest &other) const = default;

private:
    KRScanSettings m_Settings;
    bool m_CheckProcesses = false;
    QSet<QString> m_ExcludedPaths;
    QSet<QString> m_Paths;
};

namespace KR {

// Seconds as whole milliseconds, truncated toward zero; negative and
// not-a-number values give 0, values too large for the field its maximum.
quint32 millisecondsFromSeconds(double seconds);

} // namespace KR
