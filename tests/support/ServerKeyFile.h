// A public key file as a central protection server hands it out. Header only.
#pragma once

#include "KR/hq/KRHQConfigFile.h"

#include <QByteArray>
#include <QString>

namespace KRTest {

inline QByteArray serverPublicKeyFile()
{
    return (KRHQPublicKeyFileTitleLine + QLatin1Char('\n') + KRHQPublicKeyFileDoNotEditLine +
            QStringLiteral("\nAAAAB3NzaC1yc2EAAAADAQABAAABAQ\n") + KRHQPublicKeyFileEndLine + QLatin1Char('\n'))
        .toUtf8();
}

} // namespace KRTest
