/*
 * Answers Qt's translation lookups for one context from a bundle's string tables. For other
 * contexts, or a null context or text, it returns a null string, on which Qt goes on to the next
 * translator.
 */
#include "UX/text/UXStringTableTranslator.h"

#include "UX/text/UXBundle.h"

#include <QCoreApplication>
#include <QPointer>
#include <cstring>

UXStringTableTranslator::UXStringTableTranslator(QObject *parent, const UXBundle *bundle)
    : QTranslator(parent)
    , m_Bundle(bundle)
{
}

QString UXStringTableTranslator::translate(const char *context, const char *sourceText, const char *,
                                           int) const
{
    if (!context || !sourceText || std::strcmp(context, "Localizable") != 0)
        return QString();
    const QString key = QString::fromUtf8(sourceText);
    const UXBundle &bundle = m_Bundle ? *m_Bundle : UXBundle::mainBundle();
    return bundle.localizedStringForKey(key);
}

bool UXStringTableTranslator::installForApplication()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return false;
    // The application owns it; a new application gets one of its own.
    static QPointer<QTranslator> installed;
    // The QPointer turns null when the application deletes its translator, so a second application
    // in the same process does not meet a dangling pointer here.
    if (installed && installed->parent() == application)
        return true;
    installed = new UXStringTableTranslator(application);
    return QCoreApplication::installTranslator(installed);
}
