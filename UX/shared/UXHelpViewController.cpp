#include "UX/shared/UXHelpViewController.h"

#include "base/KRLog.h"
#include "UX/text/UXBundle.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/UXView.h"
#include "UX/toolkit/UXWindow.h"
#include "UX/toolkit/UXWorkspace.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextDocument>

namespace {

const QString kHelpBookFolderKey = QStringLiteral("CFBundleHelpBookFolder");

// A resource path (":/...") or a file path, cleaned.
QString cleanPath(const QString &path)
{
    return QDir::cleanPath(path);
}

class UXHelpPageView final : public UXView
{
public:
    explicit UXHelpPageView(const QRectF &frame) : UXView(frame)
    {
        m_Browser = new UXHelpBrowser(this);
        layout();
    }
    UXHelpBrowser *browser() const { return m_Browser; }

protected:
    void layout() override { m_Browser->setGeometry(widgetRectForRect(bounds())); }

private:
    UXHelpBrowser *m_Browser;
};

} // namespace

namespace UX {

QString helpBookIndexPath(const UXBundle &bundle)
{
    const QString folder = bundle.infoDictionary().value(kHelpBookFolderKey).toString();
    if (folder.isEmpty() || folder.contains(QLatin1Char('/')) || folder == u".." )
        return QString();
    const QString bookPath = bundle.resourcePath() + QLatin1Char('/') + folder;
    if (!QFileInfo(bookPath).isDir())
        return QString();
    const UXBundle book(bookPath, {}, bundle.developmentLocalization());
    QStringList candidates = book.preferredLocalizations();
    candidates.append(book.developmentLocalization());
    for (const QString &localization : candidates) {
        const QString index = bookPath + QLatin1Char('/') + localization + QStringLiteral(".lproj/index.html");
        if (QFileInfo(index).isFile())
            return index;
    }
    return QString();
}

QUrl helpBookURLForPath(const QString &path)
{
    if (path.startsWith(QLatin1Char(':')))
        return QUrl(QStringLiteral("qrc") + path);
    return QUrl::fromLocalFile(path);
}

} // namespace UX

UXHelpBrowser::UXHelpBrowser(QWidget *parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl &link) { followLink(link); });
}

void UXHelpBrowser::setBookPath(const QString &path)
{
    m_BookPath = cleanPath(path);
}

QString UXHelpBrowser::pathInBook(const QUrl &url) const
{
    if (m_BookPath.isEmpty())
        return QString();
    QString path;
    if (url.scheme() == u"qrc")
        path = QLatin1Char(':') + url.path();
    else if (url.isLocalFile())
        path = url.toLocalFile();
    else
        return QString();
    path = cleanPath(path);
    if (!path.startsWith(m_BookPath + QLatin1Char('/')))
        return QString();
    return path;
}

QVariant UXHelpBrowser::loadResource(int type, const QUrl &name)
{
    const QUrl resolved = source().isValid() ? source().resolved(name) : name;
    if (pathInBook(resolved).isEmpty()) {
        KR_LOG_INFO(QStringLiteral("Help: not loaded: %1").arg(resolved.toString()));
        return QVariant();
    }
    return QTextBrowser::loadResource(type, resolved);
}

void UXHelpBrowser::followLink(const QUrl &link)
{
    const QUrl resolved = source().isValid() ? source().resolved(link) : link;
    const QString scheme = resolved.scheme().toLower();
    if (scheme == u"http" || scheme == u"https") {
        if (!resolved.host().isEmpty())
            UXWorkspace::sharedWorkspace().openURL(resolved);
        return;
    }
    const QString path = pathInBook(resolved);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    QUrl target = UX::helpBookURLForPath(path);
    target.setFragment(resolved.fragment());
    setSource(target);
}

UXHelpViewController::UXHelpViewController(QString indexPath)
    : UXViewController(QStringLiteral("HelpView")),
      m_IndexPath(indexPath.isEmpty() ? UX::helpBookIndexPath(UXBundle::mainBundle()) : std::move(indexPath))
{
}

UXView *UXHelpViewController::loadView()
{
    auto *view = new UXHelpPageView(QRectF(0, 0, 480, 480));
    m_Browser = view->browser();
    if (!m_IndexPath.isEmpty())
        // The book is the folder of the localisations.
        m_Browser->setBookPath(QFileInfo(QFileInfo(m_IndexPath).path()).path());
    return view;
}

void UXHelpViewController::viewWillAppear()
{
    view();
    if (m_IndexPath.isEmpty() || m_Browser->source().isValid())
        return;
    m_Browser->setSource(UX::helpBookURLForPath(m_IndexPath));
}

bool UXHelpViewController::openPage(const QString &page)
{
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_-]+\\.html$"));
    view();
    if (m_IndexPath.isEmpty() || !name.match(page).hasMatch())
        return false;
    const QString path = QFileInfo(m_IndexPath).path() + QLatin1Char('/') + page;
    if (!QFileInfo(path).isFile()) {
        // A help button that names a page the book lacks still shows the book.
        KR_LOG_ERROR(QStringLiteral("Help: no page %1 in %2; showing the index").arg(page, m_IndexPath));
        m_Browser->setSource(UX::helpBookURLForPath(m_IndexPath));
        return true;
    }
    m_Browser->setSource(UX::helpBookURLForPath(path));
    return true;
}

namespace {

// Keeps the help window's page for as long as the window lives.
class UXHelpWindowHolder final : public QObject
{
public:
    explicit UXHelpWindowHolder(QObject *parent) : QObject(parent), controller(std::make_unique<UXHelpViewController>()) {}
    std::unique_ptr<UXHelpViewController> controller;
};

QPointer<UXWindow> &helpWindow()
{
    static QPointer<UXWindow> window;
    return window;
}

} // namespace

bool UXOpenHelpPage(const QString &page)
{
    QPointer<UXWindow> &window = helpWindow();
    if (!window) {
        window = new UXWindow(QRectF(0, 0, 560, 520));
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(UX::localizedString("Velka Help"));
        window->setClosesOnEscape(true);
        auto *holder = new UXHelpWindowHolder(window);
        holder->setObjectName(QStringLiteral("UXHelpWindowHolder"));
        window->setCustomContentView(holder->controller->view());
        window->center();
    }
    auto *holder = window->findChild<UXHelpWindowHolder *>(QStringLiteral("UXHelpWindowHolder"));
    if (!holder || !holder->controller->openPage(page))
        return false;
    window->makeKeyAndOrderFront();
    return true;
}

bool UXOpenHelp()
{
    return UXOpenHelpPage(QStringLiteral("index.html"));
}
