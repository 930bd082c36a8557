// KRFakeMountSource: a mount source driven by the test.
//
//   auto source = std::make_shared<KRFakeMountSource>();
//   source->setPresent({usbStick});              // reported after start()
//   auto observer = KRMountObserver::create(source);
//   source->appear(networkShare);                // reported now
//
// Reports made before start() or after stop() are dropped, as a system
// source would not see them. Main thread only.
#pragma once

#include "platform/KRMountSource.h"

#include <QList>
#include <memory>

class KRFakeMountSource : public KRMountSource
{
public:
    KRFakeMountSource();
    ~KRFakeMountSource() override;

    bool start(Callbacks callbacks) override;
    void stop() override;

    // Disks already present when the source starts.
    void setPresent(QList<KRDiskDescription> disks) { m_Present = std::move(disks); }
    // Makes start() fail.
    void setFailsToStart(bool fails) { m_FailsToStart = fails; }

    void appear(const KRDiskDescription &disk);
    void disappear(const KRDiskDescription &disk);
    void change(const KRDiskDescription &disk);

    bool isStarted() const { return m_Started; }

private:
    QList<KRDiskDescription> m_Present;
    Callbacks m_Callbacks;
    bool m_Started = false;
    bool m_FailsToStart = false;
    std::shared_ptr<int> m_Alive;
};
