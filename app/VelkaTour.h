// VelkaTour: takes the running program through its main screens and saves
// a picture of the screen at each step (for the run command on a virtual
// display): the popover's dashboard, a quick scan's progress and result,
// the threats, a notification, the preferences. Then the program ends.
//
//   auto tour = VelkaTour::start(desktop, QDir("/tmp/velka-tour"), [](const QStringList &files) { ... },
//                                suiteDirectory);
//
// With a simulated suite's folder the notification step has the suite
// find a fresh threat (a command on its control socket), so that its
// picture shows the notification of that threat.
//
// Waits go through the scheduler; a step that cannot be reached is saved
// as it stands. Main thread only.
#pragma once

#include <QDir>
#include <QStringList>
#include <functional>
#include <memory>

class VelkaDesktop;

class VelkaTour : public std::enable_shared_from_this<VelkaTour>
{
public:
    using Finished = std::function<void(const QStringList &files)>;
    static std::shared_ptr<VelkaTour> start(std::shared_ptr<VelkaDesktop> desktop, QDir folder, Finished finished,
                                            QString suiteDirectory = QString());
    ~VelkaTour();

    // A picture of the whole screen (or of the program's windows where the
    // platform cannot take the screen), saved as PNG; false on failure.
    static bool saveScreen(const QString &path);

private:
    void step(int index, double waited);
    void shoot(const QString &name);
    void after(double seconds, int index, double waited = 0);
    // The notification windows shown now; closed too while m_Closing.
    int closeNotifications();
    // Sends a command line to the simulated suite's control socket.
    void command(const QString &line);

    std::shared_ptr<VelkaDesktop> m_Desktop;
    QDir m_Folder;
    Finished m_Finished;
    QStringList m_Files;
    QString m_SuiteDirectory;
    int m_Control = -1; // the last command's connection, left open for the suite's answer
    bool m_Closing = false;
};
