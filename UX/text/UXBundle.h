// UXBundle: a folder of the program's resources and its localisations.
//
//   Resources/
//     en.lproj/Localizable.stringsdict      plural forms of the English keys
//     ru.lproj/Localizable.strings          "English key" = "Russian text";
//     ru.lproj/Localizable.stringsdict
//
// The main bundle is the folder ":/Resources" compiled into the program
// from UX/Resources/. A localisation is a "<name>.lproj" folder; the one in
// use is the first of the user's preferred languages (UXLocale) that the
// bundle ships, else the development localisation ("en"). Tests make
// bundles of their own over a temporary directory.
//
// Tables are read once and kept, per localisation and table name, through
// the bounded reader (a bundle may be anybody's); a table that cannot be
// read or does not parse is logged and counts as missing. Thread-safe.
#pragma once

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

class UXBundle
{
public:
    explicit UXBundle(QString resourcePath, QVariantMap infoDictionary = {},
                      QString developmentLocalization = QStringLiteral("en"));
    UXBundle(const UXBundle &) = delete;
    UXBundle &operator=(const UXBundle &) = delete;

    static UXBundle &mainBundle();

    const QString &resourcePath() const { return m_ResourcePath; }
    const QVariantMap &infoDictionary() const { return m_InfoDictionary; }
    const QString &developmentLocalization() const { return m_DevelopmentLocalization; }

    // The names of the "<name>.lproj" folders, sorted.
    QStringList localizations() const;
    // The localisations for the preferred languages now in force, best first;
    // never empty (the development localisation when nothing matches).
    QStringList preferredLocalizations() const;
    // For each preferred language (BCP 47, "_" taken as "-"), the shipped
    // localisation of that exact name, else of its prefixes ("zh-Hans-CN",
    // "zh-Hans", "zh"), compared without regard to case.
    static QStringList preferredLocalizationsFromArray(const QStringList &localizations,
                                                       const QStringList &preferences);

    // Path of "name.type" (just "name" when the type is empty): in the folder
    // itself, else in the current localisation, else in the development one;
    // empty when there is none.
    QString pathForResource(const QString &name, const QString &type) const;

    // The text of the key in the current localisation's table (default
    // "Localizable"); when the table lacks the key, the value if it is not
    // empty, else the key.
    QString localizedStringForKey(const QString &key, const QString &value = {},
                                  const QString &table = {}) const;

    // The "stringsdict" table of that name for the current localisation, or
    // nothing. Loaded tables are kept; a missing one is looked for again on
    // every call.
    std::optional<QVariantMap> stringsDictionaryForTable(const QString &table) const;

private:
    QString localizedPath(const QString &localization, const QString &file) const;
    // Called with m_Mutex held.
    void reportBrokenTable(const QString &path, const QString &error) const;

    const QString m_ResourcePath;
    const QVariantMap m_InfoDictionary;
    const QString m_DevelopmentLocalization;

    mutable QMutex m_Mutex;
    mutable std::optional<QStringList> m_Localizations;
    // "<localization>/<table>" → entries; a missing table is kept as empty.
    mutable QHash<QString, QHash<QString, QString>> m_StringsTables;
    // "<localization>/<table>" → loaded stringsdict tables only.
    mutable QHash<QString, QVariantMap> m_StringsDictionaryCache;
    // Paths of tables that did not parse, logged once.
    mutable QSet<QString> m_BrokenTables;
};
