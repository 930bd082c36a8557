/*
 * Finds the HTTP proxy the user has configured and describes it as a map under the HTTP keys
 * below; an empty map means none was found. copyProxies() asks the desktop's settings first and
 * the environment variables second, and the proxiesFrom functions turn each source's text into the
 * same kind of map. Since a desktop tool may take until its time-out, readProxies() does this on a
 * pool thread and posts the map to the main thread. One process-wide flag, set as the application
 * ends, stops a running tool and drops results not yet posted.
 */
#include "platform/KRSystemProxy.h"

#include "base/KRScheduler.h"
#include "base/KRSmallFile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <atomic>

const QString KRSystemProxyHTTPEnable = QStringLiteral("HTTPEnable");
const QString KRSystemProxyHTTPProxy = QStringLiteral("HTTPProxy");
const QString KRSystemProxyHTTPPort = QStringLiteral("HTTPPort");
const QString KRSystemProxyHTTPUser = QStringLiteral("HTTPUser");

namespace {

std::atomic<KRSystemProxy *> g_installedSystemProxy{nullptr};

// Set at the program's end: a desktop tool still running is stopped.
std::atomic<bool> g_systemProxyReadsCancelled{false};

// Runs as a Qt post routine when the application object goes. The loop in runTool() sees the flag
// at its next check, some 50 ms later at most. Nothing clears it again.
void cancelSystemProxyReads()
{
    g_systemProxyReadsCancelled = true;
}

// Runs read on a worker thread and hands its result to the completion on
// the main thread's loop (nothing once the program ends).
void readOnWorker(std::function<QVariantMap()> read, std::function<void(const QVariantMap &)> completion)
{
    Q_ASSERT_X(KRScheduler::isMainThread(), "KRDesktopSystemProxy::readProxies", "not on the main thread");
    // A static initialiser, so the routine is registered once, however many reads are made.
    static const bool cancelsAtTheEnd = [] {
        qAddPostRoutine(cancelSystemProxyReads);
        return true;
    }();
    Q_UNUSED(cancelsAtTheEnd);
    QThreadPool::globalInstance()->start([read = std::move(read), completion = std::move(completion)] {
        QVariantMap proxies = read();
        // A read cut short looks just like "no proxy", so its result is dropped, not reported.
        if (g_systemProxyReadsCancelled)
            return;
        KRScheduler::postToMainThread([proxies = std::move(proxies), completion] {
            if (completion)
                completion(proxies);
        });
    });
}

// A GVariant text string: 'text' or "text" with backslash escapes.
QString gvariantString(QByteArray text)
{
    // The tool ends its output with a newline, which must go before the quotes can be compared:
    // 'manual' and a newline give manual. Text without a matching pair of quotes is returned
    // trimmed but otherwise unchanged.
    text = text.trimmed();
    if (text.size() < 2 || (text.front() != '\'' && text.front() != '"') || text.back() != text.front())
        return QString::fromUtf8(text);
    QByteArray out;
    for (qsizetype i = 1; i + 1 < text.size(); ++i) {
        // Skips the backslash and takes the next character as it is, so 'a\'b' gives a'b. The
        // bound keeps the closing quote from being taken as an escaped character.
        if (text.at(i) == '\\' && i + 2 < text.size())
            ++i;
        out.append(text.at(i));
    }
    return QString::fromUtf8(out);
}

QByteArray runGSettings(const QProcessEnvironment &environment, const QStringList &arguments, int timeoutMs)
{
    // Only the PATH's absolute folders: an empty or relative entry would be
    // whatever folder the program was started in.
    QStringList folders;
    // The PATH is that of the environment passed in. For example, "/usr/bin::bin:/bin" leaves
    // /usr/bin and /bin.
    for (const QString &folder : environment.value(QStringLiteral("PATH")).split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(folder))
            folders << folder;
    }
    // Must return here: given an empty list, findExecutable() would search the process's own PATH,
    // unfiltered.
    if (folders.isEmpty())
        return {};
    const QString program = QStandardPaths::findExecutable(QStringLiteral("gsettings"), folders);
    if (program.isEmpty())
        return {};
    // A failed, stopped or overlong run gives empty bytes, which callers cannot tell from a tool
    // that printed nothing.
    return KRDesktopSystemProxy::runTool(program, arguments, environment, timeoutMs).output.value_or(QByteArray());
}

