/*
 * Keeps the program's log in line with the configuration of the current core, and passes opened
 * files and termination requests on to the popover. Launch sets the error level first and then
 * asks the deploy tool for cores. An arriving core goes into m_Core, and its configuration
 * subscription takes the place of the previous one in m_ConfigSlot. Both that arrival and later
 * changes for the GUI application end in applyLogSettings(), which reads everything afresh from
 * m_Core.
 */
#include "app/AppDelegate.h"

#include "base/KRLog.h"
#include "base/KRWhileAlive.h"
#include "UX/application/UXCore.h"
#include "UX/application/UXDeployTool.h"
#include "app/UXManagerController.h"
#include "UX/settings/UXConfigPro.h"

#include <QFileInfo>
#include <QUrl>


namespace {

constexpr int kGUIApplication = 100;

void writeLogLine(const QString &line)
{
    KR_LOG_INFO(line);
}

} // namespace

// std::make_shared needs a public constructor; the private tag type, with its explicit
// constructor, keeps outside code from calling it, so a delegate always starts out owned by a
// shared_ptr.
std::shared_ptr<AppDelegate> AppDelegate::create(Services services)
{
    return std::make_shared<AppDelegate>(Private(), std::move(services));
}

AppDelegate::AppDelegate(Private, Services services) : m_Services(std::move(services))
{
    Q_ASSERT_X(m_Services.popover && m_Services.manager && m_Services.deployTool, "AppDelegate",
               "the delegate needs the popover, the managers and the deploy tool");
    // applyLogSettings() calls console without a test, and calling an empty std::function throws,
    // so the fallback is put in place here.
    if (!m_Services.console)
        m_Services.console = &writeLogLine;
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching()
{
    KRLog::defaultLog().setLevel(KRLogLevelError);
    startDeployment();
}

void AppDelegate::startDeployment()
{
    m_Services.deployTool->getCoreForPopover(m_Services.popover, KR::whileAlive(this, [](const auto &self,
                                                                                         const UXCorePro::Ptr &core) {
        self->coreArrived(core);
    }));
}

void AppDelegate::coreArrived(const std::shared_ptr<UXCorePro> &core)
{
    m_Services.manager->setPopoverController(m_Services.popover);
    m_Core = core;
    // One subscription: every core has the same settings model.
    m_ConfigSlot.clear();
    m_ConfigSlot += core->configPro()->waitFoConfigChanged(KR::whileAlive(this, [](const auto &self, int application) {
        self->configChanged(application);
    }));
    // What the configuration already says holds from now on.
    applyLogSettings();
}

void AppDelegate::configChanged(int application)
{
    if (application != kGUIApplication)
        return;
    applyLogSettings();
}

void AppDelegate::applyLogSettings()
{
    // configChanged() is public and can be called before the first core has arrived.
    if (!m_Core)
        return;
    const auto &config = m_Core->configPro();
    KRLog &log = KRLog::defaultLog();
    // Read before setLevel(), since the message below compares the log's own level before and
    // after. A configuration that repeats the current level prints nothing.
    const unsigned before = log.level();
    log.setLevel(config->logLevel());
    std::shared_ptr<KRLogDestination> destination;
    switch (config->logType()) {
    case 0:
        destination = KRLogDestination::aslDestination();
        break;
    case 1:
        // A missing path and one that safeFileDestination() refuses both leave destination null,
        // and the default takes over.
        if (const auto path = config->logPath())
            destination = safeFileDestination(*path);
        if (!destination)
            destination = KRLogDestination::defaultDestination();
        break;
    case 2:
        destination = KRLogDestination::stderrDestination();
        break;
    default:
        destination = KRLogDestination::defaultDestination();
        break;
    }
    log.setDestination(destination);
    // Said where the log now goes, and only when the level changed.
    if (before != log.level())
        m_Services.console(QStringLiteral("LogLevel changed %1 -> %2")
                               .arg(KRLogLevelAsString(before), KRLogLevelAsString(log.level())));
}

std::shared_ptr<KRLogDestination> AppDelegate::safeFileDestination(const QString &text)
{
    // A path or a file URL.
    QString path = text;
    if (text.startsWith(QStringLiteral("file:"))) {
        const QUrl url(text);
        if (!url.isValid() || !url.isLocalFile())
            return nullptr;
        path = url.toLocalFile();
    }
    // A relative path such as "logs/a.log" is refused, as it would depend on the current folder.
    if (path.isEmpty() || !QFileInfo(path).isAbsolute())
        return nullptr;
    return KRLogDestination::fileDestinationWithURL(path);
}

void AppDelegate::openFiles(const QStringList &paths)
{
    QSet<QString> files;
    for (const QString &path : paths)
        files.insert(path);
    m_Services.popover->openFiles(files);
}

UXTerminateReply AppDelegate::applicationShouldTerminate(UXTerminationRequest request) const
{
    return m_Services.popover->applicationShouldTerminate(request);
}
