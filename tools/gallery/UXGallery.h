// The gallery: every control, page and window of the interface in its
// states, rendered offscreen to PNG files, left to right and right to left,
// at scale 1 and 2, with an index page. A picture is the review.
//
// Each area adds a file tools/gallery/entries/<Area>.cpp that registers its
// entries (the build picks it up; no shared list to edit):
//
//   #include "tools/gallery/UXGallery.h"
//
//   UX_GALLERY_AREA(buttons)
//   {
//       gallery.add({QStringLiteral("push-button"), QStringLiteral("UXButton"), QSizeF(140, 40),
//                    {QStringLiteral("normal"), QStringLiteral("pressed"), QStringLiteral("disabled")},
//                    [](UXGalleryContext &context) {
//                        auto button = std::make_unique<UXButton>(QRectF(10, 6, 120, 28));
//                        button->setTitle(QStringLiteral("Scan"));
//                        button->setEnabled(context.state != QStringLiteral("disabled"));
//                        return button;
//                    }});
//   }
//
// make() builds a fresh view for every picture, after the layout direction
// is set, under a fake clock (context.clock) that stands still unless the
// entry advances it; the view is laid out at the entry's size and rendered.
// It may also return a window (UXBaseWindow): its content is rendered.
// Pictures are <out>/<area>/<entry>-<state>-<ltr|rtl>@<1|2>x.png.
//
// The texts are the string tables' in the language in force (useLanguage()
// before the gallery is made: entries measure their sizes as they are
// registered). Every text drawn cut without "…" is recorded with its picture
// (UXCutTextRecorder) and listed on the index page. Scratch files go to a
// private temporary folder (scratchFilePath()).
#pragma once

#include "UX/text/UXCutTextRecorder.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"

#include <QColor>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class KRFakeScheduler;

struct UXGalleryContext
{
    QString state;
    UXUserInterfaceLayoutDirection direction;
    double scale;
    KRFakeScheduler &clock;
};

struct UXGalleryEntry
{
    // File-name safe, unique within its area.
    QString name;
    // What the index page shows (the class, usually).
    QString title;
    // In points.
    QSizeF size;
    QStringList states{QStringLiteral("normal")};
    std::function<std::unique_ptr<QWidget>(UXGalleryContext &context)> make;
    // Painted under the view (transparent: the page shows a checkerboard).
    QColor background = Qt::transparent;
};

class UXGallery
{
public:
    using Registrar = void (*)(UXGallery &gallery);

    // Called by UX_GALLERY_AREA at start-up; the registrar runs later, once
    // the application exists.
    static bool registerArea(const char *area, Registrar registrar);

    // Collects every registered area's entries.
    UXGallery();

    void add(UXGalleryEntry entry);

    struct Picture
    {
        QString area;
        QString entry;
        QString state;
        UXUserInterfaceLayoutDirection direction;
        double scale;
        QString path; // relative to the output folder
        QList<UXCutText> cutTexts;
        // Qt's warnings while the picture was made (a painter without a
        // device, ...): each is a fault of the view or the entry.
        QStringList warnings;
    };

    QStringList areas() const;
    // The entries of an area, in the order they were added.
    QList<const UXGalleryEntry *> entries(const QString &area) const;
    // The areas' names, in name order, without making their entries.
    static QStringList registeredAreas();
    int entryCount() const { return int(m_Entries.size()); }
    // Renders every entry (of one area when `area` is set) into the folder
    // and writes index.html; false with a message on the first failure.
    bool render(const QString &outDir, const QString &area, QString *error);
    const QList<Picture> &pictures() const { return m_Pictures; }

    static QString picturePath(const QString &area, const QString &entry, const QString &state,
                               UXUserInterfaceLayoutDirection direction, double scale);
    // One picture of one entry, as render() makes it; the texts drawn cut
    // while it was made go to cutTexts when given, and Qt's warnings to
    // warnings, instead of the console (the offscreen platform's notice
    // that it keeps no stack of windows to raise one in is dropped).
    static QImage renderPicture(const UXGalleryEntry &entry, const QString &state,
                                UXUserInterfaceLayoutDirection direction, double scale,
                                QList<UXCutText> *cutTexts = nullptr, QStringList *warnings = nullptr);
    // One line per text cut in a picture: "<path>: <kind>: "<text>" …".
    static QStringList describeCutTexts(const QString &picture, const QList<UXCutText> &cutTexts);
    // One line per warning while a picture was made: "<path>: <warning>".
    static QStringList describeWarnings(const QString &picture, const QStringList &warnings);

    // The interface's language from now on: a shipped localisation's name
    // ("ru", "pt-BR", "en"), its formats too. False, with a message, for one
    // that is not shipped.
    static bool useLanguage(const QString &language, QString *error);
    // A path for a scratch file of that name in a folder of the process's
    // own, made on first use and removed at exit.
    static QString scratchFilePath(const QString &name);

private:
    struct Registered
    {
        QString area;
        UXGalleryEntry entry;
    };
    bool writeIndex(const QString &outDir, QString *error) const;

    QString m_CurrentArea;
    QList<Registered> m_Entries;
    QList<Picture> m_Pictures;
};

#define UX_GALLERY_AREA(area) \
    static void uxGalleryArea_##area(UXGallery &gallery); \
    [[maybe_unused]] static const bool uxGalleryRegistered_##area = \
        UXGallery::registerArea(#area, &uxGalleryArea_##area); \
    static void uxGalleryArea_##area(UXGallery &gallery)
