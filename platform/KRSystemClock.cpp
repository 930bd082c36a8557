/*
 * Turns two kernel-side signs into calls of one block: the timer descriptor becoming readable, and
 * a zone file or its folder changing. start() creates the descriptor and hangs a notifier and a
 * file watcher on m_Context; these lead to clockTimerReadable() and zoneFilesChanged(), which
 * decide whether there is anything to report. stop() undoes all of it, and start() calls it first.
 * The notifier and the watcher need a running event loop in the thread that called start().
 */
#include "platform/KRSystemClock.h"

#include "base/KRSmallFile.h"
#include "base/KRWhileAlive.h"
#include "platform/KRLinuxSystemClock.h"
#include "platform/KRNotificationCenter.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QObject>
#include <QSet>
#include <QSocketNotifier>

#include <cerrno>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

const QString KRSystemClockDidChangeNotification = QStringLiteral("NSSystemClockDidChangeNotification");
const QString KRSystemTimeZoneDidChangeNotification = QStringLiteral("NSSystemTimeZoneDidChangeNotification");

KRSystemClock::~KRSystemClock() = default;

bool KRSystemClock::startPosting(const std::shared_ptr<KRNotificationCenter> &center)
{
    return start(KR::whileAlive(center, [](const auto &target, Change change) { target->post(notificationName(change)); }));
}

QString KRSystemClock::notificationName(Change change)
{
    return change == ClockDidChange ? KRSystemClockDidChangeNotification : KRSystemTimeZoneDidChangeNotification;
}

std::shared_ptr<KRSystemClock> KRSystemClock::createSystemClock()
{
    return std::make_shared<KRLinuxSystemClock>();
}

// ---- KRLinuxSystemClock

namespace {

// Far enough never to fire; only a jump of the clock ends the wait.
constexpr time_t kFarAhead = time_t(10) * 365 * 24 * 3600;

} // namespace

KRLinuxSystemClock::KRLinuxSystemClock(QStringList zoneFiles) : m_ZoneFiles(std::move(zoneFiles)) {}

KRLinuxSystemClock::~KRLinuxSystemClock()
{
    stop();
}

QDateTime KRLinuxSystemClock::currentDate() const
{
    return QDateTime::currentDateTimeUtc();
}

bool KRLinuxSystemClock::start(ChangeBlock changed)
{
    // Also ends any earlier run, so after a failed start nothing is reported, not even to the
    // earlier block.
    stop();
    // Cancelling on a set clock works only with a real-time timer. Non-blocking, so that a wake-up
    // with nothing to read cannot stall the loop.
    m_TimerFd = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_TimerFd < 0)
        return false;
    if (!armClockTimer()) {
        ::close(m_TimerFd);
        m_TimerFd = -1;
        return false;
    }
    m_Changed = std::move(changed);
    m_Context = std::make_unique<QObject>();
    auto *notifier = new QSocketNotifier(qintptr(m_TimerFd), QSocketNotifier::Read, m_Context.get());
    QObject::connect(notifier, &QSocketNotifier::activated, m_Context.get(), [this] { clockTimerReadable(); });
    // The state that later file events are compared with.
    m_Zone = zoneFingerprint();
    auto *watcher = new QFileSystemWatcher(m_Context.get());
    QObject::connect(watcher, &QFileSystemWatcher::fileChanged, m_Context.get(), [this] { zoneFilesChanged(); });
    QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, m_Context.get(), [this] { zoneFilesChanged(); });
    watchZoneFiles();
    return true;
}

void KRLinuxSystemClock::stop()
{
    m_Changed = nullptr;
    // Destroys the notifier and the watcher. This comes before the close, so that no notifier is
    // left on a descriptor number that may be reused.
    m_Context.reset();
    if (m_TimerFd >= 0) {
        ::close(m_TimerFd);
        m_TimerFd = -1;
    }
}

bool KRLinuxSystemClock::armClockTimer()
{
    struct itimerspec spec = {};
    // An absolute time: now plus 315,360,000 seconds. The interval stays zero, so the timer does
    // not repeat.
    spec.it_value.tv_sec = ::time(nullptr) + kFarAhead;
    return ::timerfd_settime(m_TimerFd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) == 0;
}

void KRLinuxSystemClock::clockTimerReadable()
{
    quint64 expirations = 0;
    const ssize_t got = ::read(m_TimerFd, &expirations, sizeof expirations);
    if (got < 0 && errno == EAGAIN)
        return;
    // Worked out before the timer is armed again, since that call may overwrite errno.
    const bool jumped = got < 0 && errno == ECANCELED;
    // The old deadline was counted from the old time: a clock set eleven years ahead would already
    // be past it.
    armClockTimer();
    if (jumped && m_Changed) {
        // The block may call stop() or start(), which replace m_Changed; the copy keeps the
        // running function alive.
        const auto changed = m_Changed;
        changed(ClockDidChange);
    }
}

void KRLinuxSystemClock::watchZoneFiles()
{
    auto *watcher = m_Context ? m_Context->findChild<QFileSystemWatcher *>() : nullptr;
    if (!watcher)
        return;
    // A replaced file (a new link, a rename) leaves the watch: watch again,
    // and the folders too, which see the replacement.
    QStringList paths;
    QSet<QString> folders;
    for (const QString &file : m_ZoneFiles) {
        const QFileInfo info(file);
        // exists() follows links, so a dangling link is noticed only by isSymLink().
        if (info.exists() || info.isSymLink())
            paths << file;
        folders.insert(info.absolutePath());
    }
    for (const QString &folder : folders) {
        if (QFileInfo(folder).isDir())
            paths << folder;
    }
    const QStringList watched = watcher->files() + watcher->directories();
    QStringList missing;
    for (const QString &path : paths) {
        if (!watched.contains(path))
            missing << path;
    }
    // Only paths not yet watched are added; Qt warns about an empty list.
    if (!missing.isEmpty())
        watcher->addPaths(missing);
}

void KRLinuxSystemClock::zoneFilesChanged()
{
    // Watching again comes before reading: a change after this point raises a new event, while the
    // other order could miss one in between.
    watchZoneFiles();
    const QByteArray zone = zoneFingerprint();
    // The folder watch also fires for unrelated files beside the zone files; those end here.
    if (zone == m_Zone)
        return;
    // Stored before the block runs, so one change is reported once. tzset() too comes first, so
    // that the C library has taken up the zone by then.
    m_Zone = zone;
    ::tzset();
    if (m_Changed) {
        const auto changed = m_Changed;
        changed(TimeZoneDidChange);
    }
}

// Joins, for each file, its link target, a zero byte, at most its first megabyte and another zero
// byte. The target counts by itself, so a link moved between two files of equal content is still a
// change. An unreadable file adds no content, so its loss or return shows as well.
QByteArray KRLinuxSystemClock::zoneFingerprint() const
{
    QByteArray fingerprint;
    for (const QString &path : m_ZoneFiles) {
        const QFileInfo info(path);
        fingerprint += info.symLinkTarget().toUtf8() + '\0';
        if (const auto bytes = KR::contentsOfSmallFile(path, 1 << 20, nullptr,
                                                       KRSmallFileFollowLinks | KRSmallFileFirstBytes))
            fingerprint += *bytes;
        fingerprint += '\0';
    }
    return fingerprint;
}
