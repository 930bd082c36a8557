// KRComponent: the application's mirror of one daemon of the suite: its
// latest run-time information, configuration and statistics, a derived state,
// the error of its last exit and three change signals.
//
//   auto sentra = configD->macSentra();
//   m_Subscriptions += sentra->subscribeToConfigUpdate([](auto &, KRComponent *proxy) { ... });
//   bool on = sentra->appConfig()->start();
//
// Proxies are made once by KRConfigD, which feeds them from the daemon's
// notifications through the optional receivers (KRComponentInfoReceiver,
// KRComponentConfigReceiver, KRComponentStatReceiver); a proxy never talks to
// a daemon. The getters of the messages return the stored object itself, so
// a caller may change a configuration in place before sending it back.
//
// Subscriptions deliver the current value once on a later turn, then every
// change. Main thread only.
#pragma once

#include "base/KRError.h"
#include "base/KRSignal.h"

#include <QString>
#include <google/protobuf/message.h>

#include <memory>
#include <optional>

namespace vk {
class AppInfo;
class AppStat;
} // namespace vk

enum KRComponentState : quint64 {
    KRComponentStateStopped = 0,
    KRComponentStateStarting = 1,
    KRComponentStateStarted = 2,
};

class KRComponent
{
public:
    using Signal = KRSignal<KRComponent *>;
    using SlotPtr = Signal::SlotPtr;

    virtual ~KRComponent();
    KRComponent(const KRComponent &) = delete;
    KRComponent &operator=(const KRComponent &) = delete;

    int applicationId() const { return m_ApplicationId; }
    virtual bool isEnabled() const = 0;

    virtual quint64 state() const { return m_State; }
    void setState(quint64 state) { m_State = state; }
    // The daemon has told the component's state (an information
    // notification) since the proxy was made; kept across channels.
    bool isStateKnown() const { return m_StateKnown; }

    // Null when the component has no information (statistics) message.
    google::protobuf::Message *appInfo() const { return m_AppInfo.get(); }
    void setAppInfo(const google::protobuf::Message &info);
    google::protobuf::Message *appConfig() const { return m_AppConfig.get(); }
    void setAppConfig(const google::protobuf::Message &config);
    google::protobuf::Message *appStat() const { return m_AppStat.get(); }
    void setAppStat(const google::protobuf::Message &stat);

    virtual KRErrorOpt error() const { return m_Error; }
    void setError(const KRErrorOpt &error) { m_Error = error; }

    // Counts every replacement of the stored configuration (not changes
    // made in place through appConfig()).
    quint64 configGeneration() const { return m_ConfigGeneration; }

    quint64 appConfigRevision() const { return m_AppConfigRevision; }
    void setAppConfigRevision(quint64 revision) { m_AppConfigRevision = revision; }

    // The configuration's log settings in the log's own terms: level 3 (Info)
    // and type 3 (Auto) when absent; the path only for a file log.
    unsigned logLevel() const;
    unsigned logType() const;
    std::optional<QString> logPath() const;

    // Subscribe and get the proxy once on a later turn, then at every change.
    // Null (and the callback never runs) when the component has no such signal.
    template <class F>
    SlotPtr subscribeToConfigUpdate(F &&callback)
    {
        return subscribeTo(m_ConfigUpdateSignal.get(), std::forward<F>(callback));
    }
    template <class F>
    SlotPtr subscribeToStateUpdate(F &&callback)
    {
        return subscribeTo(m_StateUpdateSignal.get(), std::forward<F>(callback));
    }
    template <class F>
    SlotPtr subscribeToStatUpdate(F &&callback)
    {
        return subscribeTo(m_StatUpdateSignal.get(), std::forward<F>(callback));
    }

    // Stores a copy as the configuration, counts the revision up and fires
    // the configuration signal on a later turn.
    void updateConfig(const google::protobuf::Message &config);
    // Back to a stopped proxy with empty messages; fires each signal at once.
    void reset();
    // A detached copy of the values: same class, no signals, no links.
    std::shared_ptr<KRComponent> copy() const;

