/*
 * Turns an XML property list into nested QVariants with a recursive reader over QXmlStreamReader.
 * document() checks the frame, value() reads one element and calls itself for the contents of dict
 * and array, and nextElement() moves from one sibling to the next. They share the stream position:
 * value() starts on a start element and, when it succeeds, leaves the stream on the matching end
 * element. A failure returns an empty optional through each level, while the text of the first
 * error stays in m_Error.
 */
#include "UX/text/UXPropertyList.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>
#include <QXmlStreamReader>

namespace {

// Bounds the recursion of value(), so that a deeply nested document cannot exhaust the stack. The
// root counts as depth 0.
constexpr int kMaxDepth = 64;

class Reader
{
public:
    explicit Reader(const QByteArray &xml) : m_Xml(xml) {}

    std::optional<QVariant> document()
    {
        if (!nextElement())
            return fail(QStringLiteral("no root element"));
        if (m_Xml.name() != QLatin1String("plist"))
            return fail(QStringLiteral("root element is not plist"));
        if (!nextElement())
            return fail(QStringLiteral("empty plist"));
        std::optional<QVariant> root = value(0);
        if (!root)
            return std::nullopt;
        // Nothing but the closing </plist> may follow.
        if (nextElement())
            return fail(QStringLiteral("more than one value in plist"));
        // nextElement() stopped at the end of the root or at an error. Reading on to the end of
        // the document makes the parser report anything malformed after the root.
        while (!m_Xml.atEnd() && !m_Xml.hasError())
            m_Xml.readNext();
        if (m_Xml.hasError())
            return fail(m_Xml.errorString());
        return root;
    }

    QString error() const { return m_Error; }

private:
    // Moves to the next start element inside the current one; false at its end.
    bool nextElement()
    {
        while (!m_Xml.atEnd()) {
            switch (m_Xml.readNext()) {
            case QXmlStreamReader::StartElement:
                return true;
            case QXmlStreamReader::EndElement:
            case QXmlStreamReader::Invalid:
                // End of the enclosing element and a parse error both give false, so callers look
                // at hasError() to tell them apart.
                return false;
            case QXmlStreamReader::Characters:
                if (!m_Xml.isWhitespace()) {
                    // Raising the error in the stream itself stops further reading and lets the
                    // hasError() checks of the callers see it.
                    m_Xml.raiseError(QStringLiteral("text outside a value"));
                    return false;
                }
                break;
            default:
                break; // declaration, DOCTYPE, comments, processing instructions
            }
        }
        return false;
    }

    std::optional<QVariant> fail(const QString &why)
    {
        // The first failure wins, since it is the closest to the cause. The parser's own message
        // goes before the given reason, which is why callers pass an empty reason when the stream
        // already has an error.
        if (m_Error.isEmpty()) {
            m_Error = m_Xml.hasError() ? m_Xml.errorString() : why;
            if (m_Xml.lineNumber() > 0)
                m_Error += QStringLiteral(" (line %1)").arg(m_Xml.lineNumber());
        }
        return std::nullopt;
    }

    std::optional<QString> text()
    {
        // Consumes everything up to the matching end element; a child element inside counts as an
        // error.
        const QString content = m_Xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (m_Xml.hasError())
            return std::nullopt;
        return content;
    }

    // The value whose start element the reader is on.
    std::optional<QVariant> value(int depth)
    {
        if (depth > kMaxDepth)
            return fail(QStringLiteral("nesting too deep"));
        const QStringView name = m_Xml.name();
        if (name == QLatin1String("dict")) {
            QVariantMap map;
            while (nextElement()) {
                if (m_Xml.name() != QLatin1String("key"))
                    return fail(QStringLiteral("dict entry without a key"));
                const std::optional<QString> key = text();
                if (!key)
                    return fail({});
                if (!nextElement())
                    return fail(QStringLiteral("key \"%1\" without a value").arg(*key));
                // The recursive call ends on the item's end element, so the next nextElement()
                // finds the following key or the end of the dict.
                std::optional<QVariant> item = value(depth + 1);
                if (!item)
                    return std::nullopt;
                // A repeated key replaces the earlier value.
                map.insert(*key, *item);
            }
            // The loop also ends on a parse error, and without this check a half-read dict would
            // pass as complete.
            if (m_Xml.hasError())
                return fail({});
            return QVariant(map);
        }
        if (name == QLatin1String("array")) {
            QVariantList list;
            while (nextElement()) {
                std::optional<QVariant> item = value(depth + 1);
                if (!item)
                    return std::nullopt;
                list.append(*item);
            }
            if (m_Xml.hasError())
                return fail({});
            return QVariant(list);
        }
        if (name == QLatin1String("true") || name == QLatin1String("false")) {
            // Decided before text() moves the stream on, because name is a view into the reader's
            // current element.
            const bool flag = name == QLatin1String("true");
            const std::optional<QString> content = text();
            if (!content || !content->trimmed().isEmpty())
                return fail(QStringLiteral("boolean with content"));
            return QVariant(flag);
        }
        // A copy, since the view in name does not outlive the move made by text().
        const QString element = name.toString();
        const std::optional<QString> content = text();
        if (!content)
            return fail({});
        if (element == QLatin1String("string"))
            return QVariant(*content);
        if (element == QLatin1String("integer")) {
            bool ok = false;
            const qlonglong number = content->trimmed().toLongLong(&ok);
            if (!ok)
                return fail(QStringLiteral("bad integer \"%1\"").arg(*content));
            return QVariant(number);
        }
        if (element == QLatin1String("real")) {
            bool ok = false;
            const double number = content->trimmed().toDouble(&ok);
            if (!ok)
                return fail(QStringLiteral("bad real \"%1\"").arg(*content));
            return QVariant(number);
        }
        if (element == QLatin1String("date")) {
            QDateTime date = QDateTime::fromString(content->trimmed(), Qt::ISODate);
            if (!date.isValid())
                return fail(QStringLiteral("bad date \"%1\"").arg(*content));
            // A time written with an offset is converted: 12:00 at +02:00 becomes 10:00 UTC.
            return QVariant(date.toUTC());
        }
        if (element == QLatin1String("data")) {
            // Strict decoding counts white space as an error, so data broken over several lines
            // fails here and gets a second try without blanks. Only a failure of that one rejects
            // the element.
            const auto decoded = QByteArray::fromBase64Encoding(
                content->toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
            // Line breaks and indentation inside the data are allowed.
            if (!decoded) {
                QByteArray compact = content->toLatin1();
                compact.replace(' ', "").replace('\n', "").replace('\t', "").replace('\r', "");
                const auto again = QByteArray::fromBase64Encoding(
                    compact, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
                if (!again)
                    return fail(QStringLiteral("bad data"));
                return QVariant(*again);
            }
            return QVariant(*decoded);
        }
        return fail(QStringLiteral("unknown element <%1>").arg(element));
    }

    QXmlStreamReader m_Xml;
    QString m_Error;
};

} // namespace

std::optional<QVariant> UXPropertyList::read(const QByteArray &xml, QString *error)
{
    Reader reader(xml);
    std::optional<QVariant> root = reader.document();
    // The caller's error text is written only on failure and otherwise keeps its old content.
    if (!root && error)
        *error = reader.error();
    return root;
}
