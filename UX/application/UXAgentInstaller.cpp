#include "UX/application/UXAgentInstaller.h"

#include "base/KRLog.h"
#include "base/KRScheduler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>

#include <cerrno>

namespace {

class UXPkexecAgentInstaller final : public UXAgentInstaller
{
public:
    void installAgent(const QString &label, const KRAdminRights &, KRCompletion completion) override
    {
        static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*$"));
        const QString helper = helperPath();
        KRErrorOpt refusal;
        if (!plainName.match(label).hasMatch())
            refusal = KRError::posix(100000 + EINVAL);
        else if (!QFileInfo(helper).isExecutable())
            refusal = KRError::posix(100000 + ENOENT);
        if (refusal) {
            KRScheduler::current().post(0, [completion, refusal] { completion(refusal); });
            return;
        }
        auto *process = new QProcess(&m_Context);
        QObject::connect(process, &QProcess::finished, &m_Context,
                         [process, completion](int code, QProcess::ExitStatus status) {
                             process->deleteLater();
                             if (status == QProcess::NormalExit && code == 0)
                                 completion(std::nullopt);
                             else
                                 completion(KRError::posix(100000 + EPERM));
                         });
        QObject::connect(process, &QProcess::errorOccurred, &m_Context, [process, completion](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            process->deleteLater();
            completion(KRError::posix(100000 + ENOEXEC));
        });
        process->start(QStringLiteral("pkexec"), {helper, QStringLiteral("install"), label});
    }

private:
    QObject m_Context;
};

} // namespace

UXAgentInstaller::~UXAgentInstaller() = default;

std::shared_ptr<UXAgentInstaller> UXAgentInstaller::systemInstaller()
{
    return std::make_shared<UXPkexecAgentInstaller>();
}

QString UXAgentInstaller::helperPath()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../libexec/velka/velka-install-agent"));
}
