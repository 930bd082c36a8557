#include "UX/toolkit/UXWorkspace.h"

#include "base/KRLog.h"
#include "UX/text/NSString+UX.h"
#include "UX/toolkit/NSImage+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "platform/KRApplicationLookup.h"
#include "platform/KRDesktopEntry.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>
#include <QStyle>

#include <cmath>
#include <sys/stat.h>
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

// An icon of the desktop's icon theme by name: Qt's icon loader reads
// the theme's folders, which only root and the user can write. A name
// with a path in it names no theme icon.
QIcon themeIcon(const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return QIcon();
    return QIcon::fromTheme(name);
}

// The style's own icon of a kind (the desktop's theme may have none).
QIcon styleIcon(QStyle::StandardPixmap which)
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) ? QApplication::style()->standardIcon(which)
                                                                      : QIcon();
}

// An icon and the name of where it came from ("theme:<name>" or
// "style:<n>"): the same name is the same picture.
struct KindIcon
{
    QIcon icon;
    QString kind;
};

// The icons of kinds of files and their pictures, made once for the
// process: a list shows few kinds and asks on every row, and the style
// loads its icons from their files each time it is asked. Dropped with the
// application.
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

    // The icon of a kind, made by make() the first time (null kept too).
    template <class Make>
    KindIcon icon(const QString &kind, Make &&make)
    {
        auto found = m_Icons.constFind(kind);
        if (found == m_Icons.constEnd())
            found = m_Icons.insert(kind, make());
        return found->isNull() ? KindIcon() : KindIcon{*found, kind};
    }

    // The icon's picture at a size, at the images' scale.
    QImage image(const KindIcon &icon, const QSizeF &size)
    {
        if (icon.icon.isNull() || size.isEmpty())
            return QImage();
        const Key key{icon.kind, size, UX::imageRenderScale()};
        for (const auto &[madeKey, image] : m_Images) {
            if (madeKey == key)
                return image;
        }
        QImage image = imageOfIcon(icon.icon, size);
        if (m_Images.size() >= kCapacity)
            m_Images.erase(m_Images.begin());
        m_Images.emplace_back(key, image);
        return image;
    }

private:
    struct Key
    {
        QString kind;
        QSizeF size;
        double scale = 1;
        bool operator==(const Key &other) const
        {
            return kind == other.kind && size == other.size && scale == other.scale;
        }
    };
    static constexpr std::size_t kCapacity = 64;

    static void drop()
    {
        delete s_Shared;
        s_Shared = nullptr;
    }

    static inline WorkspaceFileIcons *s_Shared = nullptr;
    QHash<QString, QIcon> m_Icons; // a few hundred kinds at most
    std::vector<std::pair<Key, QImage>> m_Images; // oldest first
};

KindIcon themeKindIcon(const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return {};
    return WorkspaceFileIcons::shared().icon(QStringLiteral("theme:") + name, [&] { return themeIcon(name); });
}

KindIcon styleKindIcon(QStyle::StandardPixmap which)
{
    return WorkspaceFileIcons::shared().icon(QStringLiteral("style:%1").arg(int(which)),
                                             [&] { return styleIcon(which); });
}

// The theme's icon for a kind of file, else the style's for a file or a
// folder, by what stat says and the file's name only: the file itself is
// never opened (it may be anything, and a list draws many of them).
KindIcon fileKindIcon(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info = {};
    if (::stat(name.constData(), &info) != 0)
        return {};
    struct stat entry = {};
    const bool link = ::lstat(name.constData(), &entry) == 0 && S_ISLNK(entry.st_mode);
    if (S_ISDIR(info.st_mode)) {
        const KindIcon folder = themeKindIcon(QStringLiteral("folder"));
        return folder.icon.isNull() ? styleKindIcon(link ? QStyle::SP_DirLinkIcon : QStyle::SP_DirIcon) : folder;
    }
    QMimeDatabase mimes;
    QMimeType type;
    if (!S_ISREG(info.st_mode)) {
        const char *kind = S_ISFIFO(info.st_mode)  ? "inode/fifo"
                           : S_ISSOCK(info.st_mode) ? "inode/socket"
                           : S_ISBLK(info.st_mode)  ? "inode/blockdevice"
                                                    : "inode/chardevice";
        type = mimes.mimeTypeForName(QLatin1String(kind));
    } else {
        type = mimes.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
        if (type.isDefault() && (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)))
            type = mimes.mimeTypeForName(QStringLiteral("application/x-executable"));
    }
    KindIcon icon = themeKindIcon(type.iconName());
    if (icon.icon.isNull())
        icon = themeKindIcon(type.genericIconName());
    if (icon.icon.isNull() && S_ISREG(info.st_mode))
        icon = styleKindIcon(link ? QStyle::SP_FileLinkIcon : QStyle::SP_FileIcon);
    return icon;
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
    QImage image = WorkspaceFileIcons::shared().image(fileKindIcon(path), size);
    if (image.isNull())
        image = UX::copyResized(UX::imageNamed(QStringLiteral("generic_document")), size);
    return image;
}

QImage UXWorkspace::iconForApplication(const QString &identifier, const QSizeF &size)
{
    const std::optional<QString> entry = KRApplicationLookup::systemLookup().bundlePathForIdentifier(identifier);
    if (!entry)
        return QImage();
    // The "Icon" of the entry: a file (read through the bounded reader) or
    // a name of the icon theme.
    const QString name = KRDesktopEntry::read(*entry).value_or(KRDesktopEntry::Group()).value(QStringLiteral("Icon"));
    if (!QDir::isAbsolutePath(name))
        return imageOfIcon(themeIcon(name), size);
    const double scale = UX::imageRenderScale();
    const QSize pixels(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale)));
    const QImage file = UX::imageWithContentsOfFile(name, pixels);
    return file.isNull() ? QImage() : imageOfIcon(QIcon(QPixmap::fromImage(file)), size);
}

bool UXWorkspace::isFilePackageAtPath(const QString &path) const
{
    const QFileInfo info(path);
    if (!info.isDir())
        return false;
    return info.fileName().endsWith(QLatin1String(".app"), Qt::CaseInsensitive) ||
           QFileInfo(QDir(path).filePath(QStringLiteral("AppRun"))).isExecutable();
}
