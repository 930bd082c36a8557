// UXRightsButon (so spelt): the padlock of a preferences page whose changes
// need configuration rights: the lock image with "Click the lock to make
// changes" beside it, or the open lock with "Click the lock to prevent
// further changes".
//
//   auto *lock = new UXRightsButon(QRectF(20, 12, 260, 22));
//   lock->setState(hasRights ? 1 : 0);
//   lock->setTarget(this, &UXPreferencesPage::toggleRights);   // obtains or drops the rights
//   lock->setDisabledByModalSession(true);                     // while a sheet runs on the window
//
// It only shows the state its owner gives it; a click (released inside) or
// the space key (Tab reaches it) sends the action and changes nothing. It highlights while hovered or
// pressed. Titles, images and the font have defaults (the localised texts,
// "lock_locked" / "lock_unlocked", the system font of 13); setting a null
// one restores the default. Main thread.
#pragma once

#include "UX/text/UXAttributedString.h"
#include "UX/toolkit/UXControl.h"

#include <QImage>
#include <memory>

class UXRightsButon : public UXControl
{
public:
    explicit UXRightsButon(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    QString title() const;
    void setTitle(const QString &title);
    QString alternateTitle() const;
    void setAlternateTitle(const QString &title);
    QImage image() const;
    void setImage(const QImage &image);
    QImage alternateImage() const;
    void setAlternateImage(const QImage &image);
    // The control's font; a font equal to a default-constructed QFont restores
    // the default.
    void setFont(const QFont &font) override;

    // 1 unlocked, anything else locked.
    long state() const { return m_State; }
    void setState(long state);
    QImage stateImage() const;
    QString stateTitle() const;
    UXAttributedString stateAttributedTitle() const;

    bool isDisabledByModalSession() const { return m_DisabledByModalSession; }
    // Does not redraw.
    void setDisabledByModalSession(bool disabled) { m_DisabledByModalSession = disabled; }

    bool isMouseInside() const { return m_IsMouseInside; }
    bool isClicked() const { return m_IsClicked; }

    QSizeF intrinsicContentSize() const;
    QSize sizeHint() const override;
    QRectF imageRect() const;
    QRectF titleRect() const;
    QRectF highlightRect() const;
    QColor bezelColor() const;

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void updateTrackingAreas() override;
    void mouseEntered(const UXEvent &event) override;
    void mouseExited(const UXEvent &event) override;
    void mouseDown(const UXEvent &event) override;
    void keyDown(const UXEvent &event) override;

private:
    void contentChanged();
    void pressEnded();
    QSizeF stateTitleSize() const;

    long m_State = 0;
    QString m_Title;
    QString m_AlternateTitle;
    QImage m_Image;
    QImage m_AlternateImage;
    bool m_IsMouseInside = false;
    bool m_IsClicked = false;
    bool m_DisabledByModalSession = false;
};
