// UXPopoverURLHandler: the queue of the program's links for the popover.
// Every link the shared URL handler passes on is queued; while enabled
// (the popover has a core) the queue is handed to the delegate, oldest
// first, and emptied. Enabling hands over what waited.
//
//   m_URLs = UXPopoverURLHandler::create(UXURLHandler::sharedHandler());
//   m_URLs->setDelegate(weak_from_this());
//   m_URLs->setEnabled(core != nullptr);
//
// Main thread only.
#pragma once

#include "base/KRSignal.h"

#include <QList>
#include <QUrl>

#include <memory>

class UXPopoverURLHandler;
class UXURLHandler;

// Where a link of the program's scheme leads: its host names the place.
enum class UXPopoverURLDestination { None, Threats, Quarantine, ScanResult };

class UXPopoverURLHandlerDelegate
{
public:
    virtual ~UXPopoverURLHandlerDelegate();
    virtual void popoverURLHandler(UXPopoverURLHandler &handler, const QUrl &url) = 0;
};

class UXPopoverURLHandler : public std::enable_shared_from_this<UXPopoverURLHandler>
{
public:
    // Subscribes to the handler's links (none: only handleURL() queues).
    static std::shared_ptr<UXPopoverURLHandler> create(const std::shared_ptr<UXURLHandler> &urlHandler);
    UXPopoverURLHandler();
    ~UXPopoverURLHandler();
    UXPopoverURLHandler(const UXPopoverURLHandler &) = delete;
    UXPopoverURLHandler &operator=(const UXPopoverURLHandler &) = delete;

    bool isEnabled() const { return m_Enabled; }
    // Enabled: what waits is handed over now.
    void setEnabled(bool enabled);
    std::weak_ptr<UXPopoverURLHandlerDelegate> delegate() const { return m_Delegate; }
    void setDelegate(std::weak_ptr<UXPopoverURLHandlerDelegate> delegate) { m_Delegate = std::move(delegate); }

    // Queues a link and hands the queue over when enabled.
    void handleURL(const QUrl &url);
    // The place a link opens: "velka://threats", "velka://quarantine" and
    // "velka://scan-result" (scheme in any case); None for anything else.
    static UXPopoverURLDestination destinationOfURL(const QUrl &url);
    const QList<QUrl> &queue() const { return m_URLQueue; }
    // Ends the subscription.
    void terminate();

private:
    void process();

    bool m_Enabled = false;
    QList<QUrl> m_URLQueue;
    std::weak_ptr<UXPopoverURLHandlerDelegate> m_Delegate;
    KRSubscriptions m_URLHandlerSlot;
};
