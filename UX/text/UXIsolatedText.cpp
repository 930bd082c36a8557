#include "UX/text/UXIsolatedText.h"

namespace UX {

bool isReorderingCharacter(char32_t c)
{
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) // C0, DEL, C1 (line breaks among them)
        return true;
    switch (c) {
    case 0x061C: // Arabic letter mark
    case 0x200E: // left-to-right mark
    case 0x200F: // right-to-left mark
    case 0x2028: // line separator
    case 0x2029: // paragraph separator: ends every isolate
        return true;
    default:
        break;
    }
    return (c >= 0x202A && c <= 0x202E)    // embeddings and overrides
           || (c >= 0x2066 && c <= 0x2069); // isolates
}

QString neutralizedName(const QString &name)
{
    QString result;
    result.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        // Every character in question lies in the basic plane; a surrogate
        // pair passes whole.
        if (isReorderingCharacter(c.unicode()))
            result.append(kNeutralizedCharacter);
        else
            result.append(c);
    }
    return result;
}

QString isolatedName(const QString &name)
{
    if (name.isEmpty())
        return name;
    return kFirstStrongIsolate + neutralizedName(name) + kPopDirectionalIsolate;
}

} // namespace UX
