// UXNumberFormatter: lets only digits into a text field. An edit that
// leaves anything but "0" to "9" (a sign, a blank, a letter) is refused with
// a beep; the empty text is allowed.
//
//   portField->setFormatter(new UXNumberFormatter);
#pragma once

#include <QValidator>

#include <functional>

class UXNumberFormatter : public QValidator
{
public:
    explicit UXNumberFormatter(QObject *parent = nullptr);

    // The empty text, or digits only.
    static bool isPartialStringValid(const QString &partialString);
    State validate(QString &input, int &pos) const override;

    // What sounds at a refusal (QApplication::beep by default).
    void setBeep(std::function<void()> beep) { m_Beep = std::move(beep); }

private:
    std::function<void()> m_Beep;
};
