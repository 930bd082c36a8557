// UXButton: the button the program draws itself, the base of every drawn
// button (push, little, flat, combo parts, drop view, and the popover
// buttons and switch).
//
//   auto *button = new UXPushButton(QRectF(20, 20, 100, 30));
//   button->setStyle(UXButtonStyleGreen);
//   button->setTitle(UX::localizedString("Start scan"));
//   button->setTarget(this, &UXScanPage::startScan);   // weak target
//   button->setMenu(new QMenu(button));                 // optional: pops up after the action
//
// Content (style, enabled, pressed, alignment, font, title, images) lives in
// the content manager (UXButtonContentManager); the layout manager
// (UXButtonLayoutManager) says where bezel, image and title go. Drawing is a
// fixed order of overridable operations: drawBezel, drawImage, drawTitle,
// each built from the rectangle, path and colour operations below, so a
// subclass changes its look by overriding those. Rectangles are laid out
// left to right and mirrored in a right-to-left interface; the title's
// alignment is mirrored when drawn.
//
// A press: the button looks pressed while the pointer is inside; released
// inside it calls performClick() (the action, then the menu, if any) and
// only then stops looking pressed; released outside it does nothing. The
// space key flashes the button for 0.1 s (on the scheduler's clock) and then
// clicks it. Every press (mouse, keyboard, performClick, accessibility) is
// refused while the button is disabled or while a modal session runs (see
// UXModalSession.h): the will-run notification sets isDisabledByModalPanel,
// the did-stop one clears it (a flag, not a count), except for buttons in
// the running panel's own window.
//
// Tab reaches every button (the platform's full keyboard access); a click
// does not take the focus. QWidget::isVisible() says whether the button is on
// screen. Main thread.
#pragma once

#include "base/KRSignal.h"
#include "UX/buttons/UXButtonContentManager.h"
#include "UX/buttons/UXButtonLayoutManager.h"
#include "UX/text/UXAttributedString.h"
#include "UX/toolkit/UXControl.h"
#include "base/KRScheduler.h"

#include <QMenu>
#include <QPainterPath>
#include <QPointer>
#include <QVariant>

#include <memory>
#include <optional>

inline const QString UXKeyEquivalentReturn = QStringLiteral("\r");
inline const QString UXKeyEquivalentEscape = QStringLiteral("\x1b");

class UXButton : public UXControl, protected UXButtonContentManagerDelegate
{
public:
    explicit UXButton(const QRectF &frame = QRectF(), QWidget *parent = nullptr);
    ~UXButton() override;

    // --- Content (the content manager's) -------------------------------------

    UXButtonStyle style() const { return m_ContentManager.style(); }
    void setStyle(UXButtonStyle style) { m_ContentManager.setStyle(style); }
    void setEnabled(bool enabled) override;
    bool isHighlighted() const { return m_ContentManager.isHighlighted(); }
    void setHighlighted(bool highlighted) { m_ContentManager.setHighlighted(highlighted); }
    void setAlignment(UXTextAlignment alignment) override;
    void setFont(const QFont &font) override;
    // A null string is no title. Also the accessible name.
    QString title() const { return m_ContentManager.title(); }
    void setTitle(const QString &title);
    QImage image() const { return m_ContentManager.image(); }
    void setImage(const QImage &image) { m_ContentManager.setImage(image); }
    QImage alternateImage() const { return m_ContentManager.alternateImage(); }
    void setAlternateImage(const QImage &image) { m_ContentManager.setAlternateImage(image); }

    UXButtonContentManager &contentManager() { return m_ContentManager; }
    const UXButtonContentManager &contentManager() const { return m_ContentManager; }
    const std::shared_ptr<UXButtonLayoutManager> &layoutManager() const { return m_LayoutManager; }
    void setLayoutManager(std::shared_ptr<UXButtonLayoutManager> layoutManager);

    // The menu shown after the action and on a right click; not owned (make
    // the button its parent).
    QMenu *menu() const { return m_Menu; }
    void setMenu(QMenu *menu) { m_Menu = menu; }

    bool isDisabledByModalPanel() const { return m_DisabledByModalPanel; }
    // Does not redraw.
    void setDisabledByModalPanel(bool disabled) { m_DisabledByModalPanel = disabled; }
    // Enabled and not refused by a modal session.
    bool acceptsPresses() const { return isEnabled() && !m_DisabledByModalPanel; }

