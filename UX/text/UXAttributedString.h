// UXAttributedString: text with attributes over ranges of its characters,
// the interface's rich text (our own type; it is laid out with QTextLayout
// by UXTextLayout).
//
//   UXAttributedString title(QStringLiteral("Scan"), {{NSFontAttributeName, font}});
//   title.appendString(QStringLiteral(" now"), {{NSForegroundColorAttributeName, QColor(Qt::red)}});
//   title.addAttribute(NSUnderlineStyleAttributeName, 1, UXRange{0, 4});
//
// Attributes are a QVariantMap from the names below to values; text without
// attributes is drawn in UX::defaultTextFont() in black. Runs of equal
// attributes are merged, so enumerating an attribute gives its longest
// ranges. Ranges outside the text are clamped to it. A value type, cheap to
// copy; reentrant.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <functional>

class QPainter;

// A range of UTF-16 characters.
struct UXRange
{
    qsizetype location = 0;
    qsizetype length = 0;

    qsizetype end() const { return location + length; }
    bool contains(qsizetype index) const { return index >= location && index < end(); }
    friend bool operator==(const UXRange &, const UXRange &) = default;
};

using UXTextAttributes = QVariantMap;

// Attribute names (inline, so other constants may be built from them).
inline const QString NSFontAttributeName = QStringLiteral("NSFont");                       // QFont, by pixel size
inline const QString NSForegroundColorAttributeName = QStringLiteral("NSColor");           // QColor
inline const QString NSParagraphStyleAttributeName = QStringLiteral("NSParagraphStyle");   // UXParagraphStyle
inline const QString NSUnderlineStyleAttributeName = QStringLiteral("NSUnderline");        // int: 0 none, 1 single
inline const QString NSLinkAttributeName = QStringLiteral("NSLink");                       // QUrl: opened by the system
inline const QString NSAttachmentAttributeName = QStringLiteral("NSAttachment");           // UXTextAttachment, on U+FFFC
inline const QString UXLinkAttributeName = QStringLiteral("UXLinkAttributeName");          // QUrl: handled by the control

enum UXLineBreakMode : unsigned {
    UXLineBreakByWordWrapping = 0, // long words break anywhere
    UXLineBreakByCharWrapping = 1,
    UXLineBreakByClipping = 2, // one line per paragraph
    // One line per paragraph; what does not fit gives way to "…" at the
    // start, the end or the middle.
    UXLineBreakByTruncatingHead = 3,
    UXLineBreakByTruncatingTail = 4,
    UXLineBreakByTruncatingMiddle = 5,
};

struct UXParagraphStyle
{
    // Qt::AlignLeft, AlignRight, AlignHCenter or AlignJustify.
    Qt::Alignment alignment = Qt::AlignLeft;
    UXLineBreakMode lineBreakMode = UXLineBreakByWordWrapping;
    // Points between the end of this paragraph and the next one (none after the last).
    double paragraphSpacing = 0;
    friend bool operator==(const UXParagraphStyle &, const UXParagraphStyle &) = default;
};

// An image inside the text. Its bottom sits on the baseline moved by the
// offset (a negative y lowers it below the baseline).
struct UXTextAttachment
{
    QImage image;
    QPointF baselineOffset;

    // The image's size in points.
    QSizeF size() const { return image.isNull() ? QSizeF() : image.deviceIndependentSize(); }
    friend bool operator==(const UXTextAttachment &a, const UXTextAttachment &b)
    {
        return a.baselineOffset == b.baselineOffset && a.image == b.image;
    }
};

Q_DECLARE_METATYPE(UXParagraphStyle)
Q_DECLARE_METATYPE(UXTextAttachment)

enum UXAttributeEnumerationOptions : unsigned {
    UXAttributeEnumerationReverse = 1,
};

class UXAttributedString
{
public:
    // A run of characters that share their attributes.
    struct Run
    {
        UXRange range;
        UXTextAttributes attributes;
        friend bool operator==(const Run &, const Run &) = default;
    };
    using AttributeBlock = std::function<void(const QVariant &value, UXRange range, bool *stop)>;

    UXAttributedString() = default;
    explicit UXAttributedString(const QString &string, const UXTextAttributes &attributes = {});

    // One attachment character (U+FFFC) showing the image; the attributes,
    // when given, cover it too.
    static UXAttributedString attributedStringWithImage(const QImage &image, const UXTextAttributes &attributes = {},
                                                        QPointF baselineOffset = {});

    const QString &string() const { return m_String; }
    qsizetype length() const { return m_String.size(); }
    bool isEmpty() const { return m_String.isEmpty(); }
    const QList<Run> &runs() const { return m_Runs; }

    UXTextAttributes attributesAtIndex(qsizetype index, UXRange *effectiveRange = nullptr) const;
    // The value (invalid when absent) and the longest range that shares it.
    QVariant attributeAtIndex(const QString &name, qsizetype index, UXRange *effectiveRange = nullptr) const;

    void setAttributes(const UXTextAttributes &attributes, UXRange range);
    void addAttribute(const QString &name, const QVariant &value, UXRange range);
    void addAttributes(const UXTextAttributes &attributes, UXRange range);
    void removeAttribute(const QString &name, UXRange range);

    // Appends the text with exactly these attributes.
    void appendString(const QString &text, const UXTextAttributes &attributes = {});
    void appendAttributedString(const UXAttributedString &other);

    // The characters of the range with their attributes, moved to start at 0.
    UXAttributedString substringWithRange(UXRange range) const;

    // Calls the block for every longest run of the attribute inside the range,
    // runs without it included (value invalid), in order or in reverse.
    void enumerateAttribute(const QString &name, UXRange range, unsigned options, const AttributeBlock &block) const;

    // Whether any character carries NSLinkAttributeName / UXLinkAttributeName.
    bool isContainURLs() const;
    bool isContainUXLinks() const;

    friend bool operator==(const UXAttributedString &, const UXAttributedString &) = default;

private:
    UXRange clamped(UXRange range) const;
    // Makes a run start at the index and gives that run's position.
    qsizetype splitAt(qsizetype index);
    void mergeRuns();
    template <class Change>
    void changeAttributes(UXRange range, Change change);

    QString m_String;
    // Cover the string in order, without gaps; neighbours differ.
    QList<Run> m_Runs;
};

namespace UX {

// The font of text without a font attribute: the application font at 12
// pixels.
QFont defaultTextFont();

} // namespace UX
