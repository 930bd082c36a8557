// FifoTrap: FIFOs put where code expects files, and a watchdog that frees
// whoever opens one and waits, so that a test of code that must never wait
// on a FIFO fails instead of hanging.
//
//   FifoTrap trap;
//   ASSERT_TRUE(trap.make(folder + "/Contents/Info.plist"));
//   ... the code under test ...
//   EXPECT_FALSE(trap.sprung()) << "something waited on a FIFO";
//
// Once the time-out has passed, and then every 200 ms, the watchdog opens
// each FIFO for writing without blocking, which succeeds only when a
// reader holds it open (a blocked open for reading then completes), and
// closes it again at once (the reader sees the end). The FIFOs stay where
// they are; the watchdog stops when the trap ends. Header only.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

class FifoTrap
{
public:
    explicit FifoTrap(std::chrono::milliseconds timeout = std::chrono::seconds(15))
        : m_Watchdog([this, timeout] { watch(timeout); })
    {
    }
    ~FifoTrap()
    {
        {
            std::lock_guard lock(m_Mutex);
            m_Stopping = true;
        }
        m_Wake.notify_all();
        m_Watchdog.join();
    }
    FifoTrap(const FifoTrap &) = delete;
    FifoTrap &operator=(const FifoTrap &) = delete;

    // A FIFO at path (its folder made); false when it cannot be made.
    bool make(const QString &path)
    {
        if (!QDir().mkpath(QFileInfo(path).path()) || ::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
            return false;
        std::lock_guard lock(m_Mutex);
        m_Paths << path;
        return true;
    }

    // Whether a reader had to be freed.
    bool sprung() const { return m_Sprung.load(); }

private:
    void watch(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_Mutex);
        if (m_Wake.wait_for(lock, timeout, [this] { return m_Stopping; }))
            return;
        while (!m_Stopping) {
            for (const QString &path : m_Paths) {
                const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    m_Sprung = true;
                    ::close(fd);
                }
            }
            m_Wake.wait_for(lock, std::chrono::milliseconds(200), [this] { return m_Stopping; });
        }
    }

    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    bool m_Stopping = false;
    QStringList m_Paths;
    std::atomic<bool> m_Sprung{false};
    std::thread m_Watchdog; // last: it starts once the rest is made
};
