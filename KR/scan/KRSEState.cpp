/*
 * Turns the scan engine's protobuf messages into records that can be read, subscribed to and
 * logged. Each update() keeps its own copy of the message, and the accessors read that copy, so
 * they give none or zero before the first message and after setError(). A statistics message
 * enters through KRSEStat, which hands each queue entry to the matching KRSEStatValue; that value
 * runs its own expiry timer and signals its own changes. KRSEState and KRSEStat signal within the
 * call, the queue values on a later turn. In each case the state is complete before the signal
 * goes out, so a callback can read the record straight away.
 */
#include "KR/scan/KRSEState.h"

#include "base/KRLog.h"
#include "base/KRWhileAlive.h"
#include "KR/vk/NSError+KRComponent.h"

namespace {

// The result is in UTC whatever the local zone is: 0 gives 1970-01-01 00:00:00 UTC.
QDateTime seDateFromSeconds(quint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds), Qt::UTC);
}

QString seYesNo(bool value)
{
    return value ? QStringLiteral("Yes") : QStringLiteral("No");
}

// In seconds, counted anew from each update: a queue reported every 1.5 s keeps its counters, one
// reported every 3 s drops to zero for about a second in between.
constexpr double kQueueExpiry = 2.0;

} // namespace

// ---- KRSEVirusBase

KRSEVirusBase::KRSEVirusBase(const vk::SEVirusBase &base) : m_Base(base)
{
    KR_LOG_DEBUG(QStringLiteral("%1: allocated").arg(KRLogUUID("KRSEVirusBase", this)));
}

KRSEVirusBase::~KRSEVirusBase()
{
    KR_LOG_DEBUG(QStringLiteral("%1: deallocated").arg(KRLogUUID("KRSEVirusBase", this)));
}

std::optional<QString> KRSEVirusBase::path() const
{
    // Presence is tested, not content: a path that was sent empty comes back as an empty string,
    // not as none.
    if (!m_Base.has_path())
        return std::nullopt;
    return QString::fromStdString(m_Base.path());
}

QDateTime KRSEVirusBase::timestamp() const
{
    return seDateFromSeconds(m_Base.timestamp());
}

std::optional<QByteArray> KRSEVirusBase::md5() const
{
    if (!m_Base.has_md5())
        return std::nullopt;
    // These are raw bytes, not hex text; properties() does the conversion for the log.
    return QByteArray::fromStdString(m_Base.md5());
}

KRErrorOpt KRSEVirusBase::error() const
{
    return KR::errorFromVKErrorCodeField(m_Base, vk::SEVirusBase::kLoadResultFieldNumber);
}

QVariantMap KRSEVirusBase::properties() const
{
    QVariantMap properties;
    // Values that were not sent are left out of the map, so a missing key in the log means none.
    if (auto path = this->path())
        properties.insert(QStringLiteral("Path"), *path);
    properties.insert(QStringLiteral("RecordCount"), recordCount());
    properties.insert(QStringLiteral("Version"), version());
    properties.insert(QStringLiteral("Timestamp"), timestamp());
    if (auto md5 = this->md5())
        properties.insert(QStringLiteral("MD5"), QString::fromLatin1(md5->toHex()));
    if (auto error = this->error())
        properties.insert(QStringLiteral("Error"), error->description());
    return properties;
}

QString KRSEVirusBase::description() const
{
    return KRLogDescription(properties());
}

// ---- KRSEState

KRSEState::KRSEState()
{
    KR_LOG_DEBUG(QStringLiteral("%1: allocated").arg(KRLogUUID("KRSEState", this)));
}

KRSEState::~KRSEState()
{
    KR_LOG_DEBUG(QStringLiteral("%1: deallocated").arg(KRLogUUID("KRSEState", this)));
}

std::optional<QString> KRSEState::engineVersion() const
{
    // There is no information before the first update() and after setError(); the other optional
    // accessors test for it in the same way.
    if (!m_Info || !m_Info->has_core_engine_version())
        return std::nullopt;
    return QString::fromStdString(m_Info->core_engine_version());
}

