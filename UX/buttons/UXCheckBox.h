// UXCheckBox: the check box of settings pages and sheets, drawn by the
// program: a small box, ticked or not, with its title beside it.
//
//   auto *useProxy = new UXCheckBox(QRectF(20, 60, 300, 18));
//   useProxy->setTitle(UX::localizedString("Use proxy server"));
//   useProxy->setTarget(this, &UXUpdatePage::useProxyChecked);   // after each toggle
//   useProxy->setBoolValue(config->proxySettings().isEnabled()); // no action
//   useProxy->setEnabled(!locked);
//
// A click released inside, the space key, performClick() and an
// accessibility press toggle the box and then send the action. They are
// refused while the box is disabled or while a modal session runs (the
// will-run notification sets isDisabledByModalPanel, the did-stop one
// clears it, as for drawn buttons). setState() only shows a value.
//
// Layout (left to right, mirrored in a right-to-left interface): the box at
// the leading edge, centred vertically; the title after a gap, in the rest
// of the width, centred vertically. The title is drawn in the style's colour
// (or the attributed title's own), in the disabled colour while disabled.
// Main thread.
#pragma once

#include "base/KRSignal.h"
#include "UX/text/UXAttributedString.h"
#include "UX/toolkit/UXControl.h"

#include <optional>

struct UXCheckBoxStyle
{
    double boxSize = 14;
    double cornerRadius = 3;
    double titleGap = 6;
    double fontSize = 13;
    QColor titleColor;         // velkaPreferencesControlTitleColor
    QColor disabledTitleColor; // velkaPreferencesControlDisabledTitleColor
    QColor boxBorderColor;     // velkaButtonBorderColor
    QColor checkedFillColor;   // velkaPopoverWindowBackgroundColor
    QColor markColor;          // white
    QColor boxFillColor;       // white

    static const UXCheckBoxStyle &standard();
};

class UXCheckBox : public UXControl
{
public:
    explicit UXCheckBox(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    QString title() const;
    // A plain title, drawn with the style's font and colour.
    void setTitle(const QString &title);
    // A title with attributes of its own (replaces the plain one).
    void setAttributedTitle(const UXAttributedString &title);
    // The title as drawn now (the disabled colour while disabled).
    UXAttributedString attributedTitle() const;

    // 1 ticked, 0 not.
    int state() const { return m_State; }
    void setState(int state);
    bool boolValue() const { return m_State == 1; }
    void setBoolValue(bool value) { setState(value ? 1 : 0); }

    bool isHighlighted() const { return m_Highlighted; }
    bool isDisabledByModalPanel() const { return m_DisabledByModalPanel; }
    void setDisabledByModalPanel(bool disabled) { m_DisabledByModalPanel = disabled; }
    bool acceptsPresses() const { return isEnabled() && !m_DisabledByModalPanel; }

    // Toggles and sends the action; nothing while presses are refused.
    void performClick();
    bool accessibilityPerformPress();

    QRectF boxRect() const;
    QRectF titleRect() const;
    QSizeF intrinsicContentSize() const;
    // The intrinsic size, origin kept.
    void sizeToFit() override;

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void mouseDown(const UXEvent &event) override;
    void keyDown(const UXEvent &event) override;

private:
    void setHighlighted(bool highlighted);

    std::optional<UXAttributedString> m_AttributedTitle;
    QString m_Title;
    int m_State = 0;
    bool m_Highlighted = false;
    bool m_DisabledByModalPanel = false;
    KRSubscriptions m_Subscriptions;
};
