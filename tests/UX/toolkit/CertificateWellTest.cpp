// The certificate well: which files it takes, drops, the double-click that
// runs the chooser, the path's changes, and its frame and text geometry.
#include "UX/text/UXLocale.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXCertificateWell.h"
#include "UX/toolkit/UXOpenPanel.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UXFakeWorkspace.h"
#include "tests/support/UXRenderProbe.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Drives a UXCertificateWell as a user would, with drag and mouse events, and checks its path, its
// delegate calls and its geometry. Choosing a file is cut short by a replaced chooser or
// open-panel presenter, so the tests decide when and how it ends. A well made in code starts
// disabled, so tests of drops and clicks enable it first. Files supplies real files, because drops
// are checked against the disk, and the fake workspace supplies the icon.
class RecordingDelegate : public UXCertificateWellDelegate
{
public:
    // One entry for each notification, read from the well during the call; nullopt stands for a
    // path that was cleared.
    QList<std::optional<QString>> paths;
    void certificateWellDidCahngePath(UXCertificateWell &well) override { paths.append(well.path()); }
};

// Files in a temporary folder.
struct Files
{
    // Creates an empty file, closed again on return. It lasts as long as this object, because the
    // temporary folder is removed with it.
    QString make(const QString &name) const
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }
    QTemporaryDir dir;
};

// Drags the URLs over the well and drops them; whether the well took the drop.
bool drop(UXCertificateWell &well, const QList<QUrl> &urls, bool *highlightedWhileOver = nullptr)
{
    // The events keep only a pointer to this data, so it has to outlive both of them.
    QMimeData data;
    data.setUrls(urls);
    const QPoint at(10, 10);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers synchronously, so the well's answer and its highlight can be read on the
    // next lines.
    QCoreApplication::sendEvent(&well, &enter);
    if (highlightedWhileOver)
        *highlightedWhileOver = well.isHighlighted();
    // A widget that refuses the enter gets no drop from Qt either, so the drag ends here with a
    // leave and the drop is never tried.
    if (!enter.isAccepted()) {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(&well, &leave);
        return false;
    }
    QDropEvent dropped(QPointF(at), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&well, &dropped);
    return dropped.isAccepted();
}

// A double click as the window system delivers it: press, release, the
// second press (a double click), release.
void doubleClick(UXView *view, const QPoint &at)
{
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, at);
}

} // namespace

TEST(UXCertificateWell, AcceptsByEitherOfTheLastTwoExtensionsInTheirCase)
{
    UXFakeWorkspace workspace;
    UXWorkspaceScope installed(workspace);
    Files files;
    // Only the two folders are made. The file names in the table exist nowhere on disk, so for
    // them the answer comes from the name alone.
    QDir(files.dir.path()).mkdir(QStringLiteral("certs"));
    QDir(files.dir.path()).mkdir(QStringLiteral("Tool.app"));
    UXCertificateWell well;
    well.setFileExtensions({QStringLiteral("pem"), QStringLiteral("cer")});
    // Either of the last two extensions will do: "a.cer.bak" has cer and bak, while "a.b.c" has
    // only b and c. The case must match. A name without a dot, or with nothing before its only
    // dot, has no extension. A plain folder is enabled whatever its name, but a package is not.
    const struct
    {
        const char *name;
        bool accepted;
    } cases[] = {
        {"a.cer", true},  {"a.cer.bak", true}, {"a.CER", false}, {"a.txt", false},   {"a.bak.cer", true},
        {"a.b.c", false}, {"cer", false},      {".cer", false},  {"certs", true}, // a folder
        {"Tool.app", false}, // a package
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(well.shouldEnableURL(QUrl::fromLocalFile(files.dir.filePath(QString::fromUtf8(c.name)))), c.accepted);
    }
    // The name would qualify, but the URL is not a local file.
    EXPECT_FALSE(well.shouldEnableURL(QUrl(QStringLiteral("https://example.org/a.cer"))));
    // An empty list lifts the filter instead of refusing everything.
    well.setFileExtensions({});
    EXPECT_TRUE(well.shouldEnableURL(QUrl::fromLocalFile(files.dir.filePath(QStringLiteral("a.anything")))));
}

