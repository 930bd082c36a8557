// UXPreferencesToolbarButton: a page button of the preferences' home page:
// an image above a centred title, darker while pressed.
//
//   auto *button = toolbarView->makeButtonForRow(0, UX::localizedString("Scanner"),
//                                                UX::imageNamed("preferences_scanner"));
//   button->setTag(1);
//   button->setTarget(this, &UXPreferencesToolbarViewController::_openPreferences);
//
// Geometry (not flipped: y up): the title at the bottom edge, centred; the
// image centred above it, 10 points higher; both mirrored in a right-to-left
// layout (the image is stored mirrored too). Pressed (highlighted), the
// title is 30% lighter and the image's own pixels 25% darker.
//
// A press follows the mouse: pressed only while the pointer is inside, and
// released inside it clicks (performClick()). The space key flashes the
// button for 0.1 s and then clicks. While a modal panel or alert runs the
// button takes no presses (mouse, keys, accessibility). Changes of the
// title, image or font fire contentChanged, which the toolbar view follows.
// Main thread.
#pragma once

#include "base/KRSignal.h"
#include "UX/text/UXAttributedString.h"
#include "UX/toolkit/UXControl.h"
#include "base/KRScheduler.h"

#include <QImage>

class UXPreferencesToolbarButton : public UXControl
{
public:
    explicit UXPreferencesToolbarButton(const QRectF &frame = QRectF(), QWidget *parent = nullptr);
    ~UXPreferencesToolbarButton() override;

    QString title() const { return m_Title; }
    void setTitle(const QString &title);
    QImage image() const { return m_Image; }
    // Stored mirrored in a right-to-left layout.
    void setImage(const QImage &image);
    // The system font of 12 points unless set.
    void setFont(const QFont &font) override;

    bool isHighlighted() const { return m_Highlighted; }
    void setHighlighted(bool highlighted);
    bool isDisabledByModalPanel() const { return m_DisabledByModalPanel; }
    void setDisabledByModalPanel(bool disabled) { m_DisabledByModalPanel = disabled; }

    // Sends the action; nothing while a modal panel runs.
    void performClick();
    QString accessibilityLabel() const { return m_Title; }
    bool accessibilityPerformPress();

    // Drawing.
    QRectF titleRect() const;
    QRectF imageRect() const;
    QColor titleColor() const;
    UXTextAttributes titleAttributes() const;
    UXAttributedString attributedTitle() const;
    QImage effectiveImage() const;
    // Width: the wider of title and image; height: image, title and 10
    // points between them.
    QSizeF fittingSize() const;
    QSizeF intrinsicContentSize() const;

    KRSignal<> contentChanged;

    static constexpr double kTitleImageSpacing = 10;

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void mouseDown(const UXEvent &event) override;
    void rightMouseDown(const UXEvent &event) override;
    void keyDown(const UXEvent &event) override;

private:
    QString m_Title;
    QImage m_Image;
    bool m_Highlighted = false;
    bool m_DisabledByModalPanel = false;
    KRScheduler *m_FlashScheduler = nullptr;
    KRScheduler::TimerId m_FlashTimer = 0;
    KRSubscriptions m_Subscriptions;
};