    // The action, then the menu; nothing while presses are refused. The
    // action may delete the button.
    virtual void performClick();

    // The key that clicks the button when the focused view leaves it to the
    // window: UXKeyEquivalentReturn for a window's default button,
    // UXKeyEquivalentEscape for a cancel button; empty for none. Only a
    // shown button that takes presses acts on it (it flashes, as for the
    // space key).
    QString keyEquivalent() const { return m_KeyEquivalent; }
    void setKeyEquivalent(const QString &key) { m_KeyEquivalent = key; }
    bool performKeyEquivalent(const UXEvent &event) override;

    // The size of the layout manager's bounding rectangle, origin kept.
    void sizeToFit() override;
    // The title's one-line size (within the image's height when there is an
    // image) plus room for the image and margins.
    virtual QSizeF intrinsicContentSize() const;

    // The title (buttons with more text say more).
    virtual QString accessibilityLabel() const { return title(); }
    // What assistive technologies read as the value (none for a plain button).
    virtual QVariant accessibilityValue() const { return QVariant(); }
    // performClick() and true, or false while presses are refused.
    bool accessibilityPerformPress();

    // --- Drawing operations (overridable) ------------------------------------

    virtual QRectF bezelRect() const;
    virtual QRectF imageRect() const;
    virtual QRectF titleRect() const;
    virtual QPainterPath bezelPath() const;
    virtual QPainterPath bezelStrokePath() const;
    virtual QPainterPath focusRingPath() const;
    virtual QColor titleColor() const;
    virtual QColor bezelColor() const;
    virtual UXShadow bezelShadow() const;
    virtual UXGradient bezelStrokeGradient() const;
    virtual QImage effectiveImage() const;
    // Colour, font and the alignment (mirrored in right to left).
    virtual UXTextAttributes titleAttributes() const;
    // None without a title.
    virtual std::optional<UXAttributedString> attributedTitle() const;
    virtual bool canBecomeKeyView() const;
    QRectF focusRingMaskBounds() const;

    // Mirrors the subviews only: the alignment is mirrored when drawn.
    void invertLayout() override;

    // The flash of the space key, in seconds.
    static constexpr double kFlashDuration = 0.1;

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    virtual void drawBezel(QPainter &painter);
    virtual void drawImage(QPainter &painter);
    virtual void drawTitle(QPainter &painter);
    virtual void drawFocusRingMask(QPainter &painter);

    void mouseDown(const UXEvent &event) override;
    void rightMouseDown(const UXEvent &event) override;
    void keyDown(const UXEvent &event) override;
    // After a mouse press has ended (released inside or outside), when the
    // button still exists.
    virtual void pressDidEnd() {}
    // Shows the menu with its top-left corner at the button's origin.
    void popUpMenu();

    void buttonContentManagerNeedsDisplay(UXButtonContentManager &manager) override;

private:
    void flash();

    UXButtonContentManager m_ContentManager;
    std::shared_ptr<UXButtonLayoutManager> m_LayoutManager;
    bool m_DisabledByModalPanel = false;
    QPointer<QMenu> m_Menu;
    QString m_KeyEquivalent;
    KRScheduler::TimerId m_FlashTimer = 0;
    KRScheduler *m_FlashScheduler = nullptr;
    KRSubscriptions m_Subscriptions;
};

// The gradient push button with border and drop shadow; pressed, an inner
// shadow instead.
class UXPushButton : public UXButton
{
public:
    using UXButton::UXButton;

    QRectF bezelRect() const override;
    QPainterPath bezelPath() const override;
    UXShadow bezelShadow() const override;
    QColor titleColor() const override;
    virtual const UXGradient &bezelFillGradient() const;
    virtual QColor bezelStrokeColor() const;

    // A shadow inside the path only, along its edges, at the colour's alpha.
    static void drawInnerShadow(QPainter &painter, const QPainterPath &path, const QColor &color,
                                const QSizeF &offset, double blurRadius);

protected:
    void drawBezel(QPainter &painter) override;
};

// An image-only button (the alternate image while pressed): no bezel, no
// title; tag() tells several apart (0 at first).
class UXLittleButton : public UXButton
{
public:
    explicit UXLittleButton(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    QRectF bezelRect() const override;
    QPainterPath bezelPath() const override;
    QRectF imageRect() const override;

protected:
    void drawBezel(QPainter &) override {}
    void drawTitle(QPainter &) override {}
};
