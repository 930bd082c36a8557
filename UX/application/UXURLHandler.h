// UXURLHandler: the links of the program's own scheme ("velka:...") that
// the desktop hands to the program, passed on through a signal; the
// popover handles them.
//
//   m_Subscriptions += UXURLHandler::sharedHandler()->subscribe([this](const QUrl &url) { open(url); });
//
// Only valid URLs of the program's own scheme are passed on (at once, as
// they arrive); anything else is dropped with a log line. No call at
// subscription. Main thread only.
#pragma once

#include "base/KRSignal.h"

#include <QUrl>
#include <memory>

class KRURLIntake;

class UXURLHandler : public std::enable_shared_from_this<UXURLHandler>
{
    struct Private
    {
        explicit Private() = default;
    };

public:
    using Signal = KRSignal<QUrl>;

    // The process's handler, made on first use over the program's own
    // intake (the links on its command line first); null (logged) when
    // another instance receives the links, and tried again at the next call.
    static std::shared_ptr<UXURLHandler> sharedHandler();
    // A handler over the intake; it starts the intake (null when that fails).
    static std::shared_ptr<UXURLHandler> create(std::shared_ptr<KRURLIntake> intake);
    UXURLHandler(Private, std::shared_ptr<KRURLIntake> intake);
    ~UXURLHandler();
    UXURLHandler(const UXURLHandler &) = delete;
    UXURLHandler &operator=(const UXURLHandler &) = delete;

    template <class F>
    Signal::SlotPtr subscribe(F &&callback)
    {
        return m_Signal.subscribe(std::forward<F>(callback));
    }

    // One text from the intake.
    void _getUrl(const QString &text);

private:
    std::shared_ptr<KRURLIntake> m_Intake;
    Signal m_Signal;
};
