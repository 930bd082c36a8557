// KRFakePowerSource: power sources set by the test.
//
//   auto source = std::make_shared<KRFakePowerSource>();
//   source->setSources({KRFakePowerSource::battery(true)});
//   source->notifyChanged();         // what a system notification does
//
// Main thread only.
#pragma once

#include "platform/KRPowerSource.h"

class KRFakePowerSource : public KRPowerSource
{
public:
    bool start(std::function<void()> changed) override;
    void stop() override { m_Changed = nullptr; }
    QList<QVariantMap> powerSources() const override { return m_Sources; }

    void setSources(QList<QVariantMap> sources) { m_Sources = std::move(sources); }
    void setFailsToStart(bool fails) { m_FailsToStart = fails; }
    // Calls the change callback now, when started.
    void notifyChanged();
    bool isStarted() const { return static_cast<bool>(m_Changed); }

    // A battery description, on mains power or on its own.
    static QVariantMap battery(bool onMains, const QString &name = QStringLiteral("BAT0"));

private:
    QList<QVariantMap> m_Sources;
    bool m_FailsToStart = false;
    std::function<void()> m_Changed;
};
