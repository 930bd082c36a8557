// UXStringTableTranslator: Qt's translation hook answered from the string
// tables, so that texts of the layers below the interface, which cannot
// reach UXBundle, show in the user's language too. Such a text is marked
// where it is written and looked up under the context "Localizable":
//
//   {vk::HQ_BAD_PUBLIC_KEY, QT_TRANSLATE_NOOP("Localizable", "Invalid public key.")},
//   return QCoreApplication::translate("Localizable", text.text);
//
// UX::setUpInterface() installs it once for the process; without it (the
// core's own tests, the command-line report) the English text stands.
// Other contexts are not ours and get no answer. Thread-safe (UXBundle).
#pragma once

#include <QTranslator>

class UXBundle;

class UXStringTableTranslator : public QTranslator
{
public:
    // The bundle's tables; the main bundle when none is given.
    explicit UXStringTableTranslator(QObject *parent = nullptr, const UXBundle *bundle = nullptr);

    QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }

    // Installs one translator of the main bundle into the application,
    // owned by it; later calls do nothing. False without an application.
    static bool installForApplication();

private:
    const UXBundle *m_Bundle;
};
