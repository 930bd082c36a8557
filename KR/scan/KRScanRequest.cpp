/*
 * Turns a scan request into the protobuf task for the file checker and into a property map for the
 * log. Neither changes the request. Paths are normalized only in the task; the log shows them as
 * they were set.
 */
#include "KR/scan/KRScanRequest.h"

#include "base/KRLog.h"
#include "base/NSString+KR.h"

#include <QStringList>
#include <cmath>
#include <limits>
#include <unistd.h>

namespace {

// A QSet has no stable order, so sorting makes equal sets print alike.
QStringList sortedPaths(const QSet<QString> &paths)
{
    QStringList list(paths.begin(), paths.end());
    list.sort();
    return list;
}

} // namespace

quint32 KR::millisecondsFromSeconds(double seconds)
{
    const double milliseconds = seconds * 1000.0;
    // Written as a negation so that NaN, for which this comparison is false, also gives 0.
    if (!(milliseconds > 0))
        return 0;
    // Converting a double beyond the target's range is undefined, so it is capped first: 5000000 s
    // would be 5000000000 ms, above 4294967295.
    if (milliseconds >= double(std::numeric_limits<quint32>::max()))
        return std::numeric_limits<quint32>::max();
    return quint32(std::trunc(milliseconds));
}

fc::ScanRequest KRScanRequest::fcScanRequest() const
{
    fc::ScanRequest request;
    request.set_origin(vk::APP_MAC_GUI);
    request.set_origin_pid(quint32(::getpid()));
    request.set_scan_timeout_ms(KR::millisecondsFromSeconds(m_Settings.timeout()));
    request.set_archive_max_level(m_Settings.isCheckArchives() ? 8 : 0);
    request.set_mail_max_level(m_Settings.isCheckEmails() ? 8 : 0);
    request.set_scan_processes(m_CheckProcesses);
    for (const QString &path : m_ExcludedPaths)
        request.add_excluded_path(KR::normalizedPath(path).toStdString());
    for (const QString &path : m_Paths)
        request.add_included_path(KR::normalizedPath(path).toStdString());
    // Without an action set the field stays unset in the message, rather than present but empty.
    if (m_Settings.actionSet())
        *request.mutable_actions() = m_Settings.actionSet()->fcActionSet();
    return request;
}

QVariantMap KRScanRequest::properties() const
{
    QVariantMap properties;
    properties.insert(QStringLiteral("Settings"), m_Settings.properties());
    if (!m_ExcludedPaths.isEmpty())
        properties.insert(QStringLiteral("ExcludedPaths"), sortedPaths(m_ExcludedPaths));
    if (!m_Paths.isEmpty())
        properties.insert(QStringLiteral("Paths"), sortedPaths(m_Paths));
    properties.insert(QStringLiteral("CheckProcesses"), m_CheckProcesses ? QStringLiteral("Yes") : QStringLiteral("No"));
    return properties;
}

QString KRScanRequest::description() const
{
    return KRLogDescription(properties());
}
