// Helpers of the dashboard and scan-page tests: an updater and an update
// process the test drives.
#pragma once

#include "KR/configd/KRUpdateProcess.h"
#include "UX/application/UXUpdater.h"

#include <memory>

namespace PopoverTest {

// Lets a test play an update by hand: the process and the updater change state when told to and
// fire at once, while starts and terminations are merely counted.
class FakeUpdateProcess final : public KRUpdateProcess
{
public:
    // Starts as finished, so a new process looks idle until run() is called.
    FakeUpdateProcess() { m_Finished = true; }
    void update(const vk::UpdateInfo &) override {}
    void run(double progress)
    {
        m_Finished = false;
        m_Progress = progress;
        // Fired after both values are set, so that whoever reads the process on being told sees
        // the new state.
        fire();
    }
    void finish()
    {
        m_Finished = true;
        m_Progress = 0;
        fire();
    }
};

class FakeUpdater final : public UXUpdater
{
public:
    explicit FakeUpdater(std::shared_ptr<UXPersistentData> data) : UXUpdater(std::move(data), {}) {}
    std::shared_ptr<KRUpdateProcess> process() const override { return updateProcess; }
    bool canStart() const override { return startable; }
    void start() override { ++starts; }
    void terminate() override { ++terminations; }
    void fail(const KRErrorOpt &error)
    {
        setError(error);
        fire();
    }
    // For a test that has changed a public field such as startable directly, which by itself tells
    // nobody.
    void tell() { fire(); }

    std::shared_ptr<FakeUpdateProcess> updateProcess = std::make_shared<FakeUpdateProcess>();
    bool startable = true;
    int starts = 0;
    int terminations = 0;
};

} // namespace PopoverTest
