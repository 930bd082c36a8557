/*
 * Gives the process one fixed look in a single pass: font, text translation, style, palette,
 * window icon and image scale. The palette is built after the style is set because it starts from
 * that style's standard one.
 */
#include "UX/toolkit/UXApplication.h"

#include "UX/text/UXStringTableTranslator.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"

#include <QApplication>
#include <QIcon>
#include <QPalette>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>

namespace UX {

bool setUpInterface(InterfaceFont font)
{
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    // With LoadLater the loading call is skipped and the result is true, so true does not prove
    // that the font is there.
    const bool fontLoaded = font == InterfaceFont::LoadLater || loadInterfaceFont();
    QApplication::setFont(systemFontOfSize(13));
    UXStringTableTranslator::installForApplication();

    // Without a Fusion style the current one stays, and the palette below builds on it.
    if (QStyle *style = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(style);
    QPalette palette = QApplication::style()->standardPalette();
    palette.setColor(QPalette::Window, velkaWindowBackgroundColor());
    palette.setColor(QPalette::WindowText, velkaPreferencesControlTitleColor());
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, velkaPreferencesControlTitleColor());
    palette.setColor(QPalette::Highlight, velkaPopoverWindowBackgroundColor());
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, velkaLinkColor());
    QApplication::setPalette(palette);
    // Every window carries the program's icon (rendered when a window asks).
    QApplication::setWindowIcon(QIcon(applicationIconPath()));

    // Never below 2: screens at 1 and 1.5 give 2, screens at 1 and 3 give 3.
    double scale = 2.0;
    for (const QScreen *screen : QGuiApplication::screens())
        scale = std::max(scale, screen->devicePixelRatio());
    setImageRenderScale(scale);
    return fontLoaded;
}

QString applicationIconPath()
{
    return QStringLiteral(":/Resources/velka.svg");
}

void useOffscreenPlatformUnlessSet()
{
    // A variable that is set but empty counts as not set.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace UX
