// UXFRScrollView: a scrolled text area for the add-rule sheet's addresses,
// with a border ring of its own: the normal border, or the error border
// (red by default) that marks input to correct. UXFRTooltip: a small note
// in a red-bordered white box.
//
//   auto *area = new UXFRScrollView(QRectF(20, 60, 300, 80));
//   area->textView()->setPlainText(...);          // the editable text
//   area->showErrorBorder();                      // red ring; showBorder() back
//
// The ring is drawn inside the bounds, 2 points wide; the text lies inside
// it. Main thread.
#pragma once

#include "UX/text/UXAttributedString.h"
#include "UX/toolkit/UXView.h"

#include <QColor>
#include <QFont>
#include <QPlainTextEdit>
#include <QPointer>
#include <optional>

class UXFRScrollView : public UXView
{
public:
    static constexpr double kBorderWidth = 2;

    explicit UXFRScrollView(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    // The text inside (owned by the view).
    QPlainTextEdit *textView() const { return m_TextView; }

    bool isBorderVisible() const { return m_IsBorderVisisble; }
    bool isErrorBorderVisible() const { return m_IsErrorBorderVisible; }
    // The normal border on and the error border off.
    void showBorder();
    void hideBorder();
    // The error border on and the normal border off.
    void showErrorBorder();
    void hideErrorBorder();
    // The system control colour unless set.
    QColor borderColor() const;
    void setBorderColor(const QColor &color);
    // Red unless set.
    QColor errorBorderColor() const;
    void setErrorBorderColor(const QColor &color);
    // The colour the ring is drawn in, if any.
    std::optional<QColor> ringColor() const;

    // Ranges of the text underlined with a thick (2-point) line in the
    // colour, drawn over the text and following it as it scrolls; an empty
    // list removes them.
    static constexpr double kErrorUnderlineThickness = 2;
    void setErrorUnderlines(const QList<UXRange> &ranges, const QColor &color);
    const QList<UXRange> &errorUnderlines() const { return m_ErrorUnderlines; }
    // The underlines' rectangles in the text view's viewport coordinates.
    QList<QRectF> errorUnderlineRects() const;

protected:
    void layout() override;
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;

private:
    QPointer<QPlainTextEdit> m_TextView;
    QPointer<QWidget> m_UnderlineOverlay;
    QList<UXRange> m_ErrorUnderlines;
    QColor m_ErrorUnderlineColor;
    bool m_IsBorderVisisble = true;
    bool m_IsErrorBorderVisible = false;
    std::optional<QColor> m_BorderColor;
    std::optional<QColor> m_ErrorBorderColor;
};

class UXFRTooltip : public UXView
{
public:
    explicit UXFRTooltip(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    QString title() const { return m_Title; }
    void setTitle(const QString &title);
    // The 12-point system font unless set.
    QFont font() const;
    void setFont(const QFont &font);
    // Red unless set.
    QColor titleColor() const;
    void setTitleColor(const QColor &color);

    // Null for an empty title.
    std::optional<UXAttributedString> attributedTitle() const;
    QRectF titleRect() const;
    // The title's size plus 13 both ways, or the bounds' size without a title.
    QSizeF intrinsicContentSize() const;

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;

private:
    QString m_Title;
    std::optional<QFont> m_Font;
    std::optional<QColor> m_TitleColor;
};
