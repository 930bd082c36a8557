// velka-gallery: renders the interface's classes in their states to PNG
// files and an index page. Needs no display (Qt's offscreen platform).
//
//   velka-gallery --out DIR [--area NAME] [--language ru] [--list] [--log]
//
// The program's own log (the errors of the states shown on purpose, a
// stand-in key that does not validate, ...) goes nowhere unless --log asks
// for it on the standard error.
//
// Texts drawn cut without an ellipsis, and Qt's warnings while a picture
// was drawn, are listed on the index page and, at the end, on the standard
// error.
#include "UX/toolkit/UXApplication.h"
#include "base/KRLog.h"
#include "tools/gallery/UXGallery.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

namespace {

void printLine(FILE *stream, const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

} // namespace

int main(int argc, char *argv[])
{
    UX::useOffscreenPlatformUnlessSet();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velka-gallery"));
    if (!UX::setUpInterface())
        printLine(stderr, QStringLiteral("velka-gallery: the interface font is missing; text will differ"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders the interface's classes to PNG files."));
    parser.addHelpOption();
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("Folder for the pictures."),
                                       QStringLiteral("DIR"));
    const QCommandLineOption areaOption(QStringLiteral("area"), QStringLiteral("Only this area's entries."),
                                        QStringLiteral("NAME"));
    const QCommandLineOption listOption(QStringLiteral("list"), QStringLiteral("Lists the areas and exits."));
    const QCommandLineOption logOption(QStringLiteral("log"),
                                       QStringLiteral("Writes the program's log to the standard error."));
    const QCommandLineOption languageOption(QStringLiteral("language"),
                                            QStringLiteral("The interface's language (en, ru, pt-BR; default en)."),
                                            QStringLiteral("NAME"), QStringLiteral("en"));
    parser.addOptions({outOption, areaOption, languageOption, listOption, logOption});
    parser.process(app);
    if (!parser.isSet(logOption))
        KRLog::defaultLog().setDestination(nullptr);

    // Before the entries are made: they measure their texts.
    QString languageError;
    if (!UXGallery::useLanguage(parser.value(languageOption), &languageError)) {
        printLine(stderr, QStringLiteral("velka-gallery: %1").arg(languageError));
        return 2;
    }
    UXGallery gallery;
    if (parser.isSet(listOption)) {
        for (const QString &area : gallery.areas())
            printLine(stdout, area);
        return 0;
    }
    if (!parser.isSet(outOption)) {
        printLine(stderr, QStringLiteral("velka-gallery: --out DIR is required"));
        return 2;
    }
    const QString area = parser.value(areaOption);
    if (!area.isEmpty() && !gallery.areas().contains(area)) {
        printLine(stderr, QStringLiteral("velka-gallery: no area named %1").arg(area));
        return 2;
    }
    QString error;
    if (!gallery.render(parser.value(outOption), area, &error)) {
        printLine(stderr, QStringLiteral("velka-gallery: %1").arg(error));
        return 1;
    }
    printLine(stdout, QStringLiteral("%1 pictures in %2").arg(gallery.pictures().size()).arg(parser.value(outOption)));
    // The pictures' lines (describe), after a heading that counts them; nothing without any.
    const auto report = [&gallery](const QString &heading, auto describe) {
        QStringList lines;
        for (const UXGallery::Picture &picture : gallery.pictures())
            lines += describe(picture);
        if (lines.isEmpty())
            return;
        printLine(stderr, QStringLiteral("velka-gallery: %1 %2:").arg(lines.size()).arg(heading));
        for (const QString &line : std::as_const(lines))
            printLine(stderr, line);
    };
    report(QStringLiteral("warnings while drawing"), [](const UXGallery::Picture &picture) {
        return UXGallery::describeWarnings(picture.path, picture.warnings);
    });
    report(QStringLiteral("texts cut without an ellipsis"), [](const UXGallery::Picture &picture) {
        return UXGallery::describeCutTexts(picture.path, picture.cutTexts);
    });
    return 0;
}
