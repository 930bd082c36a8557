// KRFakeURLIntake: links handed in by the test.
//
//   auto intake = std::make_shared<KRFakeURLIntake>();
//   intake->receive(QStringLiteral("velka://scan"));   // delivered now, when started
//
// Main thread only.
#pragma once

#include "platform/KRURLIntake.h"

class KRFakeURLIntake : public KRURLIntake
{
public:
    bool start(ReceiveBlock received) override
    {
        if (m_FailsToStart)
            return false;
        m_Received = std::move(received);
        return true;
    }
    void stop() override { m_Received = nullptr; }

    void setFailsToStart(bool fails) { m_FailsToStart = fails; }
    bool isStarted() const { return static_cast<bool>(m_Received); }
    void receive(const QString &text)
    {
        if (m_Received) {
            const auto received = m_Received;
            received(text);
        }
    }

private:
    ReceiveBlock m_Received;
    bool m_FailsToStart = false;
};
