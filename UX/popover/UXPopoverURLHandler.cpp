/*
 * Holds incoming links until someone can act on them. Links from the shared URL handler and direct
 * calls both enter through handleURL(), and process() empties the queue in order while the object
 * is enabled. Links are not filtered on the way; destinationOfURL() is a separate lookup for
 * whoever receives them.
 */
#include "UX/popover/UXPopoverURLHandler.h"

#include "base/KRWhileAlive.h"
#include "UX/application/UXURLHandler.h"
#include "platform/KRLocalURLIntake.h"

UXPopoverURLHandlerDelegate::~UXPopoverURLHandlerDelegate() = default;

std::shared_ptr<UXPopoverURLHandler> UXPopoverURLHandler::create(const std::shared_ptr<UXURLHandler> &urlHandler)
{
    auto handler = std::make_shared<UXPopoverURLHandler>();
    if (urlHandler) {
        // The subscription holds the object weakly, so the shared handler does not keep it alive.
        const std::weak_ptr<UXPopoverURLHandler> weak = handler;
        handler->m_URLHandlerSlot += urlHandler->subscribe(KR::whileAlive(weak, [](const auto &self, const QUrl &url) {
            self->handleURL(url);
        }));
    }
    return handler;
}

UXPopoverURLHandler::UXPopoverURLHandler() = default;

UXPopoverURLHandler::~UXPopoverURLHandler()
{
    terminate();
}

void UXPopoverURLHandler::terminate()
{
    m_URLHandlerSlot.clear();
}

void UXPopoverURLHandler::setEnabled(bool enabled)
{
    if (enabled == m_Enabled)
        return;
    m_Enabled = enabled;
    if (enabled)
        process();
}

void UXPopoverURLHandler::handleURL(const QUrl &url)
{
    m_URLQueue.append(url);
    process();
}

UXPopoverURLDestination UXPopoverURLHandler::destinationOfURL(const QUrl &url)
{
    if (!url.isValid() || url.scheme().compare(KRURLScheme, Qt::CaseInsensitive) != 0)
        return UXPopoverURLDestination::None;
    const QString host = url.host();
    if (host == QLatin1String("threats"))
        return UXPopoverURLDestination::Threats;
    if (host == QLatin1String("quarantine"))
        return UXPopoverURLDestination::Quarantine;
    if (host == QLatin1String("scan-result"))
        return UXPopoverURLDestination::ScanResult;
    return UXPopoverURLDestination::None;
}

void UXPopoverURLHandler::process()
{
    // A delegate may disable the queue or add to it while it handles one.
    while (m_Enabled && !m_URLQueue.isEmpty()) {
        // Taken off before the delegate runs, so a nested handleURL() cannot deliver the same link
        // twice. If the delegate is gone, the link is dropped.
        const QUrl url = m_URLQueue.takeFirst();
        const auto delegate = m_Delegate.lock();
        if (delegate)
            delegate->popoverURLHandler(*this, url);
    }
}
