// UXComponentStarts: the starts of stopped components asked for from the
// notices' "Enable" buttons, and what each notice says of its own start.
// While the configuration service's answer is awaited the notice says that
// it waits for it and its button takes no press; a start the service
// refused or left unanswered is said on the notice, naming who did not
// answer, until the next press or until the notice is no longer wanted.
//
//   m_Starts = UXComponentStarts::create();
//   m_Subscriptions += m_Starts->subscribe(KR::whileAlive(this, &Page::startChanged)); // the notice's identifier
//   m_Starts->start(kSentraGuardDisabledNotification, client, &KRConfigD::canStartSentraGuard,
//                   &KRConfigD::startMacSentra, logLine);
//
// A page keeps one for its notices, so that what a notice says outlives
// the notice's rebuilding. Main thread only.
#pragma once

#include "base/KRError.h"
#include "base/KRSignal.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>

class KRConfigD;

class UXComponentStarts : public std::enable_shared_from_this<UXComponentStarts>
{
    struct Private
    {
        explicit Private() = default;
    };

public:
    using ChangeSignal = KRSignal<QString>;

    static std::shared_ptr<UXComponentStarts> create();
    explicit UXComponentStarts(Private) {}

    // Starts the component of the notice through the client, unless a start
    // of the notice waits already or the client cannot start it now. A
    // failure is logged under logTag with the component's name.
    void start(const QString &identifier, const std::shared_ptr<KRConfigD> &client,
               bool (KRConfigD::*canStart)() const, void (KRConfigD::*start)(KRCompletion), const QString &logTag,
               const QString &componentName);

    // The notice's start awaits the configuration service's answer.
    bool isWaiting(const QString &identifier) const;
    // Why the notice's last start did not go, in words; empty when it did
    // or was not asked.
    QString failure(const QString &identifier) const;
    // The notice is no longer wanted: what its last start said goes with it
    // (a start still waiting stays). Tells no change: the notice is gone.
    void forget(const QString &identifier);

    // Called with the notice's identifier when what it says of its start changes.
    template <class F>
    [[nodiscard]] ChangeSignal::SlotPtr subscribe(F &&callback)
    {
        return m_Signal.subscribe(std::forward<F>(callback));
    }

private:
    void answered(const QString &identifier, const KRErrorOpt &error);

    QHash<QString, bool> m_Waiting;
    QHash<QString, QString> m_Failures;
    ChangeSignal m_Signal;
};