bool hasDesktop(const QProcessEnvironment &environment, const QStringList &names)
{
    // The variable may list several names: "ubuntu:GNOME" matches GNOME. Whole names are compared,
    // in any letter case.
    const QStringList desktops = environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")).split(QLatin1Char(':'));
    for (const QString &desktop : desktops) {
        if (names.contains(desktop, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

KRSystemProxy::~KRSystemProxy() = default;

KRSystemProxy &KRSystemProxy::current()
{
    if (KRSystemProxy *installed = g_installedSystemProxy.load())
        return *installed;
    static auto *system = new KRDesktopSystemProxy(); // lives as long as the process
    return *system;
}

KRSystemProxy *KRSystemProxy::install(KRSystemProxy *proxy)
{
    // Hands back the player's predecessor, so a caller can restore it later; neither object is
    // deleted here.
    return g_installedSystemProxy.exchange(proxy);
}

KRDesktopSystemProxy::KRDesktopSystemProxy(QProcessEnvironment environment, int toolTimeoutMs)
    : m_Environment(std::move(environment)), m_ToolTimeoutMs(toolTimeoutMs)
{
}

void KRDesktopSystemProxy::readProxies(std::function<void(const QVariantMap &)> completion)
{
    // A copy reads: the read owes nothing to this object's life.
    readOnWorker([copy = KRDesktopSystemProxy(m_Environment, m_ToolTimeoutMs)]() mutable { return copy.copyProxies(); },
                 std::move(completion));
}

QVariantMap KRDesktopSystemProxy::copyProxies()
{
    const QVariantMap desktop = desktopProxies();
    // A desktop without a usable proxy does not end the search; the environment is still asked.
    if (desktop.value(KRSystemProxyHTTPEnable).toBool())
        return desktop;
    // The lower-case name wins. A value that proxiesFromURL() refuses counts as unset, so the
    // upper-case one is then tried.
    for (const QString &name : {QStringLiteral("http_proxy"), QStringLiteral("HTTP_PROXY")}) {
        const QVariantMap proxies = proxiesFromURL(m_Environment.value(name));
        if (!proxies.isEmpty())
            return proxies;
    }
    return {};
}

QVariantMap KRDesktopSystemProxy::desktopProxies() const
{
    // Checked first: where KDE is among the names, gsettings is not run, even if the settings file
    // cannot be read.
    if (hasDesktop(m_Environment, {QStringLiteral("KDE")})) {
        QString folder = m_Environment.value(QStringLiteral("XDG_CONFIG_HOME"));
        if (folder.isEmpty())
            folder = m_Environment.value(QStringLiteral("HOME")) + QStringLiteral("/.config");
        // The desktop's settings file: its first megabyte, never a wait.
        const std::optional<QByteArray> settings = KR::contentsOfSmallFile(
            folder + QStringLiteral("/kioslaverc"), 1 << 20, nullptr, KRSmallFileFollowLinks | KRSmallFileFirstBytes);
        return settings ? proxiesFromKDE(*settings) : QVariantMap();
    }
    if (hasDesktop(m_Environment, {QStringLiteral("GNOME"), QStringLiteral("Unity"), QStringLiteral("Cinnamon"),
                                   QStringLiteral("X-Cinnamon"), QStringLiteral("Budgie"), QStringLiteral("Pantheon")})) {
        // The mode is asked alone so that the second run is made only for "manual". Each run has
        // its own time-out, so a slow tool can hold the worker for two of them.
        const QByteArray mode = runGSettings(m_Environment, {QStringLiteral("get"),
                                                             QStringLiteral("org.gnome.system.proxy"),
                                                             QStringLiteral("mode")},
                                            m_ToolTimeoutMs);
        if (gvariantString(mode) != QLatin1String("manual"))
            return {};
        return proxiesFromGSettings(mode, runGSettings(m_Environment, {QStringLiteral("list-recursively"),
                                                                       QStringLiteral("org.gnome.system.proxy.http")},
                                                         m_ToolTimeoutMs));
    }
    return {};
}

// Blocks the calling thread. The output is set only when the program ended normally with code 0,
// in time and within kMaxToolOutput; a set but empty output is a success. mostHeld is the largest
// size the buffer reached, recorded for failed runs too.
KRDesktopSystemProxy::ToolRun KRDesktopSystemProxy::runTool(const QString &program, const QStringList &arguments,
                                                           const QProcessEnvironment &environment, int timeoutMs)
{
    ToolRun run;
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice()); // never read, so never held
    process.setProcessEnvironment(environment);
    process.start(program, arguments, QIODevice::ReadOnly);
    const QDeadlineTimer deadline(timeoutMs);
    // Starting counts against the same deadline. The wait is kept at 1 ms or more, because
    // QProcess takes a negative number as no limit.
    if (!process.waitForStarted(int(std::max<qint64>(1, deadline.remainingTime()))))
        return run;
    // What it prints is taken as it comes, a pipe's worth at a time, so no
    // more than the cap and one such read is ever held. Until the time-out
    // at most, looking now and then whether the program ends.
    QByteArray output;
    bool finished = false;
    while (!finished && !deadline.hasExpired() && !g_systemProxyReadsCancelled) {
        // Waits in slices of at most 50 ms, so the cancel flag is looked at often; with 20 ms left
        // it waits 20.
        const bool arrived =
            process.waitForReadyRead(int(std::min<qint64>(50, std::max<qint64>(1, deadline.remainingTime()))));
        output += process.readAllStandardOutput();
        run.mostHeld = std::max(run.mostHeld, output.size());
        // Leaves finished false, so too long an output is discarded whole below, not passed on cut
        // off.
        if (output.size() > kMaxToolOutput)
            break;
        // An ended program may still have output in the pipe, so the loop stops only after a wait
        // that brought nothing.
        finished = !arrived && process.state() == QProcess::NotRunning;
    }
    // Reached by the time-out, the cap and the cancel flag alike. After the kill, up to a second
    // is allowed for the process to end.
    if (!finished) {
        process.kill();
        process.waitForFinished(1000);
        return run;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return run;
    run.output = output;
    return run;
}

QVariantMap KRDesktopSystemProxy::proxiesFromURL(const QString &text)
{
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    // Without a scheme, "proxy:8080" would have "proxy" read as the scheme; with the prefix it
    // gives host proxy and port 8080.
    if (!trimmed.contains(QLatin1String("://")))
        trimmed.prepend(QLatin1String("http://"));
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Other schemes, such as socks5, give an empty map, as does a URL without a host.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    QVariantMap proxies;
    proxies.insert(KRSystemProxyHTTPEnable, true);
    proxies.insert(KRSystemProxyHTTPProxy, url.host());
    // port() is -1 when the URL names none; the key is then left out and no default is filled in.
    if (url.port() > 0)
        proxies.insert(KRSystemProxyHTTPPort, url.port());
    // Only the user name is carried over; a password in the URL is not put in the map.
    if (!url.userName().isEmpty())
        proxies.insert(KRSystemProxyHTTPUser, url.userName());
    return proxies;
}

QVariantMap KRDesktopSystemProxy::proxiesFromKDE(const QByteArray &kioslaverc)
{
    bool inGroup = false;
    QString type;
    QString address;
    const QList<QByteArray> lines = kioslaverc.split('\n');
    for (const QByteArray &raw : lines) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            // Each header line switches the state, so keys of the same name in other groups are
            // ignored. Within the group a later duplicate wins.
            inGroup = line == "[Proxy Settings]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!inGroup || equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QString value = QString::fromUtf8(line.mid(equals + 1).trimmed());
        if (key == "ProxyType")
            type = value;
        else if (key == "httpProxy")
            address = value;
    }
    // Checked after the whole file is read, since the type may stand after the address. A missing
    // type gives an empty map too.
    if (type != QLatin1String("1"))
        return {};
    // Older files separate the port with a space: "http://proxy 8080".
    const qsizetype space = address.lastIndexOf(QLatin1Char(' '));
    // Only a number after the last space is joined on with a colon; other text is left for
    // proxiesFromURL() to judge.
    if (space > 0) {
        bool numeric = false;
        address.mid(space + 1).toUInt(&numeric);
        if (numeric)
            address[space] = QLatin1Char(':');
    }
    return proxiesFromURL(address);
}

QVariantMap KRDesktopSystemProxy::proxiesFromGSettings(const QByteArray &mode, const QByteArray &httpSettings)
{
    // Tested here as well, so the rule holds for whoever calls this directly with another mode.
    if (gvariantString(mode) != QLatin1String("manual"))
        return {};
    QString host;
    uint port = 0;
    bool authenticated = false;
    QString user;
    const QList<QByteArray> lines = httpSettings.split('\n');
    for (const QByteArray &line : lines) {
        // "<schema> <key> <value>"
        const QByteArray trimmed = line.trimmed();
        // Only the first two spaces divide the line, so a value may hold spaces itself. In
        // "org.gnome.system.proxy.http port 8080" they are at 27 and 32, and the key is the 4
        // characters from 28.
        const qsizetype first = trimmed.indexOf(' ');
        const qsizetype second = first < 0 ? -1 : trimmed.indexOf(' ', first + 1);
        if (second < 0)
            continue;
        const QByteArray key = trimmed.mid(first + 1, second - first - 1);
        const QByteArray value = trimmed.mid(second + 1);
        if (key == "host") {
            host = gvariantString(value);
        } else if (key == "port") {
            QByteArray number = value.trimmed();
            // The type prefix is 7 characters long: "uint32 8080" becomes 8080. Text that is no
            // number gives 0, which is left out below.
            if (number.startsWith("uint32 "))
                number = number.mid(7);
            port = number.toUInt();
        } else if (key == "use-authentication") {
            authenticated = value.trimmed() == "true";
        } else if (key == "authentication-user") {
            user = gvariantString(value);
        }
    }
    // Manual mode with no HTTP host counts as no proxy, and copyProxies() goes on to the
    // environment.
    if (host.isEmpty())
        return {};
    QVariantMap proxies;
    proxies.insert(KRSystemProxyHTTPEnable, true);
    proxies.insert(KRSystemProxyHTTPProxy, host);
    if (port > 0 && port <= 65535)
        proxies.insert(KRSystemProxyHTTPPort, port);
    // The user name is kept only while authentication is switched on, since the settings can hold
    // a name with it off.
    if (authenticated && !user.isEmpty())
        proxies.insert(KRSystemProxyHTTPUser, user);
    return proxies;
}
