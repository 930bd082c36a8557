/*
 * Receives link texts from an intake and passes on, as parsed URLs, those with the program's own
 * scheme; create() starts the intake before it hands out the handler, and the destructor stops it.
 */
#include "UX/application/UXURLHandler.h"

#include "base/KRLog.h"
#include "base/KRWhileAlive.h"
#include "platform/KRLocalURLIntake.h"

#include <QCoreApplication>

std::shared_ptr<UXURLHandler> UXURLHandler::sharedHandler()
{
    // Never destroyed: the intake's socket must not outlive the event loop's end.
    static auto *shared = new std::shared_ptr<UXURLHandler>();
    if (!*shared) {
        *shared = create(std::make_shared<KRLocalURLIntake>(
            KRLocalURLIntake::defaultSocketPath(), KRLocalURLIntake::launchLinks(QCoreApplication::arguments())));
    }
    return *shared;
}

std::shared_ptr<UXURLHandler> UXURLHandler::create(std::shared_ptr<KRURLIntake> intake)
{
    if (!intake)
        return nullptr;
    auto handler = std::make_shared<UXURLHandler>(Private(), intake);
    const std::weak_ptr<UXURLHandler> weak = handler;
    // The handler owns the intake, so a strong reference in this callback could keep both alive
    // for good.
    if (!intake->start(KR::whileAlive(weak, [](const auto &self, const QString &text) {
            self->_getUrl(text);
        }))) {
        KR_LOG_ERROR(QStringLiteral("UXURLHandler: links of the program cannot be received"));
        return nullptr;
    }
    return handler;
}

UXURLHandler::UXURLHandler(Private, std::shared_ptr<KRURLIntake> intake) : m_Intake(std::move(intake)) {}

UXURLHandler::~UXURLHandler()
{
    // Also runs when start() failed in create(), since the handler exists by then.
    m_Intake->stop();
}

void UXURLHandler::_getUrl(const QString &text)
{
    // Strict mode rejects a malformed text instead of repairing it into a different URL.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(KRURLScheme, Qt::CaseInsensitive) != 0) {
        // The text is the sender's: never logged whole.
        KR_LOG_ERROR(QStringLiteral("UXURLHandler: dropped a link that is not one of the program's (%1 characters)")
                         .arg(text.size()));
        return;
    }
    m_Signal.fire(url);
}
