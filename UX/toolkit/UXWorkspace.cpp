#include "UX/toolkit/UXWorkspace.h"

#include "KR/core/KRLog.h"
#include "UX/text/NSString+UX.h"
#include "UX/toolkit/NSImage+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "platform/KRApplicationLookup.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QPainter>

#include <cmath>
#include <utility>
#include <vector>

namespace {

UXWorkspace *s_Installed = nullptr;

// The icon at a size in points, rendered at the images' scale.
QImage imageOfIcon(const QIcon &icon, const QSizeF &size)
{
    if (icon.isNull() || size.isEmpty())
        return QImage();
    const double scale = UX::imageRenderScale();
    const QSize pixels(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        icon.paint(&painter, QRect(QPoint(0, 0), pixels));
    }
    image.setDevicePixelRatio(scale);
    return image;
}

// The desktop's icons of files. One provider for the process: a provider
// keeps the icons it made, and a new one loads every size of the style's
// pictures from their files again (over a millisecond an icon). Icons
// rendered at a size are kept by the icon's identity, so the few kinds of
// files a list shows are rendered once. Dropped with the application.
class WorkspaceFileIcons
{
public:
    static WorkspaceFileIcons &shared()
    {
        if (!s_Shared) {
            s_Shared = new WorkspaceFileIcons;
            qAddPostRoutine(&WorkspaceFileIcons::drop);
        }
        return *s_Shared;
    }

    QImage image(const QFileInfo &info, const QSizeF &size)
    {
        const QIcon icon = m_Provider.icon(info);
        if (icon.isNull() || size.isEmpty())
            return QImage();
        const Key key{icon.cacheKey(), size, UX::imageRenderScale()};
        for (const auto &[madeKey, image] : m_Images) {
            if (madeKey == key)
                return image;
        }
        QImage image = imageOfIcon(icon, size);
        if (m_Images.size() >= kCapacity)
            m_Images.erase(m_Images.begin());
        m_Images.emplace_back(key, image);
        return image;
    }

private:
    struct Key
    {
        qint64 icon = 0;
        QSizeF size;
        double scale = 1;
        bool operator==(const Key &other) const
        {
            return icon == other.icon && size == other.size && scale == other.scale;
        }
    };
    static constexpr std::size_t kCapacity = 64;

    static void drop()
    {
        delete s_Shared;
        s_Shared = nullptr;
    }

    static inline WorkspaceFileIcons *s_Shared = nullptr;
    QFileIconProvider m_Provider;
    std::vector<std::pair<Key, QImage>> m_Images; // oldest first
};

// The "Icon" of a desktop entry's main group.
QString desktopEntryIcon(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (inEntry && equals > 0 && line.left(equals).trimmed() == QLatin1String("Icon"))
            return line.mid(equals + 1).trimmed();
    }
    return {};
}

} // namespace

UXWorkspace::UXWorkspace() = default;
UXWorkspace::~UXWorkspace()
{
    if (s_Installed == this)
        s_Installed = nullptr;
}

UXWorkspace &UXWorkspace::sharedWorkspace()
{
    if (s_Installed)
        return *s_Installed;
    static UXWorkspace desktop;
    return desktop;
}

void UXWorkspace::setSharedWorkspace(UXWorkspace *workspace)
{
    s_Installed = workspace;
}

bool UXWorkspace::openURL(const QUrl &url)
{
    if (!UX::isOpenableLinkURL(url)) {
        KR_LOG_INFO(QStringLiteral("UXWorkspace: a link of scheme \"%1\" is not opened").arg(url.scheme()));
        return false;
    }
    if (url.scheme().compare(QLatin1String("velka"), Qt::CaseInsensitive) == 0) {
        if (!m_ProgramURLHandler)
            return false;
        // A copy: the handler may replace itself.
        const auto handler = m_ProgramURLHandler;
        handler(url);
        return true;
    }
    return openURLInBrowser(url);
}

void UXWorkspace::setProgramURLHandler(std::function<void(const QUrl &url)> handler)
{
    m_ProgramURLHandler = std::move(handler);
}

bool UXWorkspace::openURLInBrowser(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

QImage UXWorkspace::iconForFile(const QString &path, const QSizeF &size)
{
    QImage image = WorkspaceFileIcons::shared().image(QFileInfo(path), size);
    if (image.isNull())
        image = UX::copyResized(UX::imageNamed(QStringLiteral("generic_document")), size);
    return image;
}

QImage UXWorkspace::iconForApplication(const QString &identifier, const QSizeF &size)
{
    const std::optional<QString> entry = KRApplicationLookup::systemLookup().bundlePathForIdentifier(identifier);
    if (!entry)
        return QImage();
    const QString name = desktopEntryIcon(*entry);
    if (name.isEmpty())
        return QImage();
    return imageOfIcon(QDir::isAbsolutePath(name) ? QIcon(name) : QIcon::fromTheme(name), size);
}

bool UXWorkspace::isFilePackageAtPath(const QString &path) const
{
    const QFileInfo info(path);
    if (!info.isDir())
        return false;
    return info.fileName().endsWith(QLatin1String(".app"), Qt::CaseInsensitive) ||
           QFileInfo(QDir(path).filePath(QStringLiteral("AppRun"))).isExecutable();
}
