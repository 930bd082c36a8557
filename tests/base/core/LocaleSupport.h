// Switches the C library's locale to one whose decimal separator is a comma
// (de_DE), for tests of locale independence. The locale is compiled into a
// temporary directory when the system has not installed it.
#pragma once

#include <QProcess>
#include <QTemporaryDir>

#include <clocale>
#include <cstdlib>
#include <string>

namespace KRTest {

inline bool haveCommaLocale()
{
    static const bool available = [] {
        const std::string previous = setlocale(LC_ALL, nullptr);
        bool ok = setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        if (!ok) {
            static QTemporaryDir dir;
            if (dir.isValid()) {
                QProcess::execute(QStringLiteral("localedef"),
                                  {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                                   QStringLiteral("UTF-8"), dir.filePath(QStringLiteral("de_DE.UTF-8"))});
                setenv("LOCPATH", dir.path().toLocal8Bit().constData(), 1);
                ok = setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
            }
        }
        setlocale(LC_ALL, previous.c_str());
        return ok;
    }();
    return available;
}

// While it lives, the process runs under de_DE.UTF-8 (decimal comma).
class ScopedCommaLocale
{
public:
    ScopedCommaLocale() : m_Previous(setlocale(LC_ALL, nullptr))
    {
        m_Active = haveCommaLocale() && setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~ScopedCommaLocale() { setlocale(LC_ALL, m_Previous.c_str()); }
    bool isActive() const { return m_Active; }

private:
    std::string m_Previous;
    bool m_Active = false;
};

} // namespace KRTest
