// UXWorkspace: what the interface asks of the desktop: opening a link,
// the icon of a file, and whether a folder is an application package.
//
//   UXWorkspace::sharedWorkspace().openURL(url);          // every control opens links here
//   UXWorkspace::sharedWorkspace().setProgramURLHandler([core](const QUrl &url) { core->handle(url); });
//   const QImage icon = UXWorkspace::sharedWorkspace().iconForFile(path, QSizeF(32, 32));
//
// Links: http and https addresses with a host go to the desktop's browser;
// the program's own "velka" links go to the handler the program sets; any
// other address opens nothing (UX::isOpenableLinkURL). The handler is
// called at once and may rebuild the very view that asked, so controls open
// a link last.
//
// Tests install a workspace of their own (a subclass that records what it
// is asked) with UXWorkspaceScope; the shared one is the desktop's. Main
// thread.
#pragma once

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <functional>

class UXWorkspace
{
public:
    UXWorkspace();
    virtual ~UXWorkspace();
    UXWorkspace(const UXWorkspace &) = delete;
    UXWorkspace &operator=(const UXWorkspace &) = delete;

    // The installed workspace, else the desktop's.
    static UXWorkspace &sharedWorkspace();
    // Installs a workspace (not owned; null puts the desktop's back).
    static void setSharedWorkspace(UXWorkspace *workspace);

    // Opens the link as described above; false when nothing was opened.
    bool openURL(const QUrl &url);
    // The receiver of "velka" links; without one they open nothing.
    void setProgramURLHandler(std::function<void(const QUrl &url)> handler);

    // The icon of the file at a size in points, by its kind as its name
    // and stat tell (the file is never opened); a generic document icon
    // when the desktop's icon theme has none.
    virtual QImage iconForFile(const QString &path, const QSizeF &size);
    // The icon of an installed application by its desktop identifier: the
    // file its entry names (through the bounded reader) or the icon
    // theme's; a null image when there is none.
    virtual QImage iconForApplication(const QString &identifier, const QSizeF &size);
    // Whether the folder is an application package, which file choosers do
    // not enter: a folder named "*.app" or an application folder with an
    // "AppRun" program.
    virtual bool isFilePackageAtPath(const QString &path) const;

protected:
    // Hands an http(s) address to the desktop's browser.
    virtual bool openURLInBrowser(const QUrl &url);

private:
    std::function<void(const QUrl &)> m_ProgramURLHandler;
};

// Installs a workspace for its lifetime (tests).
class UXWorkspaceScope
{
public:
    explicit UXWorkspaceScope(UXWorkspace &workspace) { UXWorkspace::setSharedWorkspace(&workspace); }
    ~UXWorkspaceScope() { UXWorkspace::setSharedWorkspace(nullptr); }
    UXWorkspaceScope(const UXWorkspaceScope &) = delete;
    UXWorkspaceScope &operator=(const UXWorkspaceScope &) = delete;
};
