/*
 * Presses, sizing and drawing of the program's buttons. Setters write into the content manager,
 * which calls back through buttonContentManagerNeedsDisplay(); there the base control's copies are
 * brought into line and a redraw is requested. Mouse, key and accessibility presses all end in
 * performClick(), keys by way of a short timed flash. Painting asks overridable operations for
 * rectangles, paths and colours, with the layout manager supplying the default geometry and the
 * content manager the default colours and image. The push button replaces the bezel painting with
 * gradients and a drop or inner shadow, and the little button keeps just a centred image.
 */
#include "UX/buttons/UXButton.h"

#include "base/KRWhileAlive.h"
#include "UX/text/NSAttributedString+UX.h"
#include "UX/text/UXTextLayout.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSImage+UX.h"
#include "UX/toolkit/NSView+UXTextDrawing.h"
#include "UX/toolkit/UXFocusRing.h"
#include "UX/toolkit/UXModalSession.h"
#include "UX/toolkit/UXPainting.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QPainter>

#include <cmath>

namespace {

// Screen readers see a button with a press action and the title as name.
class UXButtonAccessible : public QAccessibleWidget
{
public:
    explicit UXButtonAccessible(UXButton *button) : QAccessibleWidget(button, QAccessible::Button) {}

    // The name comes from the virtual accessibilityLabel(), so a subclass that says more there is
    // read out in full. An invalid value variant falls through to the widget's standard answer.
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return button()->accessibilityLabel();
        if (t == QAccessible::Value) {
            const QVariant value = button()->accessibilityValue();
            if (value.isValid())
                return value.toString();
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // A button refused by a modal session is reported as disabled too, although its enabled
        // flag is still set.
        s.disabled = !button()->acceptsPresses();
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction())
            button()->accessibilityPerformPress();
    }

private:
    // The cast holds because accessibleButton() creates this interface only for an object it has
    // already recognised as a UXButton.
    UXButton *button() const { return static_cast<UXButton *>(widget()); }
};

// Qt asks this factory about objects of other kinds as well. The class name is ignored and the
// object itself is tested, so subclasses of UXButton are covered; null tells Qt that the object is
// not handled here.
QAccessibleInterface *accessibleButton(const QString &, QObject *object)
{
    if (auto *button = dynamic_cast<UXButton *>(object))
        return new UXButtonAccessible(button);
    return nullptr;
}