std::optional<QByteArray> KRSEState::fingerprint() const
{
    if (!m_Info || !m_Info->has_core_fingerprint())
        return std::nullopt;
    return QByteArray::fromStdString(m_Info->core_fingerprint());
}

std::optional<QDateTime> KRSEState::virusBasesStamp() const
{
    if (!m_Info || !m_Info->has_base_stamp())
        return std::nullopt;
    return seDateFromSeconds(m_Info->base_stamp());
}

void KRSEState::update(const vk::SEAppInfo &info)
{
    m_Info = info;
    // Dropped first, so that a message without bases leaves none instead of the previous list.
    m_VirusBases.reset();
    if (info.virus_base_size() > 0) {
        QList<KRSEVirusBasePtr> bases;
        // Each record copies its base, so whoever holds one can go on reading it after a later
        // update() has replaced the list.
        for (const vk::SEVirusBase &base : info.virus_base())
            bases << std::make_shared<const KRSEVirusBase>(base);
        m_VirusBases = std::move(bases);
    }
    m_Ready = true;
    // Fired last: callbacks run inside this call and must find the new information, the new list
    // and the ready flag together.
    m_Signal.fire();
}

void KRSEState::setError(const KRError &error)
{
    // Everything is cleared and the error stored before the signal, so the last callback sees a
    // record that is not ready and says why.
    m_Info.reset();
    m_VirusBases.reset();
    m_Ready = false;
    m_Error = error;
    m_Signal.setOneshot(true);
    m_Signal.fire();
}

QVariantMap KRSEState::properties() const
{
    QVariantMap properties;
    properties.insert(QStringLiteral("Ready"), seYesNo(m_Ready));
    if (auto version = engineVersion())
        properties.insert(QStringLiteral("EngineVersion"), *version);
    if (auto stamp = virusBasesStamp())
        properties.insert(QStringLiteral("VirusBasesStamp"), *stamp);
    if (m_VirusBases) {
        QVariantList bases;
        for (const KRSEVirusBasePtr &base : *m_VirusBases)
            bases << base->properties();
        properties.insert(QStringLiteral("VirusBases"), bases);
    }
    if (auto fingerprint = this->fingerprint())
        properties.insert(QStringLiteral("Fingerprint"), QString::fromLatin1(fingerprint->toHex()));
    if (m_Error)
        properties.insert(QStringLiteral("Error"), m_Error->description());
    return properties;
}

QString KRSEState::description() const
{
    return KRLogDescription(properties());
}

// ---- KRSEStatValue

std::shared_ptr<KRSEStatValue> KRSEStatValue::create()
{
    // Callers cannot name the private tag, so this is their way to make a value. It is then owned
    // by a shared_ptr from the start, as enable_shared_from_this requires.
    return std::make_shared<KRSEStatValue>(Private());
}

KRSEStatValue::KRSEStatValue(Private)
{
    KR_LOG_DEBUG(QStringLiteral("%1: allocated").arg(KRLogUUID("KRSEStatValue", this)));
}

KRSEStatValue::~KRSEStatValue()
{
    stopTimer();
    KR_LOG_DEBUG(QStringLiteral("%1: deallocated").arg(KRLogUUID("KRSEStatValue", this)));
}

void KRSEStatValue::update(const vk::SEQueueStat &stat)
{
    // Must be worked out before m_QStat is overwritten. The three counters are compared, not their
    // balance: going from 5, 2, 1 to 5, 3, 2 leaves current() at 6 and still signals. A first
    // message with all zeros does not, since no message reads as zeros too.
    const bool changed = stat.base() != base() || stat.in() != in() || stat.out() != out();
    m_QStat = stat;
    // Restarted even when nothing changed, because an unchanged report still shows that the queue
    // is being reported.
    startTimer();
    if (changed)
        m_Signal.fireAsync();
}

