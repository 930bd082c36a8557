// VelkaTour: takes the running program through its main screens and saves
// a picture of the screen at each step (for the run command on a virtual
// display): the popover's dashboard, a quick scan's progress and result,
// the threats, a notification, the preferences. Then the program ends.
//
//   auto tour = VelkaTour::start(desktop, QDir("/tmp/velka-tour"), [](const QStringList &files) { ... });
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
    static std::shared_ptr<VelkaTour> start(std::shared_ptr<VelkaDesktop> desktop, QDir folder, Finished finished);

    // A picture of the whole screen (or of the program's windows where the
    // platform cannot take the screen), saved as PNG; false on failure.
    static bool saveScreen(const QString &path);

private:
    void step(int index, double waited);
    void shoot(const QString &name);
    void after(double seconds, int index, double waited = 0);

    std::shared_ptr<VelkaDesktop> m_Desktop;
    QDir m_Folder;
    Finished m_Finished;
    QStringList m_Files;
};
