// UXButtonContentManager: the content of one drawn button (style, enabled,
// pressed, title alignment, font, title, images) and its look (colours,
// shadow and border gradient for that content), kept apart from the view so
// that a tile's button cell can use it without being a view.
//
//   UXButtonContentManager content;
//   content.setDelegate(this);                     // told when it needs redrawing
//   content.setStyle(UXButtonStyleGreen);
//   content.setTitle(UX::localizedString("Scan"));
//   QColor fill = content.bezelColor();            // (124, 195, 76)
//
// Setters that receive the value already held do nothing; otherwise they
// store it and ask the delegate to redraw. Images are stored mirrored for the
// layout direction at the time they are set (so in right to left the stored
// image is the mirror of the one given). The look is computed on every call
// from the look tables in UXButtonLook. Main thread.
#pragma once

#include "UX/toolkit/NSGradient+UX.h"
#include "UX/toolkit/NSView+UXUILayoutDirection.h"
#include "UX/toolkit/NSShadow+UX.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

// The look a screen chooses for a button.
enum UXButtonStyle : unsigned {
    UXButtonStyleDefault = 0, // white bezel, dark grey title
    UXButtonStyleGreen = 1,   // green bezel, white title: the default action
    UXButtonStyleRed = 2,     // orange-red bezel, white title
};

class UXButtonContentManager;

// Told when the content changed and the button must be redrawn. Not owned.
class UXButtonContentManagerDelegate
{
public:
    virtual ~UXButtonContentManagerDelegate() = default;
    virtual void buttonContentManagerNeedsDisplay(UXButtonContentManager &manager) = 0;
};

class UXButtonContentManager
{
public:
    UXButtonContentManager();

    UXButtonStyle style() const { return m_Style; }
    void setStyle(UXButtonStyle style);
    bool isEnabled() const { return m_Enabled; }
    void setEnabled(bool enabled);
    // The pressed look.
    bool isHighlighted() const { return m_Highlighted; }
    void setHighlighted(bool highlighted);
    // Of the title; centred at first.
    UXTextAlignment alignment() const { return m_Alignment; }
    void setAlignment(UXTextAlignment alignment);
    QFont font() const { return m_Font; }
    void setFont(const QFont &font);
    // A null string is no title.
    QString title() const { return m_Title; }
    void setTitle(const QString &title);
    QImage image() const { return m_Image; }
    void setImage(const QImage &image);
    // Shown while pressed.
    QImage alternateImage() const { return m_AlternateImage; }
    void setAlternateImage(const QImage &image);

    UXButtonContentManagerDelegate *delegate() const { return m_Delegate; }
    void setDelegate(UXButtonContentManagerDelegate *delegate) { m_Delegate = delegate; }

    // The look.
    QColor titleColor() const;
    QColor bezelColor() const;
    UXShadow bezelShadow() const;
    UXGradient bezelStrokeGradient() const;
    // The image, or the alternate one when there is no image or while
    // highlighted (when there is one).
    QImage effectiveImage() const;

private:
    void changed();

    UXButtonStyle m_Style = UXButtonStyleDefault;
    bool m_Enabled = true;
    bool m_Highlighted = false;
    UXTextAlignment m_Alignment = UXTextAlignmentCenter;
    QFont m_Font;
    QString m_Title;
    QImage m_Image;
    QImage m_AlternateImage;
    UXButtonContentManagerDelegate *m_Delegate = nullptr;
};

// The look tables of the drawn button, by state and style.
struct UXButtonLook
{
    // [0] disabled, [1] enabled, [2] enabled and highlighted; by style.
    QColor bezelColors[3][3];
    QColor strokeStart[3][3];
    QColor strokeEnd[3][3];
    UXShadow shadow;

    static const UXButtonLook &shared();
    // The row of the tables for the state.
    static int row(bool enabled, bool highlighted) { return !enabled ? 0 : highlighted ? 2 : 1; }
};