TEST(UXCertificateWell, DropsOfOneQualifyingFileSetThePathOnce)
{
    UXFakeWorkspace workspace;
    UXWorkspaceScope installed(workspace);
    Files files;
    // Qualifies through its last extension but one.
    const QString cer = files.make(QStringLiteral("client.cer.bak"));
    const QString upper = files.make(QStringLiteral("client.CER"));
    QDir(files.dir.path()).mkdir(QStringLiteral("folder.cer"));
    // The link has a good name and points to a file that qualifies, so a refusal can only come
    // from its being a link.
    QFile::link(cer, files.dir.filePath(QStringLiteral("link.cer")));

    UXCertificateWell well(QRectF(0, 0, 200, 100));
    RecordingDelegate delegate;
    well.setDelegate(&delegate);
    well.setFileExtensions({QStringLiteral("cer")});

    EXPECT_FALSE(drop(well, {QUrl::fromLocalFile(cer)})); // made in code: disabled
    well.setEnabled(true);

    bool highlighted = false;
    // The highlight is sampled between the enter and the drop, since the drop clears it again.
    EXPECT_TRUE(drop(well, {QUrl::fromLocalFile(cer)}, &highlighted));
    EXPECT_TRUE(highlighted);
    EXPECT_FALSE(well.isHighlighted());
    EXPECT_TRUE(drop(well, {QUrl::fromLocalFile(cer)})); // the same path again
    // The second drop was accepted, but its path equals the one held, so the delegate heard only
    // once.
    EXPECT_EQ(delegate.paths, (QList<std::optional<QString>>{cer}));

    // Drops are stricter than shouldEnableURL: folders and missing files are refused here. Only
    // the first URL counts, so a qualifying file in second place does not rescue the drop.
    const struct
    {
        const char *what;
        QList<QUrl> urls;
    } refused[] = {
        {"wrong case", {QUrl::fromLocalFile(upper)}},
        {"a folder", {QUrl::fromLocalFile(files.dir.filePath(QStringLiteral("folder.cer")))}},
        {"a link", {QUrl::fromLocalFile(files.dir.filePath(QStringLiteral("link.cer")))}},
        {"missing", {QUrl::fromLocalFile(files.dir.filePath(QStringLiteral("gone.cer")))}},
        {"not a file", {QUrl(QStringLiteral("https://example.org/a.cer"))}},
        {"the first of several is refused", {QUrl::fromLocalFile(upper), QUrl::fromLocalFile(cer)}},
        {"nothing", {}},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.what);
        // Starts as true, so the false expected below must have been written during the drag.
        bool over = true;
        EXPECT_FALSE(drop(well, r.urls, &over));
        EXPECT_FALSE(over);
    }
    EXPECT_EQ(delegate.paths.size(), 1);
    EXPECT_EQ(well.path(), cer);
}

TEST(UXCertificateWell, PathChangesTellTheDelegate)
{
    // This well is still disabled and has no such files behind it: setPath obeys neither the
    // enabled flag nor the disk. Of the five calls only the repeated "/a.pem" is silent.
    UXCertificateWell well;
    RecordingDelegate delegate;
    well.setDelegate(&delegate);
    well.setPath(QStringLiteral("/a.pem"));
    well.setPath(QStringLiteral("/a.pem"));
    well.setPath(QStringLiteral("/b.pem"));
    well.setPath(std::nullopt);
    well.setPath(std::nullopt); // an empty well never holds an equal path
    EXPECT_EQ(delegate.paths, (QList<std::optional<QString>>{QStringLiteral("/a.pem"), QStringLiteral("/b.pem"),
                                                              std::nullopt, std::nullopt}));
}

