// The fake suite with a camera and microphone monitor whose configuration
// the test sets, and readers of what the daemon and the agent received.
#pragma once

#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "app/KRSuiteClients.h"
#include "schema/configd_public_ipc.pb.h"
#include "schema/mediamonitor_config.pb.h"
#include "tests/UX/application/CoreTestSupport.h"
#include "tools/fakes/KRFakeConfigD.h"

#include <QStringList>

namespace PrivacyTest {

using Request = vk::Public2ConfigdMessage;

// The app field and the extension go together: monitorSets() picks records by the first and reads
// the settings from the second.
inline vk::AppConfig monitorContainer(const vk::MacMediaMonitorConfig &monitor)
{
    vk::AppConfig config;
    config.set_app(vk::APP_MAC_MEDIA_MONITOR);
    *config.MutableExtension(vk::media_monitor_config) = monitor;
    return config;
}

// Start is set whatever the arguments, so monitorConfig(false, false) describes a started monitor
// with both protections off, not a stopped one.
inline vk::MacMediaMonitorConfig monitorConfig(bool camera, bool microphone, const QStringList &cameraWhitelist = {},
                                               const QStringList &microphoneWhitelist = {})
{
    vk::MacMediaMonitorConfig config;
    config.set_start(true);
    config.set_camera_access_protection(camera);
    config.set_microphone_access_protection(microphone);
    // An empty list never reaches the mutable accessor, so the whitelist stays unset instead of
    // present but empty; the two serialize differently, and setMonitor() compares bytes.
    for (const QString &path : cameraWhitelist)
        config.mutable_camera_access_application_whitelist()->add_path(path.toStdString());
    for (const QString &path : microphoneWhitelist)
        config.mutable_microphone_access_application_whitelist()->add_path(path.toStdString());
    return config;
}

class Fixture : public CoreTest::SuiteFixture
{
protected:
    void SetUp() override
    {
        CoreTest::SuiteFixture::SetUp();
        connectClients();
    }

    // The daemon's configuration, once the client has it.
    bool setMonitor(const vk::MacMediaMonitorConfig &monitor)
    {
        configd->setConfig(monitorContainer(monitor));
        // The client receives the configuration later, and its pointer may still be null until
        // then. A configuration equal to the cached one already meets this condition, so true does
        // not prove a new delivery.
        return settle([&] {
            const auto &proxy = suite->configD->macMediaMonitor();
            return proxy->appConfig() && proxy->appConfig()->SerializeAsString() == monitor.SerializeAsString();
        });
    }
    // Needs a configuration already received, as after setMonitor() returned true: the pointer is
    // dereferenced unchecked.
    const vk::MacMediaMonitorConfig &cached() const { return *suite->configD->macMediaMonitor()->appConfig(); }

    // Rebuilt from the daemon's records at each call, so it can be polled in settle() and starts
    // from empty after clearRecords().
    QList<vk::Answer> answers() const
    {
        QList<vk::Answer> list;
        for (const auto &record : configd->records(Request::ANSWER_TO_QUESTION_REQUEST))
            list << record.request.answer();
        return list;
    }
    // Lists what was sent, including sets the daemon refuses or leaves unanswered.
    QList<vk::MacMediaMonitorConfig> monitorSets() const
    {
        QList<vk::MacMediaMonitorConfig> list;
        // Sets for other applications are skipped, so positions can differ from records(): after
        // one such set, the monitor's first is monitorSets()[0] but record 1.
        for (const auto &record : configd->records(Request::SET_CONFIG_REQUEST))
            if (record.request.config().app() == vk::APP_MAC_MEDIA_MONITOR)
                list << record.request.config().GetExtension(vk::media_monitor_config);
        return list;
    }
};

} // namespace PrivacyTest
