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
#include <memory>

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
        KRLog::defaultLog().setDestination(std::make_shared<KRMultiLogDestination>());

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
    QStringList warnings;
    for (const UXGallery::Picture &picture : gallery.pictures())
        warnings += UXGallery::describeWarnings(picture.path, picture.warnings);
    if (!warnings.isEmpty()) {
        printLine(stderr, QStringLiteral("velka-gallery: %1 warnings while drawing:").arg(warnings.size()));
        for (const QString &line : std::as_const(warnings))
            printLine(stderr, line);
    }
    QStringList cuts;
    for (const UXGallery::Picture &picture : gallery.pictures())
        cuts += UXGallery::describeCutTexts(picture.path, picture.cutTexts);
    if (!cuts.isEmpty()) {
        printLine(stderr, QStringLiteral("velka-gallery: %1 texts cut without an ellipsis:").arg(cuts.size()));
        for (const QString &line : std::as_const(cuts))
            printLine(stderr, line);
    }
    return 0;
}
