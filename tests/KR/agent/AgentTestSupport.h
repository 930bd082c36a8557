// Helpers of the agent tests.
#pragma once

#include "KR/core/KRLog.h"

#include <QStringList>
#include <memory>
#include <mutex>

// Collects the shared log's lines at a given level while it lives.
class LogCapture
{
public:
    explicit LogCapture(unsigned level = KRLogLevelDebug);
    ~LogCapture();

    QStringList lines() const;
    bool contains(const QString &text) const;

private:
    struct Sink;
    std::shared_ptr<Sink> m_Sink;
    std::shared_ptr<KRLogDestination> m_Previous;
    unsigned m_PreviousLevel;
};
