/*
 * Registers the interface font's faces, builds fonts of that family and measures wrapped text. The
 * font builders only name the family and do not check that it was loaded, so loadInterfaceFont()
 * should run before text is measured or drawn; otherwise Qt may substitute another family with
 * other metrics. The measuring functions lay the text out line by line without painting it.
 */
#include "UX/toolkit/NSFont+UX.h"

#include "base/KRLog.h"
#include "base/KRSmallFile.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QTextLayout>

#include <cmath>
#include <limits>

namespace UX {

namespace {

const char *const kFontDirectory = "/usr/share/fonts/opentype/inter/";
constexpr qint64 kMaxFontFileSize = 32 * 1024 * 1024;
const char *const kFontFaces[] = {"Inter-Regular.otf", "Inter-Bold.otf", "Inter-Italic.otf", "Inter-BoldItalic.otf",
                                  "Inter-Medium.otf", "Inter-SemiBold.otf"};

// Becomes true only once every face has been found, so a failed load is tried again on the next
// call.
bool &fontLoaded()
{
    static bool loaded = false;
    return loaded;
}

} // namespace

QString interfaceFontFamily()
{
    return QStringLiteral("Inter");
}

bool loadInterfaceFont()
{
    if (fontLoaded())
        return true;
    // Installed where fontconfig looks, the family is known from its cache;
    // adding the files again would have each face opened and parsed at start.
    const bool installed = QFontDatabase::hasFamily(interfaceFontFamily());
    bool all = true;
    for (const char *face : kFontFaces) {
        const QString path = QString::fromLatin1(kFontDirectory) + QString::fromLatin1(face);
        // The file has to exist here even when the family is already known, so an incomplete set
        // of faces is still reported.
        bool added = QFileInfo(path).isFile();
        if (added && !installed) {
            const std::optional<QByteArray> bytes =
                KR::contentsOfSmallFile(path, kMaxFontFileSize, nullptr, KRSmallFileFollowLinks);
            // Qt returns -1 for data it can't use, and 0 is a valid font id.
            added = bytes && QFontDatabase::addApplicationFontFromData(*bytes) >= 0;
        }
        // The loop goes on after a failure, so the log names each missing face.
        if (!added) {
            KR_LOG_ERROR(QStringLiteral("UX: interface font face missing: %1 (install fonts-inter)").arg(path));
            all = false;
        }
    }
    fontLoaded() = all;
    return all;
}

QFont systemFontOfSize(double size)
{
    QFont font(interfaceFontFamily());
    // Qt requires a pixel size above 0: a size of 0.3 rounds to 0 and is raised to 1, while 12.5
    // rounds to 13.
    font.setPixelSize(std::max(1, int(std::lround(size))));
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    font.setKerning(true);
    return font;
}

QFont boldSystemFontOfSize(double size)
{
    QFont font = systemFontOfSize(size);
    font.setWeight(QFont::Bold);
    return font;
}

#define UX_NAMED_FONT(name, make) \
    const QFont &name() \
    { \
        static const QFont font = make; \
        return font; \
    }

UX_NAMED_FONT(velkaPopoverHeaderFont, boldSystemFontOfSize(18))
UX_NAMED_FONT(velkaPopoverDashbordSwitcherButtonTitleFont, systemFontOfSize(14))
UX_NAMED_FONT(velkaPopoverBacwardButtonTitleFont, systemFontOfSize(16))
UX_NAMED_FONT(velkaButtonTitleFont, systemFontOfSize(14))
UX_NAMED_FONT(velkaLinkTitleFont, systemFontOfSize(14))
UX_NAMED_FONT(velkaPopoverLabelFont, systemFontOfSize(14))
UX_NAMED_FONT(velkaPopoverButtonTitleFont, systemFontOfSize(14))
UX_NAMED_FONT(velkaPopoverButtonAlternateTitleFont, systemFontOfSize(12))

#undef UX_NAMED_FONT

QSizeF sizeOfString(const QFont &font, const QString &text, double width)
{
    // With the largest double as the height, no line is ever cut off.
    return sizeOfString(font, text, width, std::numeric_limits<double>::max());
}

QSizeF sizeOfString(const QFont &font, const QString &text, double width, double height)
{
    QString paragraphText = text;
    // QTextLayout treats its text as a single paragraph, so a newline has to become a line
    // separator to force a break.
    paragraphText.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(paragraphText, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double usedWidth = 0, usedHeight = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the line is measured, as this is what decides how much text
        // it takes; the next line starts where it ends.
        line.setLineWidth(width);
        const double lineHeight = line.height();
        if (usedHeight > 0 && usedHeight + lineHeight > height)
            break;
        usedWidth = std::max(usedWidth, line.naturalTextWidth());
        usedHeight += lineHeight;
    }
    layout.endLayout();
    return QSizeF(std::ceil(usedWidth - 1e-9), std::ceil(std::min(usedHeight, height) - 1e-9) + 1);
}

} // namespace UX