void KRSEStatValue::startTimer()
{
    stopTimer();
    // Zero counters need no expiry: falling back to zero would change nothing.
    if (isZero())
        return;
    m_Timer = KRScheduler::current().startTimer(kQueueExpiry, false, KR::whileAlive(this, [](const auto &self) {
        // The one-shot timer has just fired, so its id is forgotten first and the stopTimer() in
        // reset() finds nothing to cancel.
        self->m_Timer = 0;
        self->reset();
    }));
}

void KRSEStatValue::stopTimer()
{
    // An id of 0 means that no timer is running, which makes repeated calls harmless.
    if (m_Timer != 0) {
        KRScheduler::current().cancelTimer(m_Timer);
        m_Timer = 0;
    }
}

void KRSEStatValue::reset()
{
    stopTimer();
    // Already zero to every reader, so there is no change to signal.
    if (isZero())
        return;
    m_QStat.reset();
    m_Signal.fireAsync();
}

void KRSEStatValue::setError(const KRError &error)
{
    // Stops the timer as well as clearing the counters, so no expiry can follow the last signal.
    reset();
    m_Error = error;
    m_Signal.setOneshot(true);
    m_Signal.fireAsync();
}

QVariantMap KRSEStatValue::properties() const
{
    QVariantMap properties;
    properties.insert(QStringLiteral("Base"), base());
    properties.insert(QStringLiteral("In"), in());
    properties.insert(QStringLiteral("Out"), out());
    properties.insert(QStringLiteral("Current"), current());
    if (m_Error)
        properties.insert(QStringLiteral("Error"), m_Error->description());
    return properties;
}

QString KRSEStatValue::description() const
{
    return KRLogDescription(properties());
}

// ---- KRSEStat

KRSEStat::KRSEStat()
    : m_HighQueueSize(KRSEStatValue::create()), m_MediumQueueSize(KRSEStatValue::create()),
      m_LowQueueSize(KRSEStatValue::create())
{
    KR_LOG_DEBUG(QStringLiteral("%1: allocated").arg(KRLogUUID("KRSEStat", this)));
}

KRSEStat::~KRSEStat()
{
    KR_LOG_DEBUG(QStringLiteral("%1: deallocated").arg(KRLogUUID("KRSEStat", this)));
}

void KRSEStat::update(const vk::SEAppStat &stat)
{
    // Remembered before the flag is set, since only the step from not ready to ready is signalled
    // here.
    const bool wasReady = m_Ready;
    m_Ready = true;
    // A queue the message does not mention keeps its counters until its own timer expires. If one
    // is listed twice, the later entry stands.
    for (const vk::SEQueueStat &queue : stat.qstat()) {
        if (!queue.has_queue())
            continue;
        switch (queue.queue()) {
        case vk::SEQueueStat::HIGH:
            m_HighQueueSize->update(queue);
            break;
        case vk::SEQueueStat::MEDIUM:
            m_MediumQueueSize->update(queue);
            break;
        case vk::SEQueueStat::LOW:
            m_LowQueueSize->update(queue);
            break;
        }
    }
    if (!wasReady)
        m_Signal.fire();
}

void KRSEStat::setError(const KRError &error)
{
    m_Ready = false;
    m_Error = error;
    // The queue values are closed before this record signals, so a callback run below already
    // finds them at zero and with the error.
    m_HighQueueSize->setError(error);
    m_MediumQueueSize->setError(error);
    m_LowQueueSize->setError(error);
    m_Signal.setOneshot(true);
    m_Signal.fire();
}

QVariantMap KRSEStat::properties() const
{
    QVariantMap properties;
    properties.insert(QStringLiteral("Ready"), seYesNo(m_Ready));
    properties.insert(QStringLiteral("HighQueueSize"), m_HighQueueSize->properties());
    properties.insert(QStringLiteral("MediumQueueSize"), m_MediumQueueSize->properties());
    properties.insert(QStringLiteral("LowQueueSize"), m_LowQueueSize->properties());
    if (m_Error)
        properties.insert(QStringLiteral("Error"), m_Error->description());
    return properties;
}

QString KRSEStat::description() const
{
    return KRLogDescription(properties());
}
