/*
 * Judges the whole text at each edit and answers Acceptable or Invalid, never Intermediate.
 */
#include "UX/toolkit/UXNumberFormatter.h"

#include <QApplication>

UXNumberFormatter::UXNumberFormatter(QObject *parent)
    : QValidator(parent)
    , m_Beep([] { QApplication::beep(); })
{
}

bool UXNumberFormatter::isPartialStringValid(const QString &partialString)
{
    // Comparing with the ASCII range also refuses digits of other scripts, which QChar::isDigit
    // would take.
    for (const QChar c : partialString) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

QValidator::State UXNumberFormatter::validate(QString &input, int &) const
{
    if (isPartialStringValid(input))
        return Acceptable;
    if (m_Beep)
        m_Beep();
    return Invalid;
}
