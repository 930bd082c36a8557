// Used by status items on panels that give items no button; nothing in this program makes one yet.
//
// UXStatusItemButton: a status item's own view showing an icon, for panels
// whose items have no button: it draws the icon centred at its own size and
// reports left and right mouse-downs to its delegate. The panels here give
// every item a button, so UXMenuBarController does not use it.
//
//   auto *button = new UXStatusItemButton(UX::imageNamed("black_on"));
//   button->setDelegate(weak_from_this());
//
// Main thread only.
#pragma once

#include "UX/toolkit/UXView.h"

#include <QImage>

#include <memory>

class UXStatusItemButton;

class UXStatusItemButtonDelegate
{
public:
    virtual ~UXStatusItemButtonDelegate();
    virtual void statusItemButtonLeftClick(UXStatusItemButton &button) = 0;
    virtual void statusItemButtonRightClick(UXStatusItemButton &button) = 0;
};

class UXStatusItemButton : public UXView
{
public:
    // Sized to the icon, at (0, 0).
    explicit UXStatusItemButton(const QImage &icon, QWidget *parent = nullptr);

    // Stored mirrored in a right-to-left layout.
    QImage icon() const { return m_Icon; }
    void setIcon(const QImage &icon);
    std::weak_ptr<UXStatusItemButtonDelegate> delegate() const { return m_Delegate; }
    void setDelegate(std::weak_ptr<UXStatusItemButtonDelegate> delegate) { m_Delegate = std::move(delegate); }

    // The icon at its own size, centred.
    QRectF iconRect() const;

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void mouseDown(const UXEvent &event) override;
    void rightMouseDown(const UXEvent &event) override;

private:
    QImage m_Icon;
    std::weak_ptr<UXStatusItemButtonDelegate> m_Delegate;
};
