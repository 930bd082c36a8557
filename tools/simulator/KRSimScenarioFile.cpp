#include "tools/simulator/KRSimScenario.h"

#include "base/KRSmallFile.h"

// Apart from the reader, which the fuzz build links without the core library.
std::optional<KRSimScenario> KRSimScenario::load(const QString &path, QString *error)
{
    KRErrorOpt readError;
    const std::optional<QByteArray> bytes = KR::contentsOfSmallFile(path, kMaxFileSize, &readError, KRSmallFileFollowLinks);
    if (!bytes) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, readError->localizedDescription());
        return std::nullopt;
    }
    auto scenario = parse(QString::fromUtf8(*bytes), error);
    if (!scenario && error)
        *error = QStringLiteral("%1: %2").arg(path, *error);
    return scenario;
}
