/*
 * Passes disk reports from the test to the callbacks given to start(). Disks set as present are
 * posted one by one for a later turn, while the other reports are made before the call returns.
 */
#include "platform/KRFakeMountSource.h"

#include "base/KRScheduler.h"

KRFakeMountSource::KRFakeMountSource() = default;

KRFakeMountSource::~KRFakeMountSource()
{
    stop();
}

bool KRFakeMountSource::start(Callbacks callbacks)
{
    if (m_FailsToStart)
        return false;
    m_Callbacks = std::move(callbacks);
    m_Started = true;
    // A new token for each start: posts left from an earlier run find theirs expired and report
    // nothing.
    m_Alive = std::make_shared<int>(0);
    for (const KRDiskDescription &disk : m_Present) {
        KRScheduler::current().post(0, [this, disk, alive = std::weak_ptr<int>(m_Alive)] {
            if (alive.lock())
                appear(disk);
        });
    }
    return true;
}

void KRFakeMountSource::stop()
{
    m_Started = false;
    // Destroys the stored functions, which is why a report runs through a copy.
    m_Callbacks = {};
    m_Alive.reset();
}

void KRFakeMountSource::appear(const KRDiskDescription &disk)
{
    if (!m_Started || !m_Callbacks.appeared)
        return;
    const Report report = m_Callbacks.appeared; // the report may stop the source
    report(disk);
}

void KRFakeMountSource::disappear(const KRDiskDescription &disk)
{
    if (!m_Started || !m_Callbacks.disappeared)
        return;
    const Report report = m_Callbacks.disappeared; // the report may stop the source
    report(disk);
}

void KRFakeMountSource::change(const KRDiskDescription &disk)
{
    if (!m_Started || !m_Callbacks.descriptionChanged)
        return;
    const Report report = m_Callbacks.descriptionChanged; // the report may stop the source
    report(disk);
}