    // The revision guard of the proxies that have one accepts the next
    // configuration whatever its revision (a new channel numbers afresh).
    void resetRevisionGuard() { m_RevisionGuardArmed = false; }

protected:
    explicit KRComponent(int applicationId);
    // A proxy without signals (for copy()).
    struct Detached
    {
    };
    KRComponent(int applicationId, Detached);

    virtual std::shared_ptr<KRComponent> makeDetached() const = 0;

    // Fires the signals: on a later turn, or (Now) at once.
    enum class When { Later, Now };
    void fireConfigUpdate(When when);
    void fireStateUpdate(When when);
    void fireStatUpdate(When when);

    // The received extensions of this component's application.
    const google::protobuf::FieldDescriptor *infoExtension() const { return m_InfoExtension; }
    const google::protobuf::FieldDescriptor *configExtension() const { return m_ConfigExtension; }
    const google::protobuf::FieldDescriptor *statExtension() const { return m_StatExtension; }

    // Whether a configuration with this revision is too old to apply; arms
    // the guard. Only the proxies with a guard call it.
    bool isStaleRevision(quint64 revision);

    // The common steps of the receivers, with the hooks below.
    // Information: stopped and no error, the adjusted state, the error of
    // the exit code, the state signal on a later turn.
    void applyAppInfo(quint64 state, const vk::AppInfo &info);
    virtual quint64 adjustedState(quint64 state, const google::protobuf::Message &info) const;
    virtual void didApplyExitCode() {}
    // Configuration: a container (its extension) or the configuration itself;
    // ignored when it is neither. Guarded proxies ignore older revisions.
    enum class Guard { None, Revision };
    void applyAppConfig(const google::protobuf::Message &config, quint64 revision, Guard guard, When when);
    virtual void didStoreConfigFromContainer() {}
    // Statistics: only those of requiredApplication (when not 0) that carry
    // the component's extension.
    void applyAppStat(const vk::AppStat &stat, int requiredApplication);

private:
    template <class F>
    SlotPtr subscribeTo(Signal *signal, F &&callback)
    {
        if (!signal)
            return nullptr;
        auto slot = signal->subscribe(std::forward<F>(callback));
        slot->fireAsync(this);
        return slot;
    }

    const int m_ApplicationId;
    const google::protobuf::FieldDescriptor *m_InfoExtension = nullptr;
    const google::protobuf::FieldDescriptor *m_ConfigExtension = nullptr;
    const google::protobuf::FieldDescriptor *m_StatExtension = nullptr;

    std::unique_ptr<Signal> m_ConfigUpdateSignal;
    std::unique_ptr<Signal> m_StateUpdateSignal;
    std::unique_ptr<Signal> m_StatUpdateSignal;
    quint64 m_State = KRComponentStateStopped;
    bool m_StateKnown = false;
    std::unique_ptr<google::protobuf::Message> m_AppInfo;
    std::unique_ptr<google::protobuf::Message> m_AppConfig;
    std::unique_ptr<google::protobuf::Message> m_AppStat;
    KRErrorOpt m_Error;
    quint64 m_AppConfigRevision = 0;
    quint64 m_ConfigGeneration = 0;
    bool m_RevisionGuardArmed = false;
};

// The optional receivers: KRConfigD feeds a proxy only the notifications
// whose receiver it implements.
class KRComponentInfoReceiver
{
public:
    virtual ~KRComponentInfoReceiver();
    virtual void updateState(quint64 state, const vk::AppInfo &info) = 0;
};

class KRComponentConfigReceiver
{
public:
    virtual ~KRComponentConfigReceiver();
    // A configuration container (vk::AppConfig) or the component's own
    // configuration message.
    virtual void updateFromAppConfig(const google::protobuf::Message &config, quint64 revision) = 0;
};

class KRComponentStatReceiver
{
public:
    virtual ~KRComponentStatReceiver();
    virtual void updateFromAppStat(const vk::AppStat &stat) = 0;
};

// The state a notification of application information describes: stopped
// when the component exited or was switched off, starting when switched on,
// otherwise started.
quint64 KRComponentStateFromAppInfo(const vk::AppInfo &info);
