/*
 * Turns update notifications into one observable state: a percentage, running and finished flags,
 * times and errors. Each update() starts from an idle state and lets the message's progress part,
 * when present, override it; setError() and lost() end a run without a message. All three store
 * the new state before firing the signal, because subscribers run inside that call and read the
 * state back through the getters.
 */
#include "KR/configd/KRUpdateProcess.h"

#include "base/KRLog.h"
#include "KR/vk/KRVKSchema.h"
#include "KR/vk/NSError+KRComponent.h"
#include "schema/update.pb.h"

#include <QTimeZone>
#include <algorithm>
#include <limits>

namespace {

QDateTime dateFromSchemaTime(quint64 seconds)
{
    // A value above the signed maximum would turn negative in the cast and give a date before
    // 1970, so it is capped first.
    const quint64 limit = static_cast<quint64>(std::numeric_limits<qint64>::max());
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::min(seconds, limit)), Qt::UTC);
}

// Part of a whole, 0 when the whole is 0.
double ratio(quint32 part, quint32 whole)
{
    return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

} // namespace

KRUpdateProcess::KRUpdateProcess()
{
    KR_LOG_DEBUG(QStringLiteral("%1: allocated").arg(KRLogUUID("KRUpdateProcess", this)));
}

KRUpdateProcess::~KRUpdateProcess()
{
    KR_LOG_DEBUG(QStringLiteral("%1: deallocated").arg(KRLogUUID("KRUpdateProcess", this)));
}

void KRUpdateProcess::interrupt()
{
    // Calling an empty std::function throws, so without a block the request is dropped.
    if (m_InterruptBlock) {
        InterruptBlock block = m_InterruptBlock; // the block may replace itself
        block(*this);
    }
}

void KRUpdateProcess::setError(const KRErrorOpt &error)
{
    m_Finished = true;
    m_Progress = 0;
    m_Error = error;
    fire();
}

QVariantMap KRUpdateProcess::properties() const
{
    QVariantMap result;
    result.insert(QStringLiteral("Finished"), isFinished() ? QStringLiteral("Yes") : QStringLiteral("No"));
    result.insert(QStringLiteral("Progress"), m_Progress);
    if (m_Error)
        result.insert(QStringLiteral("Error"), m_Error->description());
    return result;
}

QString KRUpdateProcess::description() const
{
    return KRLogDescription(properties());
}

void KRUpdateProcessPro::update(const vk::UpdateInfo &info)
{
    // Without a progress part these values stand, so such a message ends a run; m_Error then keeps
    // its value.
    m_Finished = true;
    m_Running = false;
    m_Progress = 0;
    // Fields absent from the message keep the value an earlier one gave.
    if (info.has_last_success_time())
        m_LastSuccessTime = dateFromSchemaTime(info.last_success_time());
    if (info.has_last_attempt()) {
        const vk::UpdateResult &attempt = info.last_attempt();
        if (const auto code = KR::receivedEnumValue(attempt, vk::UpdateResult::kExitCodeFieldNumber))
            m_LastError = KR::errorWithVKErrorCode(*code);
        if (attempt.has_time())
            m_LastTryTime = dateFromSchemaTime(attempt.time());
    }
    if (info.has_progress()) {
        const vk::UpdateProgress &progress = info.progress();
        m_Error.reset();
        m_Running = true;
        m_Finished = false;
        if (progress.has_stage()) {
            switch (progress.stage()) {
            // Checking fills the first 30 percent: 50 of 200 bytes gives 0.25 * 30 = 7.5.
            case vk::UpdateProgress::CHECKING:
                if (progress.has_check())
                    m_Progress = ratio(progress.check().bytes_checked(), progress.check().bytes_to_check()) * 30.0;
                break;
            case vk::UpdateProgress::DOWNLOADING:
                // Downloading fills the remaining 70: 50 of 200 bytes gives 30 + 17.5 = 47.5.
                // Without download details the progress stays 0.
                if (progress.has_download()) {
                    const auto &download = progress.download();
                    m_Progress = 30.0 + ratio(download.bytes_processed(), download.bytes_to_process()) * 70.0;
                }
                break;
            case vk::UpdateProgress::INSTALLING:
                m_Progress = 100.0;
                break;
            default:
                break;
            }
        }
        // Byte counts may exceed their total: 300 of 200 downloaded gives 135, cut to 100.
        m_Progress = std::clamp(m_Progress, 0.0, 100.0);
    }
    fire();
}

bool KRUpdateProcessPro::isFinished() const
{
    // Before the first notification both flags are false, and this still answers true.
    return m_Finished || !m_Running;
}

void KRUpdateProcessPro::lost()
{
    // With no run there is nothing to end, so repeated calls do not signal again.
    if (!m_Running)
        return;
    m_Running = false;
    m_Finished = true;
    m_Progress = 0;
    fire();
}