void installAccessibility()
{
    // A function-local static is initialised once, so the factory is registered with the first
    // button and not again for later ones.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleButton);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

UXButton::UXButton(const QRectF &frame, QWidget *parent)
    : UXControl(frame, parent), m_LayoutManager(UXButtonLayoutManager::defaultButtonLayoutManager())
{
    installAccessibility();
    m_ContentManager.setDelegate(this);
    // The calls name UXControl because the overrides in this class would write to the content
    // manager. Here the manager's initial values have to go the other way, into the base.
    UXControl::setAlignment(m_ContentManager.alignment());
    UXControl::setFont(m_ContentManager.font());
    setFocusPolicy(Qt::TabFocus);

    // A panel's own buttons keep working while it runs.
    UXDisableDuringModalSessions(m_Subscriptions, m_DisabledByModalPanel, this);
}

// Undone in this order so that nothing calls into a button that is half destroyed: first the modal
// notifications, then a pending flash, then the content manager's callback.
UXButton::~UXButton()
{
    m_Subscriptions.clear();
    // The scheduler is held as a raw pointer, so it is compared with the current one before use.
    // If another scheduler has taken its place, the old pointer is not followed; whileAlive() in
    // flash() covers the callback itself.
    if (m_FlashTimer && m_FlashScheduler == &KRScheduler::current())
        m_FlashScheduler->cancelTimer(m_FlashTimer);
    m_ContentManager.setDelegate(nullptr);
}

// Copies the manager's state into the base control. The qualified UXControl calls matter: the
// virtual setters would send the value back to the manager instead of storing it in the base.
// Comparing first leaves the base alone when a change concerns something else, such as the
// highlight.
void UXButton::buttonContentManagerNeedsDisplay(UXButtonContentManager &manager)
{
    // The control's own flags follow the content.
    if (UXControl::isEnabled() != manager.isEnabled())
        UXControl::setEnabled(manager.isEnabled());
    if (UXControl::alignment() != manager.alignment())
        UXControl::setAlignment(manager.alignment());
    if (UXControl::font() != manager.font())
        UXControl::setFont(manager.font());
    setNeedsDisplay();
}

// Writes to the manager alone. The base's flag, which isEnabled() callers see, follows when the
// manager reports the change.
void UXButton::setEnabled(bool enabled)
{
    m_ContentManager.setEnabled(enabled);
}

void UXButton::setAlignment(UXTextAlignment alignment)
{
    m_ContentManager.setAlignment(alignment);
}

void UXButton::setFont(const QFont &font)
{
    m_ContentManager.setFont(font);
}

void UXButton::setTitle(const QString &title)
{
    // The title must be stored before the event goes out, since a screen reader that reacts to it
    // reads the name back through accessibilityLabel(), which returns title().
    m_ContentManager.setTitle(title);
    setAccessibleName(title);
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void UXButton::setLayoutManager(std::shared_ptr<UXButtonLayoutManager> layoutManager)
{
    // A null manager is ignored because the geometry operations below use m_LayoutManager without
    // a check.
    if (layoutManager == m_LayoutManager || !layoutManager)
        return;
    m_LayoutManager = std::move(layoutManager);
    setNeedsDisplay();
}

void UXButton::invertLayout()
{
    // The stored alignment is left as it is. titleAttributes() mirrors it at drawing time, so
    // flipping it here as well would turn it back.
    abortEditing();
    UXView::invertLayout();
}

// --- Presses --------------------------------------------------------------------

void UXButton::performClick()
{
    if (!acceptsPresses())
        return;
    // The guard becomes null if the action deletes the button, and the menu step, which reads
    // members, is then skipped.
    QPointer<UXButton> guard(this);
    sendAction();
    if (guard)
        popUpMenu();
}

void UXButton::popUpMenu()
{
    // m_Menu is a QPointer, so this also covers a menu that was set and has since been destroyed
    // by its owner.
    if (!m_Menu)
        return;
    // popup() returns at once, where exec() would run a nested event loop. It expects global
    // coordinates, hence the conversion of the button's origin.
    m_Menu->popup(convertPointToGlobal(QPointF(0, 0)).toPoint());
}

bool UXButton::accessibilityPerformPress()
{
    // Checked here as well as in performClick(), which returns nothing and so could not tell the
    // caller that the press was refused.
    if (!acceptsPresses())
        return false;
    performClick();
    return true;
}

void UXButton::mouseDown(const UXEvent &)
{
    if (!acceptsPresses())
        return;
    setHighlighted(true);
    // The block runs for each tracked event. The highlight is set from the pointer's position
    // first, so at mouse up it doubles as the answer to whether the release was inside.
    // performClick() tests acceptsPresses() again: a button disabled while the mouse was held does
    // not act, but still loses its highlight and gets pressDidEnd().
    mouseTrackWithBlock([this](const UXEvent &event, const QPointF &location) {
        setHighlighted(bounds().contains(location));
        if (event.type() != UXEventTypeLeftMouseUp)
            return;
        QPointer<UXButton> guard(this);
        if (isHighlighted()) {
            performClick(); // may delete the button
            if (!guard)
                return;
            setHighlighted(false);
        }
        pressDidEnd();
    });
}

void UXButton::rightMouseDown(const UXEvent &)
{
    if (isEnabled())
        popUpMenu();
}

void UXButton::keyDown(const UXEvent &event)
{
    if (!isEnabled() || event.characters() != QStringLiteral(" ")) {
        UXControl::keyDown(event);
        return;
    }
    flash();
}

// True means the key is used up, false leaves it for others. Escape and Return are matched by key
// code, and Return also accepts the keypad's Enter; any other equivalent is compared with the
// typed characters.
bool UXButton::performKeyEquivalent(const UXEvent &event)
{
    if (m_KeyEquivalent.isEmpty() || !acceptsPresses() || isHiddenOrHasHiddenAncestor())
        return false;
    const int key = event.keyCode();
    const bool matches = m_KeyEquivalent == UXKeyEquivalentEscape ? key == Qt::Key_Escape
                         : m_KeyEquivalent == UXKeyEquivalentReturn
                             ? key == Qt::Key_Return || key == Qt::Key_Enter
                             : event.characters() == m_KeyEquivalent;
    if (!matches)
        return false;
    flash();
    return true;
}

// Shows the button pressed for kFlashDuration, then clicks it. A non-zero m_FlashTimer marks a
// flash under way, so a repeating key gives one click per flash. The scheduler is remembered
// because the destructor has to cancel on the same one.
void UXButton::flash()
{
    if (m_FlashTimer)
        return; // one flash at a time
    setHighlighted(true);
    m_FlashScheduler = &KRScheduler::current();
    m_FlashTimer = m_FlashScheduler->startTimer(kFlashDuration, false, KR::whileAlive(this, [](UXButton *self) {
        // The id is cleared first so that the action may start a new flash. performClick() comes
        // last because it may delete the button, after which no member may be touched.
        self->m_FlashTimer = 0;
        self->setHighlighted(false);
        self->performClick();
    }));
}

// --- Sizing ---------------------------------------------------------------------

void UXButton::sizeToFit()
{
    const QRectF bounding = m_LayoutManager->boundingRectWithImage(effectiveImage(), title(), font());
    setFrame(QRectF(frame().topLeft(), bounding.size()));
}

QSizeF UXButton::intrinsicContentSize() const
{
    QSizeF size(0, 0);
    if (const std::optional<UXAttributedString> text = attributedTitle()) {
        // Within the image's height; one line when that is lower than a line.
        const double height = effectiveImage().isNull() ? UXTextLayoutUnlimited : imageRect().height();
        // A measured height of 0 means that no line fits within the image's height; the title is
        // then measured with no height limit.
        if (UX::boundingSizeOfText(*text, UXTextLayoutUnlimited, height).height() > 0)
            size = UX::sizeConstrainedToWidth(*text, UXTextLayoutUnlimited, height);
        else
            size = UX::sizeConstrainedToWidth(*text, UXTextLayoutUnlimited);
    }
    // The title's left edge already includes the space the layout gives the image. For a text 80.3
    // wide starting at x = 24 the width is 80.3 + 24 + 16 = 120.3, rounded to 120. Without a title
    // the text adds nothing and the height is 0.
    return QSizeF(std::round(size.width() + titleRect().x() + 16), size.height());
}

// --- Drawing operations ---------------------------------------------------------

QRectF UXButton::bezelRect() const
{
    return invertLayoutRectIfDirectionIsRightToLeft(m_LayoutManager->bezelRectForRect(bounds()));
}

QRectF UXButton::imageRect() const
{
    // Built on the virtual bezelRect(), as titleRect() is, so a subclass that moves its bezel
    // moves the image and title with it.
    return invertLayoutRectIfDirectionIsRightToLeft(
        m_LayoutManager->imageRectForBezelRect(bezelRect(), title(), effectiveImage()));
}

QRectF UXButton::titleRect() const
{
    // The layout needs the attributed title, so an override of attributedTitle() or
    // titleAttributes() must not ask for titleRect(): the two would call each other without end.
    return invertLayoutRectIfDirectionIsRightToLeft(
        m_LayoutManager->titleRectForBezelRect(bezelRect(), attributedTitle(), effectiveImage(), isFlipped()));
}

QPainterPath UXButton::bezelPath() const
{
    return m_LayoutManager->bezelPathForBezelRect(bezelRect());
}

QPainterPath UXButton::bezelStrokePath() const
{
    return m_LayoutManager->bezelStrokePathForBezelRect(bezelRect());
}

QPainterPath UXButton::focusRingPath() const
{
    return m_LayoutManager->focusRingPathForBezelRect(bezelRect());
}

QColor UXButton::titleColor() const
{
    return m_ContentManager.titleColor();
}

QColor UXButton::bezelColor() const
{
    return m_ContentManager.bezelColor();
}

UXShadow UXButton::bezelShadow() const
{
    return m_ContentManager.bezelShadow();
}

UXGradient UXButton::bezelStrokeGradient() const
{
    return m_ContentManager.bezelStrokeGradient();
}

QImage UXButton::effectiveImage() const
{
    return m_ContentManager.effectiveImage();
}

UXTextAttributes UXButton::titleAttributes() const
{
    UXParagraphStyle paragraph;
    paragraph.alignment = UX::qtAlignment(UX::invertTextAlignmentIfDirectionIsRightToLeft(alignment()));
    // titleColor() is virtual, so a subclass's colour reaches the text without overriding this
    // method.
    return {{NSForegroundColorAttributeName, titleColor()},
            {NSFontAttributeName, font()},
            {NSParagraphStyleAttributeName, QVariant::fromValue(paragraph)}};
}

std::optional<UXAttributedString> UXButton::attributedTitle() const
{
    const QString text = title();
    // Tests for null, not for empty: an empty but non-null title still gives an attributed string.
    if (text.isNull())
        return std::nullopt;
    return UXAttributedString(text, titleAttributes());
}

bool UXButton::canBecomeKeyView() const
{
    return !isHidden();
}

QRectF UXButton::focusRingMaskBounds() const
{
    const QPainterPath path = focusRingPath();
    return path.isEmpty() ? QRectF() : path.boundingRect();
}

// --- Drawing --------------------------------------------------------------------

void UXButton::drawRect(QPainter &painter, const QRectF &)
{
    // Painted from back to front: the image and title lie over the bezel, and the focus ring goes
    // on top of them.
    drawBezel(painter);
    drawImage(painter);
    drawTitle(painter);
    if (UX::showsFocusRing(*this) && canBecomeKeyView())
        drawFocusRingMask(painter);
}

void UXButton::drawBezel(QPainter &painter)
{
    const QPainterPath path = bezelPath();
    const QColor color = bezelColor();
    // The shadow falls from the fill only.
    UX::drawWithShadow(painter, bezelShadow(), path.boundingRect().adjusted(-1, -1, 1, 1),
                       [&](QPainter &p) { UX::fillPath(p, path, color); });
    // Stroked after the shadow call has finished, so the border casts no shadow of its own.
    bezelStrokeGradient().drawInBezierPath(painter, bezelStrokePath(), -90);
}

void UXButton::drawImage(QPainter &painter)
{
    const QImage image = effectiveImage();
    if (!image.isNull())
        UX::drawInRect(painter, image, imageRect(), 1.0);
}

void UXButton::drawTitle(QPainter &painter)
{
    const std::optional<UXAttributedString> text = attributedTitle();
    if (!text)
        return;
    const QRectF rect = titleRect();
    UX::drawText(painter, [&] { UX::drawInRect(*text, &painter, rect); });
}

void UXButton::drawFocusRingMask(QPainter &painter)
{
    UX::drawFocusRing(painter, focusRingPath(), bounds());
}

// --- UXPushButton ---------------------------------------------------------------

QRectF UXPushButton::bezelRect() const
{
    // Half a unit is left free on each side: a 100 by 30 button gives a bezel from 0.5 to 99.5
    // across and 0.5 to 29.5 down. The rectangle is symmetric, so mirroring leaves it where it is.
    return invertLayoutRectIfDirectionIsRightToLeft(
        QRectF(0.5, 0.5, bounds().width() - 1, bounds().height() - 1));
}

QPainterPath UXPushButton::bezelPath() const
{
    return UX::bezierPathWithRoundedRect(bezelRect(), 4);
}

// Disabled wins over pressed, and pressed over resting; the style picks the colour within the last
// two. The result is a reference, so an override must return a gradient that outlives the call.
const UXGradient &UXPushButton::bezelFillGradient() const
{
    if (!isEnabled())
        return UX::velkaDisabledButtonBackgroundGradient();
    const UXButtonStyle s = style();
    if (isHighlighted())
        return s == UXButtonStyleGreen ? UX::velkaPushedGreenButtonBackgroundGradient()
               : s == UXButtonStyleRed ? UX::velkaPushedRedButtonBackgroundGradient()
                                       : UX::velkaPushedButtonBackgroundGradient();
    return s == UXButtonStyleGreen ? UX::velkaGreenButtonBackgroundGradient()
           : s == UXButtonStyleRed ? UX::velkaRedButtonBackgroundGradient()
                                   : UX::velkaButtonBackgroundGradient();
}

QColor UXPushButton::bezelStrokeColor() const
{
    if (!isEnabled())
        return UX::velkaButtonBorderColor();
    const UXButtonStyle s = style();
    if (isHighlighted())
        return s == UXButtonStyleGreen ? UX::velkaPushedGreenButtonBorderColor()
               : s == UXButtonStyleRed ? UX::velkaPushedRedButtonBorderColor()
                                       : UX::velkaPushedButtonBorderColor();
    return s == UXButtonStyleGreen ? UX::velkaGreenButtonBorderColor()
           : s == UXButtonStyleRed ? UX::velkaRedButtonBorderColor()
                                   : UX::velkaButtonBorderColor();
}

// Pressed, the offset and blur grow from 1 and 2 to 2 and 3, and drawBezel() uses the result as an
// inner shadow instead of a drop shadow. A negative height points down the screen.
UXShadow UXPushButton::bezelShadow() const
{
    if (!isEnabled())
        return UXShadow{UX::velkaButtonShadowColor(), QSizeF(0, -1), 2};
    const UXButtonStyle s = style();
    if (isHighlighted())
        return UXShadow{s == UXButtonStyleGreen ? UX::velkaPushedGreenButtonShadowColor()
                        : s == UXButtonStyleRed ? UX::velkaPushedRedButtonShadowColor()
                                                : UX::velkaPushedButtonShadowColor(),
                        QSizeF(0, -2), 3};
    return UXShadow{s == UXButtonStyleGreen ? UX::velkaGreenButtonShadowColor()
                    : s == UXButtonStyleRed ? UX::velkaRedButtonShadowColor()
                                            : UX::velkaButtonShadowColor(),
                    QSizeF(0, -1), 2};
}

QColor UXPushButton::titleColor() const
{
    if (!isEnabled())
        return UX::velkaInactiveControlTitleColor();
    return style() == UXButtonStyleGreen || style() == UXButtonStyleRed ? UX::velkaDefaultButtonTitleColor()
                                                                          : UX::velkaPopoverTitleColor();
}

// Does not call the base version, so bezelColor(), bezelStrokeGradient() and bezelStrokePath()
// have no effect on a push button's bezel.
void UXPushButton::drawBezel(QPainter &painter)
{
    const UXShadow shadow = bezelShadow();
    const QPainterPath path = bezelPath();
    const bool highlighted = isHighlighted();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Takes the painter as a parameter because drawWithShadow() passes in the one to draw with.
    // Unlike in the base class, the border is part of the shape that casts the shadow.
    const auto fillAndStroke = [&](QPainter &p) {
        bezelFillGradient().drawInBezierPath(p, path, 270);
        UX::strokePath(p, path, bezelStrokeColor(), 0.5);
    };
    if (highlighted) {
        // The fill has to come first, or it would cover the inner shadow.
        fillAndStroke(painter);
        drawInnerShadow(painter, path, shadow.shadowColor, shadow.shadowOffset, shadow.shadowBlurRadius);
    } else {
        UX::drawWithShadow(painter, shadow, path.boundingRect().adjusted(-1, -1, 1, 1), fillAndStroke);
    }
    painter.restore();
}

void UXPushButton::drawInnerShadow(QPainter &painter, const QPainterPath &path, const QColor &color,
                                   const QSizeF &offset, double blurRadius)
{
    if (path.isEmpty() || !color.isValid() || color.alpha() == 0)
        return;
    const double ratio = UX::devicePixelRatio(painter);
    // From here on lengths are device pixels. At a ratio of 2, a blur radius of 3 gives a sigma of
    // 3 / 2 * 2 = 3, and an offset of (0, -2) gives dy = 4.
    const double sigma = blurRadius / 2 * ratio;
    const int dx = int(std::lround(offset.width() * ratio));
    const int dy = int(std::lround(-offset.height() * ratio)); // device y grows downwards
    // Room for the blur plus the larger shift. With too little, the lookups below would leave the
    // image for pixels near the edge, read a shade of 0 and paint them at full strength.
    const int margin = UX::blurMarginPixels(sigma) + std::max(std::abs(dx), std::abs(dy)) + 1;

    // The path's coverage, the clip of the shadow.
    UXPainterLayer layer(painter, path.boundingRect(), margin);
    layer.painter().setRenderHint(QPainter::Antialiasing, true);
    // The black itself is not used; the steps below read only the alpha.
    UX::fillPath(layer.painter(), path, Qt::black);
    const QImage &shape = layer.image();
    const QImage blurred = UX::blurredAlpha(shape, sigma);

    // Inside the path, the opaque colour wherever the offset shadow of the
    // shape does not fall: a band along the edges the offset points away
    // from. Then at the colour's own alpha.
    const int w = shape.width(), h = shape.height();
    QImage result(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the loop skips those outside the path, so they must
    // be cleared here.
    result.fill(Qt::transparent);
    const double alpha = color.alphaF();
    for (int y = 0; y < h; ++y) {
        const QRgb *shapeRow = reinterpret_cast<const QRgb *>(shape.constScanLine(y));
        QRgb *out = reinterpret_cast<QRgb *>(result.scanLine(y));
        // Reading at (x - dx, y - dy) shifts the blurred shape by (dx, dy). With dy = 4, pixels
        // just under the top edge read from above the path, where the shade is low, and come out
        // dark; pixels at the bottom edge read from well inside and stay almost clear.
        const int sy = y - dy;
        for (int x = 0; x < w; ++x) {
            const int coverage = qAlpha(shapeRow[x]);
            if (coverage == 0)
                continue;
            const int sx = x - dx;
            const int shade = (sx >= 0 && sx < w && sy >= 0 && sy < h) ? blurred.constScanLine(sy)[sx] : 0;
            // Full coverage, a shade of 51 and a colour alpha of 0.5 give 1 * (1 - 0.2) * 0.5 =
            // 0.4, stored as 102. The image format is premultiplied, so the colour parts are
            // scaled by the same factor: a red of 200 becomes 80.
            const double a = coverage / 255.0 * (1.0 - shade / 255.0) * alpha;
            const int a8 = int(std::lround(a * 255));
            out[x] = qRgba(int(std::lround(color.red() * a)), int(std::lround(color.green() * a)),
                           int(std::lround(color.blue() * a)), a8);
        }
    }
    // Placed in device pixels at the layer's own corner, so the result lines up with the shape it
    // was computed from without being scaled.
    UX::drawImageAtDevicePoint(painter, layer.deviceRect().topLeft(), result);
}

// --- UXLittleButton -------------------------------------------------------------

UXLittleButton::UXLittleButton(const QRectF &frame, QWidget *parent) : UXButton(frame, parent)
{
    setTag(0);
}

// No bezel is drawn, but this rectangle still feeds the inherited focusRingPath(), so the ring is
// laid out from the full bounds.
QRectF UXLittleButton::bezelRect() const
{
    return bounds();
}

QPainterPath UXLittleButton::bezelPath() const
{
    return UX::bezierPathWithRect(bezelRect());
}

QRectF UXLittleButton::imageRect() const
{
    // Goes past the layout manager: the image is centred at its own size, whatever layout is set.
    return invertLayoutRectIfDirectionIsRightToLeft(UXGRCenterInRect(bounds(), UX::imageSize(effectiveImage())));
}
