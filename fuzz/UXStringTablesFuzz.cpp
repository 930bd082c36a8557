// Fuzz target: the string tables ("Localizable.strings"), the plural tables
// (XML property lists of "Localizable.stringsdict"), the plural rules and the
// putting in of values.
//
// Input: a strings table; after a "\0\0", a plural table.
#include "UX/text/NSBundle+UX.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/text/UXPropertyList.h"
#include "UX/text/UXStringsFile.h"
#include "fuzz/FuzzSupport.h"

#include <cstdlib>

namespace {

const QString kLocalizations[] = {QStringLiteral("en"), QStringLiteral("ru"), QStringLiteral("pt-BR")};
const quint64 kNumbers[] = {0, 1, 2, 5, 11, 21, 22, 25, 101, 111, 1000001, ~quint64(0)};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    VKFuzz::setUp("UXStringTablesFuzz");
    const QList<QByteArray> parts = VKFuzz::parts(VKFuzz::bytes(data, size), 2);

    QString error;
    if (const auto table = UXStringsFile::read(parts.value(0), &error)) {
        // Translations are formats of their own: values go in as texts.
        for (auto it = table->cbegin(); it != table->cend(); ++it)
            (void)UX::stringWithFormat(it.value(), QStringList{QStringLiteral("1"), QStringLiteral("%@")});
    } else if (error.isEmpty()) {
        std::abort(); // a refused table says why
    }

    error.clear();
    const std::optional<QVariant> root = UXPropertyList::read(parts.value(1), &error);
    if (!root) {
        if (error.isEmpty())
            std::abort();
        return 0;
    }
    const QVariantMap dictionary = root->toMap();
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        const QVariantMap entry = it.value().toMap();
        const QString format = entry.value(QStringLiteral("NSStringLocalizedFormatKey")).toString();
        for (const QString &localization : kLocalizations) {
            for (const quint64 n : kNumbers) {
                const QString category = UX::pluralCategory(localization, n);
                if (category.isEmpty())
                    std::abort();
                const QString expanded = UX::expandVariableInFormat(format, entry, localization, n);
                (void)UX::stringWithFormat(expanded, QString::number(n));
            }
        }
    }
    return 0;
}
