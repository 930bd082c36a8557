/*
 * Holds a button's content and works out the colours, shadow, border gradient and image it is
 * drawn with. Each content setter compares, stores, then reports through changed(), so the
 * delegate can already read the new value when it is called. The look getters cache nothing: the
 * enabled and highlighted flags pick a row, the style a column, in one shared set of tables. For
 * colours, disabled outranks highlighted.
 */
#include "UX/buttons/UXButtonContentManager.h"

#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"

namespace {

QColor rgb(int r, int g, int b)
{
    // The casts keep only the low eight bits, so arguments must lie in 0 to 255; 256 would become
    // 0.
    return UX::colorWithDeviceU8_RGBA(quint8(r), quint8(g), quint8(b), 255);
}

int styleIndex(UXButtonStyle style)
{
    // The tables have three columns, so a style value above 2 falls back to column 0 instead of
    // indexing past the end. The enum is unsigned, so nothing lies below 0.
    return style <= UXButtonStyleRed ? int(style) : int(UXButtonStyleDefault);
}

} // namespace

const UXButtonLook &UXButtonLook::shared()
{
    // Filled once, on the first call; afterwards every caller reads the same constant tables.
    static const UXButtonLook look = [] {
        UXButtonLook l;
        const QColor disabled = rgb(246, 246, 246);
        for (int s = 0; s < 3; ++s) {
            l.bezelColors[0][s] = disabled;
            l.strokeStart[0][s] = rgb(223, 223, 223);
            l.strokeEnd[0][s] = rgb(205, 205, 205);
        }
        // Enabled: default, green, red.
        l.bezelColors[1][0] = rgb(255, 255, 255);
        l.bezelColors[1][1] = rgb(124, 195, 76);
        l.bezelColors[1][2] = rgb(248, 121, 87);
        l.strokeStart[1][0] = rgb(204, 204, 204);
        l.strokeEnd[1][0] = rgb(148, 148, 148);
        l.strokeStart[1][1] = rgb(123, 190, 77);
        l.strokeEnd[1][1] = rgb(105, 168, 62);
        l.strokeStart[1][2] = rgb(247, 121, 87);
        l.strokeEnd[1][2] = rgb(227, 109, 77);
        // Pressed: a pressed default button turns green like a green one.
        l.bezelColors[2][0] = rgb(116, 186, 69);
        l.bezelColors[2][1] = rgb(116, 186, 69);
        l.bezelColors[2][2] = rgb(236, 112, 79);
        for (int s = 0; s < 2; ++s) {
            l.strokeStart[2][s] = rgb(123, 190, 77);
            l.strokeEnd[2][s] = rgb(105, 168, 62);
        }
        l.strokeStart[2][2] = rgb(247, 121, 87);
        // Start and end are equal, so the border of a pressed red button is one flat colour rather
        // than a gradient.
        l.strokeEnd[2][2] = rgb(247, 121, 87);
        l.shadow = UXShadow{UX::colorWithDeviceU8_RGBA(0, 0, 0, 31), QSizeF(0, -1), 1.5};
        return l;
    }();
    return look;
}

UXButtonContentManager::UXButtonContentManager() : m_Font(UX::velkaButtonTitleFont()) {}

void UXButtonContentManager::changed()
{
    // The pointer is not cleared when the delegate dies, so a delegate that goes first must be
    // removed with setDelegate(nullptr).
    if (m_Delegate)
        m_Delegate->buttonContentManagerNeedsDisplay(*this);
}

void UXButtonContentManager::setStyle(UXButtonStyle style)
{
    if (style == m_Style)
        return;
    m_Style = style;
    changed();
}

void UXButtonContentManager::setEnabled(bool enabled)
{
    if (enabled == m_Enabled)
        return;
    m_Enabled = enabled;
    changed();
}

void UXButtonContentManager::setHighlighted(bool highlighted)
{
    if (highlighted == m_Highlighted)
        return;
    m_Highlighted = highlighted;
    changed();
}

void UXButtonContentManager::setAlignment(UXTextAlignment alignment)
{
    if (alignment == m_Alignment)
        return;
    m_Alignment = alignment;
    changed();
}

void UXButtonContentManager::setFont(const QFont &font)
{
    if (font == m_Font)
        return;
    m_Font = font;
    changed();
}

void UXButtonContentManager::setTitle(const QString &title)
{
    // A null title (none) differs from an empty one.
    if (title == m_Title && title.isNull() == m_Title.isNull())
        return;
    m_Title = title;
    changed();
}

void UXButtonContentManager::setImage(const QImage &image)
{
    if (image == m_Image)
        return;
    m_Image = UX::flippedByXIfDirectionIsRightToLeft(image);
    changed();
}

void UXButtonContentManager::setAlternateImage(const QImage &image)
{
    if (image == m_AlternateImage)
        return;
    m_AlternateImage = UX::flippedByXIfDirectionIsRightToLeft(image);
    changed();
}

QColor UXButtonContentManager::titleColor() const
{
    // Tested before the highlight, in the same order as UXButtonLook::row, so that title and bezel
    // show the same state.
    if (!m_Enabled)
        return UX::velkaInactiveControlTitleColor();
    // A pressed default button has a green bezel, so it takes the title colour of the coloured
    // styles, not the popover one.
    if (m_Highlighted)
        return UX::velkaDefaultButtonTitleColor();
    if (styleIndex(m_Style) == UXButtonStyleDefault)
        return UX::velkaPopoverTitleColor();
    return UX::velkaDefaultButtonTitleColor();
}

QColor UXButtonContentManager::bezelColor() const
{
    // An enabled, highlighted red button reads row 2, column 2: (236, 112, 79).
    return UXButtonLook::shared().bezelColors[UXButtonLook::row(m_Enabled, m_Highlighted)][styleIndex(m_Style)];
}

UXShadow UXButtonContentManager::bezelShadow() const
{
    return UXButtonLook::shared().shadow;
}

UXGradient UXButtonContentManager::bezelStrokeGradient() const
{
    const UXButtonLook &look = UXButtonLook::shared();
    const int row = UXButtonLook::row(m_Enabled, m_Highlighted);
    const int column = styleIndex(m_Style);
    return UXGradient(look.strokeStart[row][column], look.strokeEnd[row][column]);
}

QImage UXButtonContentManager::effectiveImage() const
{
    if (m_Highlighted && !m_AlternateImage.isNull())
        return m_AlternateImage;
    // With neither image set this returns a null QImage.
    return m_Image.isNull() ? m_AlternateImage : m_Image;
}
