// KRSleepInhibitor: keeps the computer from going to sleep on its own while
// long work runs (a scan). The user can still suspend it.
//
//   const auto id = inhibitor->acquire(QStringLiteral("Velka"), QStringLiteral("A scan runs"),
//                                      [](const QString &reason) { ... log it ... });
//   ...
//   inhibitor->release(id);
//
// acquire() answers at once: an id to release later, or 0 when the system
// cannot be asked at all. The system's answer may come later; a refusal then
// calls the failure block (on the loop of the thread that acquired) and the
// id is already released. release() of an unknown or released id does
// nothing.
//
// The system inhibitor (KRLogindSleepInhibitor) takes logind's "idle"
// inhibitor lock in "block" mode on the system bus: automatic idle actions
// wait, an explicit suspend does not. KRFakeSleepInhibitor records what was
// asked. Main thread only.
#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

class KRSleepInhibitor
{
public:
    using Id = quint64;
    using FailureBlock = std::function<void(const QString &reason)>;

    virtual ~KRSleepInhibitor();

    // who: the program's name; why: what it is doing.
    virtual Id acquire(const QString &who, const QString &why, FailureBlock failed) = 0;
    virtual void release(Id id) = 0;

    // logind on the system bus.
    static std::shared_ptr<KRSleepInhibitor> createSystemInhibitor();
};
