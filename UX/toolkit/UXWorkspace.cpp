#include "UX/toolkit/UXWorkspace.h"

#include "KR/core/KRLog.h"
#include "UX/text/NSString+UX.h"
#include "UX/toolkit/NSImage+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "platform/KRApplicationLookup.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QPainter>

#include <cmath>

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
    QImage image = imageOfIcon(QFileIconProvider().icon(QFileInfo(path)), size);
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
