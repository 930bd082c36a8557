// UXPropertyListView: rows of a key and a value in two columns, each row
// with an optional accessory view after its value; the popover's scan
// results list their counters with it.
//
//   auto *list = new UXPropertyListView(QRectF(20, 20, 260, 80));
//   list->addPropertyWithValue(UX::localizedStringValue(12), UX::localizedString("Threats detected"));
//   list->addPropertyWithValue(UX::localizedStringValue(1840), UX::localizedString("Objects scanned"), infoButton);
//   list->replacePropertyAtIndex(0, UX::localizedStringValue(13));        // a new value, same key and view
//
// The view is not flipped: row 0 is the lowest and each row added goes
// above the others (add them from the bottom up). Keys take their natural
// width plus 10 points, values theirs; when a row is wider than the view
// its value gives way (cut at the tail with "…"), down to 10 points, and
// then its key. Columns and rows only grow while rows exist (a shorter
// value keeps the wider column); removing every row resets the heights.
// The list owns the accessory views: one replaced or removed is deleted,
// unless the new item keeps it. Main thread.
#pragma once

#include "UX/text/UXAttributedString.h"
#include "UX/toolkit/NSView+UXUILayoutDirection.h"
#include "UX/toolkit/UXGrid.h"
#include "UX/toolkit/UXView.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QString>

// One row; a value.
class UXPropertyItem
{
public:
    UXPropertyItem(const QString &value, const QString &key, UXView *view = nullptr)
        : m_Key(key), m_Value(value), m_View(view)
    {
    }

    QString key() const { return m_Key; }
    QString value() const { return m_Value; }
    UXView *view() const { return m_View; }

private:
    QString m_Key;
    QString m_Value;
    QPointer<UXView> m_View;
};

class UXPropertyListView : public UXView
{
public:
    explicit UXPropertyListView(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    // The system font at 13 points unless set; a change lays every row out again.
    QFont font() const { return m_Font; }
    void setFont(const QFont &font);
    // Grey 164 unless set.
    QColor color() const { return m_Color; }
    void setColor(const QColor &color);
    UXTextAlignment keyAlignment() const { return m_KeyAlignment; }
    void setKeyAlignment(UXTextAlignment alignment);
    UXTextAlignment valueAlignment() const { return m_ValueAlignment; }
    void setValueAlignment(UXTextAlignment alignment);
    // Truncating at the tail unless set.
    UXLineBreakMode valueLineBreakMode() const { return m_ValueLineBreakMode; }
    void setValueLineBreakMode(UXLineBreakMode mode);

    int count() const { return int(m_Items.size()); }
    UXPropertyItem propertyAtIndex(int index) const;

    void addProperty(const UXPropertyItem &item);
    void addPropertyWithValue(const QString &value, const QString &key, UXView *view = nullptr);
    void replacePropertyAtIndex(int index, const UXPropertyItem &item);
    void replacePropertyAtIndex(int index, const QString &value, const QString &key, UXView *view);
    // Replace one part, keep the other two (the key's has a name of its own:
    // a value and a key are both texts).
    void replacePropertyAtIndex(int index, const QString &value);
    void replacePropertyKeyAtIndex(int index, const QString &key);
    void replacePropertyAtIndex(int index, UXView *view);
    void removePropertyAtIndex(int index);
    void removeAllProperties();

    // The two columns' widths by the rows' heights; (0, 0) without rows.
    QSizeF intrinsicContentSize() const;
    const UXGrid &grid() const { return m_Grid; }

    // Each row's key, a blank, its value and a line feed.
    QString accessibilityValue() const;
    QString accessibilityLabel() const { return m_AccessibilityLabel; }
    void setAccessibilityLabel(const QString &label);

    UXTextAttributes keyAttributes() const;
    UXTextAttributes valueAttributes() const;
    // Where row i's key and value texts are drawn (mirrored in right to left).
    QRectF keyTextRectAtIndex(int index) const;
    QRectF valueTextRectAtIndex(int index) const;

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;

private:
    UXAttributedString attributedKeyAtIndex(int index) const;
    UXAttributedString attributedValueAtIndex(int index) const;
    void rearrangePropertyAtIndex(int index);
    void rearrangeAllViews();
    void rearrangePropertyViewAtIndex(int index);
    void rearrangeAll();
    QRectF textRect(const UXAttributedString &text, const QRectF &cell) const;
    void insertView(const UXPropertyItem &item);
    void dropView(UXView *view, const UXPropertyItem *keeper);
    void changed();

    QFont m_Font;
    QColor m_Color;
    UXTextAlignment m_KeyAlignment = UXTextAlignmentLeft;
    UXTextAlignment m_ValueAlignment = UXTextAlignmentLeft;
    UXLineBreakMode m_ValueLineBreakMode = UXLineBreakByTruncatingTail;
    QList<UXPropertyItem> m_Items;
    UXGrid m_Grid;
    QString m_AccessibilityLabel;
};
