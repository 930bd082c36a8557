// VelkaSignals: the signals that end the program (SIGTERM, SIGINT, SIGHUP)
// as a call on the main loop. The handlers go in when it is made, so a
// signal that comes before the loop runs waits for the loop's first turn;
// the block runs on the turn after, once for each signal, with its number.
// A signal that whoever started the program ignores (nohup, a shell's
// background job) stays ignored. The actions in place before come back
// when it ends.
//
//   VelkaSignals ending([](int) { QCoreApplication::quit(); });
//   app.exec();
//
// One at a time in the process (a second one watches nothing); main thread
// only. The handler only writes a byte to a socket pair.
#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

class VelkaSignals
{
public:
    explicit VelkaSignals(std::function<void(int signal)> received);
    ~VelkaSignals();
    VelkaSignals(const VelkaSignals &) = delete;
    VelkaSignals &operator=(const VelkaSignals &) = delete;

    // False when the handlers could not go in: the signals keep the
    // actions they had.
    bool isWatching() const { return m_Watching; }

private:
    void read();

    std::function<void(int signal)> m_Received;
    std::unique_ptr<QSocketNotifier> m_Notifier;
    std::shared_ptr<int> m_Alive = std::make_shared<int>(0);
    bool m_Watching = false;
};
