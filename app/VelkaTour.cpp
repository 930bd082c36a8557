/*
 * Walks the popover through a fixed series of numbered steps, each a scheduler task that acts and
 * then posts the next through after(), so the loop keeps turning and the views can draw in
 * between. A step that waits for something posts itself again with the time waited so far, and
 * goes on anyway at a limit. Pictures are taken a moment after their screen was asked for. The
 * saved paths collect in m_Files, which the last step hands to the finished block.
 */
#include "app/VelkaTour.h"

#include "base/KRLog.h"
#include "base/KRWhileAlive.h"
#include "UX/application/UXCore.h"
#include "UX/application/UXScanner.h"
#include "UX/popover/UXPopover.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/notifications/UXUserNotification.h"
#include "UX/notifications/UXVKUNCWindow.h"
#include "app/VelkaDesktop.h"
#include "platform/KRLocalSocket.h"
#include "base/KRScheduler.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <unistd.h>

namespace {

// The threat the suite finds during the tour.
const QString kTourThreatFile = QStringLiteral("invoice-2024.pdf.exe");
const QString kTourThreatName = QStringLiteral("Trojan.Dropper.Tour");

} // namespace

std::shared_ptr<VelkaTour> VelkaTour::start(std::shared_ptr<VelkaDesktop> desktop, QDir folder, Finished finished,
                                            QString suiteDirectory)
{
    auto tour = std::make_shared<VelkaTour>();
    tour->m_Desktop = std::move(desktop);
    tour->m_Folder = std::move(folder);
    tour->m_Finished = std::move(finished);
    tour->m_SuiteDirectory = std::move(suiteDirectory);
    tour->m_Folder.mkpath(QStringLiteral("."));
    // Posted, not run here, so the caller holds the returned tour before step 0 runs.
    tour->after(0.5, 0);
    return tour;
}

// The delay is added to waited, so a polling step sees its whole wait: step 3 starts with 0.5,
// then gets 1.0, 1.5 and so on as it hands waited back. Leaving waited out starts the count anew
// for the next step.
void VelkaTour::after(double seconds, int index, double waited)
{
    KRScheduler::current().post(seconds, KR::whileAlive(this, [index, waited, seconds](const auto &self) {
        self->step(index, waited + seconds);
    }));
}

VelkaTour::~VelkaTour()
{
    if (m_Control >= 0)
        ::close(m_Control);
}

// Counts the visible notification windows that are not already ending. Those closed by this call
// are counted too, so step 6 sees 0 only on a later call.
int VelkaTour::closeNotifications()
{
    int shown = 0;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *window = dynamic_cast<UXVKUNCWindow *>(widget);
        if (!window || !window->isVisible() || window->isEnding())
            continue;
        ++shown;
        if (m_Closing)
            window->windowViewDidActivate(UXUserNotificationActivationTypeNone); // its close button
    }
    return shown;
}

// Sends one line, ended by a newline, on a new connection, after closing the earlier one. Without
// a suite folder nothing is sent; a failure is only logged and the tour goes on.
void VelkaTour::command(const QString &line)
{
    if (m_SuiteDirectory.isEmpty())
        return;
    if (m_Control >= 0)
        ::close(m_Control);
    // A local connection is made or refused at once; the line fits its buffer.
    // The reply is not waited for.
    const QString path = QDir(m_SuiteDirectory).absoluteFilePath(QStringLiteral("control.sock"));
    m_Control = KR::connectLocalSocket(path);
    const QByteArray bytes = line.toUtf8() + '\n';
    if (m_Control < 0 || KR::sendLocalSocket(m_Control, bytes.constData(), size_t(bytes.size())) != bytes.size())
        KR_LOG_ERROR(QStringLiteral("VelkaTour: %1 could not be sent to %2").arg(line, path));
}

// A picture that fails to save is left out of the list, so the program, which expects six paths,
// exits with 1.
void VelkaTour::shoot(const QString &name)
{
    const QString path = m_Folder.absoluteFilePath(name + QStringLiteral(".png"));
    if (saveScreen(path))
        m_Files << path;
    else
        KR_LOG_ERROR(QStringLiteral("VelkaTour: %1 could not be saved").arg(path));
}

void VelkaTour::step(int index, double waited)
{
    UXPopoverControllerPro &popover = *m_Desktop->popover();
    // Fetched anew at each step. It may still be null after step 0 gave up at 30 seconds, hence
    // the tests below.
    const auto core = popover.corePro();
    switch (index) {
    case 0: // a core and its file checker
        if ((!core || !core->threatRegistry()) && waited < 30) {
            after(0.25, 0, waited);
            return;
        }
        popover.open();
        popover.showDashboard();
        after(1.5, 1);
        return;
    case 1:
        shoot(QStringLiteral("1-dashboard"));
        if (core)
            core->scanner()->startFastScan();
        popover.showScan();
        after(1.0, 2);
        return;
    case 2:
        shoot(QStringLiteral("2-scan-progress"));
        after(0.5, 3);
        return;
    case 3: // the scan's end
        if (core && core->scanner()->isBusy() && waited < 30) {
            after(0.5, 3, waited);
            return;
        }
        after(1.0, 4);
        return;
    case 4:
        shoot(QStringLiteral("3-scan-result"));
        popover.showThreats();
        after(1.5, 5);
        return;
    case 5:
        shoot(QStringLiteral("4-threats"));
        after(0.5, 6);
        return;
    case 6:
        // The notifications shown so far are closed, as a user would, and the
        // popover too, for the view.
        popover.popover()->close();
        m_Closing = true;
        // Old windows must go first, as step 7 takes any visible notification for the new one.
        // After 10 seconds the tour goes on regardless.
        if (closeNotifications() > 0 && waited < 10) {
            after(0.5, 6, waited);
            return;
        }
        // From here windows are only counted; otherwise step 7 would close the one to be pictured.
        m_Closing = false;
        // A threat found now is notified.
        command(QStringLiteral("threat %1/Downloads/%2 %3").arg(QDir::homePath(), kTourThreatFile, kTourThreatName));
        after(0.25, 7);
        return;
    case 7: // its notification shows
        if (closeNotifications() == 0 && waited < 20) {
            after(0.25, 7, waited);
            return;
        }
        after(0.5, 8);
        return;
    case 8:
        shoot(QStringLiteral("5-notification"));
        popover.showPreferences();
        after(1.5, 9);
        return;
    case 9:
        shoot(QStringLiteral("6-preferences"));
        if (m_Finished)
            m_Finished(m_Files);
        return;
    default:
        return;
    }
}

// Also false when there is no primary screen, whose size the drawn substitute takes.
bool VelkaTour::saveScreen(const QString &path)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    QPixmap picture = screen->grabWindow(0);
    if (picture.isNull() || QGuiApplication::platformName() == QStringLiteral("offscreen")) {
        // No screen to take: the visible windows where they stand.
        QImage image(screen->geometry().size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(58, 110, 165));
        QPainter painter(&image);
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible())
                painter.drawPixmap(widget->geometry().topLeft(), widget->grab());
        }
        painter.end();
        picture = QPixmap::fromImage(image);
    }
    return picture.save(path, "PNG");
}
