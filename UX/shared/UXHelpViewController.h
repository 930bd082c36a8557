// UXHelpViewController: the help viewer: the program's help book (HTML
// pages compiled in under ":/Resources/Velka.help/<localisation>.lproj/")
// in a text browser. The book is found through the main bundle's
// "CFBundleHelpBookFolder"; its page in the first of the user's preferred
// localisations that has an "index.html" is shown, else the development
// localisation's.
//
// The browser runs no script and reads nothing outside the book: pages,
// images and style sheets of the book load, anything else (other files,
// other resources, the network) does not. Links to http and https pages go
// to the desktop's browser (UXWorkspace); other links outside the book
// open nothing.
//
//   auto help = std::make_shared<UXHelpViewController>();
//   help->viewWillAppear();                      // loads the index
//   help->openPage(QStringLiteral("update.html"));
//
// UXOpenHelpPage(page) shows a page of the book in the program's own help
// window (made on first use); UXOpenHelp() shows the index. The
// preferences' help buttons reach it through UX::openHelpPage.
//
// Main thread.
#pragma once

#include "UX/toolkit/UXViewController.h"

#include <QPointer>
#include <QString>
#include <QTextBrowser>
#include <QUrl>

class UXBundle;

namespace UX {

// The index page of the bundle's help book for the preferred
// localisations, or an empty text when there is none.
QString helpBookIndexPath(const UXBundle &bundle);
// A path inside the book as the browser's address (resource or file).
QUrl helpBookURLForPath(const QString &path);

} // namespace UX

// The browser: loads only what lies inside its book folder.
class UXHelpBrowser final : public QTextBrowser
{
public:
    explicit UXHelpBrowser(QWidget *parent = nullptr);

    // The book's folder; nothing outside it is read.
    QString bookPath() const { return m_BookPath; }
    void setBookPath(const QString &path);
    // The address's file when it lies inside the book, else empty.
    QString pathInBook(const QUrl &url) const;

    QVariant loadResource(int type, const QUrl &name) override;
    // What a click on the link does (see the header overview).
    void followLink(const QUrl &link);

private:
    QString m_BookPath;
};

class UXHelpViewController final : public UXViewController
{
public:
    // The book of the main bundle, or of the given index page.
    explicit UXHelpViewController(QString indexPath = QString());

    // The index page (computed once), or empty.
    const QString &helpBookPath() const { return m_IndexPath; }
    UXHelpBrowser *browser() const { return m_Browser; }

    // Loads the index when nothing is shown yet.
    void viewWillAppear();
    // Shows a page of the book by its file name ("update.html"); false for a
    // name that cannot be a page of the book ("../x.html", "a.html#b"). A
    // page the book lacks is logged and the index is shown instead.
    bool openPage(const QString &page);

protected:
    UXView *loadView() override;

private:
    QString m_IndexPath;
    QPointer<UXHelpBrowser> m_Browser;
};

// Shows the book's page in the help window; false when it is not a page.
bool UXOpenHelpPage(const QString &page);
// The book's index in the help window.
bool UXOpenHelp();