TEST(UXCertificateWell, ADoubleClickRunsTheChooserOnTheNextTurn)
{
    UXFakeWorkspace workspace;
    UXWorkspaceScope installed(workspace);
    Files files;
    const QString chosen = files.make(QStringLiteral("server.pem"));

    UXBaseWindow window(QRectF(0, 0, 240, 140), UXWindowStyleMaskBorderless);
    auto *well = new UXCertificateWell(QRectF(20, 20, 200, 100));
    window.contentView()->addSubview(well);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    well->setFileExtensions({QStringLiteral("pem")});
    RecordingDelegate delegate;
    well->setDelegate(&delegate);

    QList<UXCertificateWell::ChooserOptions> asked;
    UXCertificateWell::ChooserCompletion pending;
    // Takes the place of the real panel. It keeps the completion instead of calling it, so the
    // test can look at the well while a choice is still open.
    well->setChooser([&](const UXCertificateWell::ChooserOptions &options, UXCertificateWell::ChooserCompletion done) {
        asked.append(options);
        pending = std::move(done);
    });

    // Disabled: a double click does nothing.
    doubleClick(well, QPoint(50, 50));
    // The chooser is run from a later turn of the event loop, so the queue is emptied before
    // concluding that nobody asked.
    KRTest::drainEvents();
    EXPECT_TRUE(asked.isEmpty());

    well->setEnabled(true);
    QTest::mouseClick(well, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50)); // a single click does nothing
    KRTest::drainEvents();
    EXPECT_TRUE(asked.isEmpty());

    doubleClick(well, QPoint(50, 50));
    // The highlight appears with the double click and stays until the completion is called.
    EXPECT_TRUE(well->isHighlighted());
    EXPECT_TRUE(asked.isEmpty()); // not inside the click
    ASSERT_TRUE(KRTest::waitFor([&] { return !asked.isEmpty(); }));
    // This reference is used only before the next double click, because a later append may move
    // the list's items.
    const UXCertificateWell::ChooserOptions &options = asked.first();
    EXPECT_FALSE(options.canChooseDirectories);
    EXPECT_FALSE(options.allowsMultipleSelection);
    // Without a path the chooser starts in the home folder.
    EXPECT_EQ(options.directory, QDir::homePath());
    // The chooser gets the well's own extension filter, so pem passes and txt does not.
    EXPECT_TRUE(options.shouldEnableURL(QUrl::fromLocalFile(chosen)));
    EXPECT_FALSE(options.shouldEnableURL(QUrl::fromLocalFile(files.dir.filePath(QStringLiteral("x.txt")))));

    // The flag decides, even though a usable path comes with it.
    pending(false, chosen); // cancelled: nothing changes
    EXPECT_FALSE(well->isHighlighted());
    EXPECT_TRUE(delegate.paths.isEmpty());

    doubleClick(well, QPoint(50, 50));
    ASSERT_TRUE(KRTest::waitFor([&] { return asked.size() == 2; }));
    pending(true, chosen);
    EXPECT_EQ(delegate.paths, (QList<std::optional<QString>>{chosen}));

    // With a path the chooser starts in its folder with its name.
    doubleClick(well, QPoint(50, 50));
    ASSERT_TRUE(KRTest::waitFor([&] { return asked.size() == 3; }));
    EXPECT_EQ(asked.last().directory, QFileInfo(chosen).absolutePath());
    EXPECT_EQ(asked.last().nameFieldStringValue, QStringLiteral("server.pem"));
    // The result goes through the filter once more, so a chooser that lets a wrong file through
    // cannot change the path.
    pending(true, files.dir.filePath(QStringLiteral("refused.txt"))); // not a certificate: ignored
    EXPECT_EQ(well->path(), chosen);
}

TEST(UXCertificateWell, ItsOpenPanelIsAboveTheFloatingWindowOfTheWell)
{
    UXBaseWindow window(QRectF(0, 0, 240, 140), UXWindowStyleMaskBorderless);
    window.setLevel(UXStatusWindowLevel); // as the preferences window while shown
    auto *well = new UXCertificateWell(QRectF(20, 20, 200, 100));
    window.contentView()->addSubview(well);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    well->setEnabled(true);

    QList<int> levels;
    QList<QWidget *> windows;
    // No chooser is set on this well, so the double click reaches its UXOpenPanel, which this
    // presenter answers at once with a cancel.
    UXOpenPanel::setPresenter([&](UXOpenPanel &panel, UXOpenPanel::Done done) {
        levels << panel.level();
        windows << UXBaseWindow::windowOf(panel.options().window);
        done(UXModalResponseCancel, {});
    });
    doubleClick(well, QPoint(50, 50));
    const bool asked = KRTest::waitFor([&] { return !levels.isEmpty(); });
    // The presenter holds references to local variables, so it is removed before the ASSERT below
    // can leave the function. That is why the result of the wait is kept first.
    UXOpenPanel::setPresenter(nullptr);
    ASSERT_TRUE(asked);
    EXPECT_GT(levels.first(), int(UXStatusWindowLevel));
    EXPECT_EQ(windows.first(), &window) << "its parent: stacked above it and centred on it";
    ASSERT_TRUE(KRTest::waitFor([&] { return !well->isHighlighted(); }));
    EXPECT_FALSE(well->path());
}

