// UXButtonTileCellView: a push button drawn in a tile, with the drawn
// button's content and layout managers (UXButtonContentManager,
// UXButtonLayoutManager) but no widget.
//
//   auto *cure = UXTileCellView::addToView<UXButtonTileCellView>(*rootView(), QRectF(20, 270, 106, 24));
//   cure->setTitle(UX::localizedString("Cure"));
//   cure->setStyle(UXButtonStyleGreen);
//   cure->setTarget(owner, &UXThreatTileView::cureClicked);   // QObject or shared_ptr target, held weakly
//
// A button built while the tile view's content manager is disabled is
// disabled. While enabled it takes the mouse (hit-test code 1: the click
// selects the tile first): it looks pressed while the pointer is inside,
// and a release inside sends the action (performClick) before the pressed
// look goes. Setters change the content only; the pressed look redraws.
// Rectangles are laid out left to right and mirrored in a right-to-left
// layout. Main thread.
//
// UXPushButtonTileCellView is the gradient look with a thin border and an
// inner shadow while pressed (the split button's halves use it).
#pragma once

#include "base/KRWhileAlive.h"
#include "UX/buttons/UXButtonContentManager.h"
#include "UX/buttons/UXButtonLayoutManager.h"
#include "UX/text/UXAttributedString.h"
#include "UX/tiles/UXTileCellView.h"
#include "UX/toolkit/NSGradient+UX.h"
#include "UX/toolkit/NSShadow+UX.h"

#include <QObject>
#include <QPainterPath>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class UXButtonTileCellView : public UXTileCellView
{
public:
    using Action = std::function<void(UXButtonTileCellView &sender)>;

    UXButtonTileCellView(const QRectF &frame, UXTileCellView *superview);

    // The title font of a new content manager.
    static QFont defaultFont();

    UXButtonStyle style() const { return m_ContentManager.style(); }
    void setStyle(UXButtonStyle style) { m_ContentManager.setStyle(style); }
    bool isEnabled() const { return m_ContentManager.isEnabled(); }
    void setEnabled(bool enabled) { m_ContentManager.setEnabled(enabled); }
    bool isHighlighted() const { return m_ContentManager.isHighlighted(); }
    void setHighlighted(bool highlighted);
    UXTextAlignment alignment() const { return m_ContentManager.alignment(); }
    void setAlignment(UXTextAlignment alignment) { m_ContentManager.setAlignment(alignment); }
    QFont font() const { return m_ContentManager.font(); }
    void setFont(const QFont &font) { m_ContentManager.setFont(font); }
    QString title() const { return m_ContentManager.title(); }
    void setTitle(const QString &title) { m_ContentManager.setTitle(title); }
    QImage image() const { return m_ContentManager.image(); }
    void setImage(const QImage &image) { m_ContentManager.setImage(image); }
    QImage alternateImage() const { return m_ContentManager.alternateImage(); }
    void setAlternateImage(const QImage &image) { m_ContentManager.setAlternateImage(image); }

    UXButtonContentManager &contentManager() { return m_ContentManager; }
    const UXButtonContentManager &contentManager() const { return m_ContentManager; }
    const std::shared_ptr<UXButtonLayoutManager> &layoutManager() const { return m_LayoutManager; }
    void setLayoutManager(std::shared_ptr<UXButtonLayoutManager> layoutManager);

    void setAction(Action action) { m_Action = std::move(action); }
    template <class T>
    void setTarget(T *target, void (T::*method)(UXButtonTileCellView &sender));
    template <class T>
    void setTarget(T *target, void (T::*method)());
    template <class T>
    void setTarget(const std::shared_ptr<T> &target, void (T::*method)(UXButtonTileCellView &sender));
    template <class T>
    void setTarget(const std::shared_ptr<T> &target, void (T::*method)());
    bool hasAction() const { return static_cast<bool>(m_Action); }
    // Sends the action unless disabled. The tile may be rebuilt by it.
    void performClick();

    void draw(QPainter &painter) override;
    virtual void drawBezel(QPainter &painter);
    virtual void drawImage(QPainter &painter);
    virtual void drawTitle(QPainter &painter);
    virtual UXTextAttributes titleAttributes() const;
    // None without a title.
    std::optional<UXAttributedString> attributedTitle() const;

    bool isAcceptEvents() const override { return isEnabled(); }
    void mouseDown(const UXEvent &event) override;
    void mouseDragged(const UXEvent &event) override;
    void mouseUp(const UXEvent &event) override;

private:
    UXButtonContentManager m_ContentManager;
    std::shared_ptr<UXButtonLayoutManager> m_LayoutManager;
    Action m_Action;
};

class UXPushButtonTileCellView : public UXButtonTileCellView
{
public:
    using UXButtonTileCellView::UXButtonTileCellView;

    const UXGradient &fillGradient() const;
    QColor strokeColor() const;
    UXShadow innerShadow() const;
    virtual QPainterPath bezelPath() const;

    void drawBezel(QPainter &painter) override;
    UXTextAttributes titleAttributes() const override;
};

template <class T>
void UXButtonTileCellView::setTarget(T *target, void (T::*method)(UXButtonTileCellView &sender))
{
    static_assert(std::is_base_of_v<QObject, T>, "a raw target must be a QObject; pass a shared_ptr otherwise");
    m_Action = KR::whileAlive(QPointer<T>(target), method);
}

template <class T>
void UXButtonTileCellView::setTarget(T *target, void (T::*method)())
{
    static_assert(std::is_base_of_v<QObject, T>, "a raw target must be a QObject; pass a shared_ptr otherwise");
    m_Action = KR::whileAlive(QPointer<T>(target), [method](T *self, UXButtonTileCellView &) { (self->*method)(); });
}

template <class T>
void UXButtonTileCellView::setTarget(const std::shared_ptr<T> &target, void (T::*method)(UXButtonTileCellView &sender))
{
    std::weak_ptr<T> weak = target;
    m_Action = KR::whileAlive(weak, [method](const auto &strong, UXButtonTileCellView &sender) {
        (strong.get()->*method)(sender);
    });
}

template <class T>
void UXButtonTileCellView::setTarget(const std::shared_ptr<T> &target, void (T::*method)())
{
    std::weak_ptr<T> weak = target;
    m_Action = KR::whileAlive(weak, [method](const auto &strong, UXButtonTileCellView &) {
        (strong.get()->*method)();
    });
}
