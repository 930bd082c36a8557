// Helpers of the text tests.
#pragma once

#include "UX/text/UXLocale.h"
#include "tests/support/QtPrinting.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <ostream>

namespace UXTextTest {

// Sets the preferred languages and the locale for one test; puts back what
// the environment says when it ends.
class LocaleScope
{
public:
    LocaleScope(const QStringList &languages, const QLocale &locale)
    {
        UXLocale::setPreferredLanguages(languages);
        UXLocale::setCurrentLocale(locale);
    }
    ~LocaleScope() { UXLocale::reset(); }
    LocaleScope(const LocaleScope &) = delete;
    LocaleScope &operator=(const LocaleScope &) = delete;
};

// A bundle folder in a temporary directory.
class BundleFolder
{
public:
    QString path() const { return m_Dir.path(); }
    void write(const QString &relativePath, const QByteArray &content) const
    {
        const QString file = m_Dir.filePath(relativePath);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(content);
    }

private:
    QTemporaryDir m_Dir;
};

// A stringsdict document around the given entries.
inline QByteArray plist(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

} // namespace UXTextTest