TEST(UXCertificateWell, FrameAndTextGeometry)
{
    // The frame is inset by 2 on each side. Its radius is 9 at heights 40 and 100 alike; at height
    // 10 the frame is only 6 high and the radius drops to 3, half of that.
    const struct
    {
        double height;
        double radius;
    } radii[] = {{40, 9}, {10, 3}, {100, 9}};
    for (const auto &r : radii) {
        UXCertificateWell well(QRectF(0, 0, 200, r.height));
        EXPECT_EQ(well.frameRect(), QRectF(2, 2, 196, r.height - 4));
        EXPECT_EQ(well.frameRadius(), r.radius);
    }

    UXFakeWorkspace workspace;
    UXWorkspaceScope installed(workspace);
    UXCertificateWell well(QRectF(0, 0, 200, 100));
    EXPECT_TRUE(well.isEmpty());
    EXPECT_EQ(well.displayedText(), QStringLiteral("Drag the server's public key file here, or double-click or press Space to choose it. A certificate alone is not enough."));
    EXPECT_TRUE(well.iconRect().isEmpty());
    // With no icon the text is centred in the full height of 100.
    EXPECT_NEAR(well.textRect().center().y(), 50, 1e-9);
    EXPECT_EQ(well.textRect().x(), 10);

    // The keychain name is shown only while there is no path.
    well._setKeychainID(QStringLiteral("Velka Client"));
    EXPECT_EQ(well.displayedText(), QStringLiteral("Velka Client"));
    well.setPath(QStringLiteral("/etc/velka/client.pem")); // the path wins
    EXPECT_EQ(well.displayedText(), QStringLiteral("client.pem"));
    const QRectF text = well.textRect();
    EXPECT_EQ(text.topLeft(), QPointF(10, 8)); // at the bottom of the inset area
    // The icon is a square in what the text leaves. With text 16 high the side is 100 - 16 - 18 =
    // 66, x is (200 - 66) / 2 = 67 and y is 16 + 7 = 23, so it ends at 89, 11 below the top.
    const double side = UX::roundHalfAway(100 - text.height() - 18);
    EXPECT_EQ(well.iconRect(), QRectF(UX::roundHalfAway((200 - side) / 2), text.height() + 7, side, side));

    // The icon is the file's, at full opacity while enabled, half when not.
    for (bool enabled : {true, false}) {
        well.setEnabled(enabled);
        const UXTest::Picture picture = UXTest::Picture::render(well, QSizeF(200, 100), 1.0);
        const QColor icon = picture.pixel(well.iconRect().center());
        if (enabled)
            EXPECT_TRUE(UXTest::colorNear(icon, workspace.iconColor, 3));
        else
            EXPECT_GT(icon.red(), 80); // half the icon over the grey fill
        // The icon is asked for by the full path, although only the file name is displayed.
        EXPECT_EQ(workspace.iconRequests.last(), QStringLiteral("/etc/velka/client.pem"));
    }
}

TEST(UXCertificateWell, ThePlaceholderIsTranslated)
{
    const struct
    {
        const char *language;
        QString text; // as the language's table has it
    } cases[] = {
        {"ru", QStringLiteral("Перетащите сюда файл открытого ключа сервера или дважды щёлкните (либо нажмите "
                              "пробел), чтобы выбрать его. Одного сертификата недостаточно.")},
        {"pt-BR", QStringLiteral("Arraste para cá o arquivo de chave pública do servidor ou clique duas vezes (ou "
                                 "pressione Espaço) para escolhê-lo. Só o certificado não basta.")},
        {"en", QStringLiteral("Drag the server's public key file here, or double-click or press Space to choose it. "
                              "A certificate alone is not enough.")},
    };
    for (const auto &c : cases) {
        // The languages are set before each well is made and reset after the loop, because the
        // setting is shared by the whole process.
        UXLocale::setPreferredLanguages({QString::fromLatin1(c.language)});
        UXCertificateWell well;
        EXPECT_EQ(well.displayedText(), c.text) << c.language;
    }
    UXLocale::reset();
}
