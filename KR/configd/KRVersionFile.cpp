/*
 * Reads an INI file that names the newest application version, compares it with the running one
 * and signals after each reading. With a daemon client the watcher moves through a cycle: wait for
 * ready, follow the update process, wait for disconnect, then wait for ready again. One slot
 * member is kept for each kind of subscription and ended before it is replaced, so that no
 * callback is registered twice. Callbacks hold the watcher weakly or through whileAlive.
 */
#include "KR/configd/KRVersionFile.h"

#include "KR/configd/KRConfigD.h"
#include "KR/core/KRINIFile.h"
#include "base/KRLog.h"
#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"

#include <QFileInfo>
#include <mutex>

const QString KRVersionFileDefaultPath = QStringLiteral("/var/lib/velka/version/centreversion.ini");

namespace {

const QString kSection = QStringLiteral("ControlCentre");
const QString kCurrentVersionKey = QStringLiteral("CurrentVersion");
const QString kDmgUrlKey = QStringLiteral("DmgUrl");
const QString kNewsUrlKey = QStringLiteral("NewsUrl");

std::mutex &pathLock()
{
    static std::mutex lock;
    return lock;
}

// Reached only with pathLock() held, since the text can be replaced while another caller copies
// it.
QString &configuredPath()
{
    static QString path = KRVersionFileDefaultPath;
    return path;
}

// A web link, or nothing for anything else.
std::optional<QUrl> webURL(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    // Surrounding white space is tolerated, but strict mode refuses malformed text instead of
    // repairing it. The host test also drops links that have a scheme and nothing to connect to.
    const QUrl url(text->trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace

QString KRVersionFile::defaultPath()
{
    std::lock_guard<std::mutex> guard(pathLock());
    return configuredPath();
}

void KRVersionFile::setDefaultPath(const QString &path)
{
    std::lock_guard<std::mutex> guard(pathLock());
    configuredPath() = path;
}

std::shared_ptr<KRVersionFile> KRVersionFile::create(QString path, std::optional<KRVelkaVersion> applicationVersion,
                                                     std::shared_ptr<KRConfigD> configD)
{
    // The private constructor rules out make_shared. The object must be owned by a shared_ptr
    // before waitForReady() runs, because weak_from_this() gives an empty pointer until then.
    std::shared_ptr<KRVersionFile> file(
        new KRVersionFile(std::move(path), std::move(applicationVersion), std::move(configD)));
    file->_checkForNewVersion();
    file->waitForReady();
    return file;
}

KRVersionFile::KRVersionFile(QString path, std::optional<KRVelkaVersion> applicationVersion,
                             std::shared_ptr<KRConfigD> configD)
    : m_Path(std::move(path)), m_ApplicationVersion(std::move(applicationVersion)), m_ConfigD(std::move(configD))
{
}

KRVersionFile::~KRVersionFile()
{
    end(m_ReadySlot);
    end(m_DisconnectSlot);
    end(m_UpdateProcessSlot);
}

// Accepts an empty slot, so callers need not know whether a subscription is active.
void KRVersionFile::end(std::shared_ptr<KRSignalSlotBase> &slot)
{
    if (slot)
        slot->unsubscribe();
    slot.reset();
}

void KRVersionFile::_checkForNewVersion()
{
    // Everything is cleared first, so a file that has vanished or cannot be read leaves no result
    // of an earlier reading.
    m_LatestVersion.reset();
    m_NewsURL.reset();
    m_DmgURL.reset();
    m_NewVersionAvailable = false;
    // No suite installed has no version file: said once, not as an error.
    const bool exists = QFileInfo::exists(m_Path);
    if (!exists && !m_MissingReported)
        KR_LOG_INFO(QStringLiteral("KRVersionFile: no version file at %1").arg(m_Path));
    // Finding the file clears the mark, so a later disappearance is logged once more.
    m_MissingReported = !exists;
    if (auto file = exists ? KRINIFile::create(m_Path) : nullptr) {
        auto section = file->categoryForName(kSection);
        if (auto text = section->stringForKey(kCurrentVersionKey))
            m_LatestVersion = KRVelkaVersion::create(*text);
        // Both versions must be known and the file's strictly greater: 11.1.2.201912181 is new to
        // 11.1.2.201912171, an equal one is not.
        m_NewVersionAvailable =
            m_LatestVersion && m_ApplicationVersion && m_LatestVersion->isGreaterThan(&*m_ApplicationVersion);
        // The links are taken only along with a newer version; otherwise both stay empty.
        if (m_NewVersionAvailable) {
            m_DmgURL = webURL(section->stringForKey(kDmgUrlKey));
            m_NewsURL = webURL(section->stringForKey(kNewsUrlKey));
        }
    }
    m_Signal.fire(nullptr);
}

// Each wait is used once, so the watcher holds one subscription to the
// update process while connected and none while disconnected.
void KRVersionFile::waitForReady()
{
    // Without a client the watcher keeps its first reading until _checkForNewVersion() is called
    // from outside.
    if (!m_ConfigD)
        return;
    end(m_ReadySlot);
    std::weak_ptr<KRVersionFile> weak = weak_from_this();
    m_ReadySlot = m_ConfigD->waitForReady([weak](auto &slot, std::nullptr_t) {
        // Unsubscribing comes before the lock, so the wait is used up even when the watcher is
        // gone.
        slot.unsubscribe();
        if (auto self = weak.lock())
            self->didBecomeReady();
    });
}

void KRVersionFile::didBecomeReady()
{
    // The callback has already unsubscribed this slot, so dropping the pointer is enough.
    m_ReadySlot.reset();
    end(m_UpdateProcessSlot);
    end(m_DisconnectSlot);
    std::weak_ptr<KRVersionFile> weak = weak_from_this();
    // subscribe() also calls back once on a later turn, so each connection leads to a fresh
    // reading when no update is running by then.
    m_UpdateProcessSlot = m_ConfigD->updateProcess()->subscribe(KR::whileAlive(m_ConfigD->updateProcess(),
        KR::whileAlive(this, [](const auto &self, const auto &process) {
        if (process->isFinished())
            self->_checkForNewVersion();
    })));
    m_DisconnectSlot = m_ConfigD->waitForDisconnect([weak](auto &slot, std::nullptr_t) {
        slot.unsubscribe();
        if (auto self = weak.lock())
            self->didDisconnect();
    });
}

void KRVersionFile::didDisconnect()
{
    m_DisconnectSlot.reset();
    end(m_UpdateProcessSlot);
    // The next wait is set up on a later turn, after the disconnect callback has returned.
    performBlockOnMainThreadAsync(KR::whileAlive(this, &KRVersionFile::waitForReady));
}
