// UXFRApplicationPath: a program as the firewall and the privacy
// exclusions name it: its executable path, the name and icon it is shown
// with, and the application folder it belongs to; or the pseudo program
// "All Applications".
//
//   auto application = UXFRApplicationPath::create(QStringLiteral("/opt/Viewer.app/Contents/MacOS/Viewer"));
//   application->executablePath();   // "/opt/Viewer.app/Contents/MacOS/Viewer"
//   application->bundlePath();       // "/opt/Viewer.app"
//   application->applicationName();  // its "CFBundleDisplayName", else "Viewer.app"
//
// What a path resolves to:
// - an application folder: a folder whose "Contents/Info.plist" names a
//   program in "Contents/MacOS" (else the program named like the folder
//   there), or a folder with an "AppRun" program. A path inside one
//   ("/Contents/MacOS/...") stands for that folder, and create() reduces an
//   application nested inside another (a login item) to the nearest
//   enclosing one; createWithRawPath() does not. A program inside a
//   folder that has no program of its own (its property list missing,
//   unreadable or naming no file there) is that program itself.
// - a desktop entry ("*.desktop"): the program its TryExec or Exec names.
// - any other folder has no program: it stands for "All Applications".
// - anything else (a program, or a path that does not exist) is the path
//   itself; when a desktop entry launches that program, the program shows
//   with the entry's name and icon.
// Nothing reads the program; the folder's files and desktop entries are
// read through the bounded reader, and missing files are not an error.
//
// Objects never change once made; they may be made on any thread. The
// icon is made on the main thread (applicationImage) and kept per size.
#pragma once

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <vector>

// The executable path of "All Applications"; never written into a list.
extern const QString UXFirewallGlobalApplicationPath; // "UXFirewallGlobalApplication"

class UXFRApplicationPath
{
public:
    // initWithPath: null for an empty path.
    static std::shared_ptr<UXFRApplicationPath> create(const QString &path);
    // initWithRawPath: the same without the reduction of a nested
    // application to the one that holds it.
    static std::shared_ptr<UXFRApplicationPath> createWithRawPath(const QString &path);
    // The program a daemon reported (a question's executable path), as
    // create() (or, raw, createWithRawPath()) resolves it but never as "All
    // Applications": a path that would stand for it (a folder without a
    // program) is named as itself. Null for an empty path.
    static std::shared_ptr<UXFRApplicationPath> createForReportedProgram(const QString &path, bool raw = false);
    // The program the user chose (dropped or browsed) as the file it is:
    // links resolved to the real file, an application folder to its
    // program, a desktop entry to the real file of the program it launches.
    // Null for anything that is no program: a folder without one, a file
    // that is not executable, a FIFO, a socket, a device, a missing path.
    static std::shared_ptr<UXFRApplicationPath> createForChosenProgram(const QString &path);
    // The one "All Applications", made once (thread-safe).
    static const std::shared_ptr<UXFRApplicationPath> &globalApplication();

    // The application shown for an executable path read from the firewall's
    // lists: create()'s, except that a path that resolves to "All
    // Applications" without being its executable path (a folder without a
    // program) shows as itself. Kept per path until purgeCache(); the
    // marker path gives globalApplication(), an empty path null.
    // Thread-safe.
    static std::shared_ptr<UXFRApplicationPath> displayApplicationWithPath(const QString &path);
    // Forgets what displayApplicationWithPath() and the desktop entries
    // kept, so the next resolutions read the disk again.
    static void purgeCache();

    const QString &executablePath() const { return m_ExecutablePath; }
    // "All Applications" (localized at each call) for the global pseudo
    // application (a program reported under its marker path keeps its own).
    QString applicationName() const;
    bool isBundle() const { return m_IsBundle; }
    // The application folder or desktop entry; empty unless isBundle().
    const QString &bundlePath() const { return m_BundlePath; }
    bool isGlobalApplication() const { return m_ExecutablePath == UXFirewallGlobalApplicationPath; }

    // The icon at a size in points: the application folder's own icon, else
    // the desktop entry's, else the desktop's icon for the file;
    // "firewall_any_application_colored_icon" for "All Applications". Made
    // once per size. Main thread.
    QImage applicationImage(const QSizeF &size = QSizeF(32, 32)) const;

    // The same class and equal executable paths.
    bool isEqual(const UXFRApplicationPath &other) const { return m_ExecutablePath == other.m_ExecutablePath; }
    bool operator==(const UXFRApplicationPath &other) const { return isEqual(other); }

    QVariantMap properties() const;
    QString description() const;

    // Where the icon comes from.
    enum class IconSource { Global, Bundle, DesktopEntry, File };
    struct Resolution
    {
        QString executablePath;
        QString name;
        bool isBundle = false;
        QString bundlePath;
        IconSource iconSource = IconSource::File;
        QString iconKey; // bundle: icon file; desktop entry: its identifier; file: the path
    };
    explicit UXFRApplicationPath(Resolution resolution);

private:
    QImage makeImage(const QSizeF &size) const;

    QString m_ExecutablePath;
    QString m_Name;
    bool m_IsBundle = false;
    QString m_BundlePath;
    IconSource m_IconSource = IconSource::File;
    QString m_IconKey;
    mutable std::mutex m_ImagesMutex;
    mutable std::vector<std::pair<QSizeF, QImage>> m_Images;
};

using UXFRApplicationPathPtr = std::shared_ptr<UXFRApplicationPath>;
