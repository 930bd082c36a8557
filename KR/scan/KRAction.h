// KRAction, KRActionSet and KRScanSettings: what may be done to a threat, the
// automatic reaction per kind of threat, and the settings a scan carries.
//
//   KRActionSet set = KRActionSet::defaultActionSet();
//   set.setAction(KRActionDelete, KRThreatTypeAdware);
//   request.mutable_actions()->CopyFrom(set.fcActionSet());
//
// Action sets and scan settings are values: copies never share state. The
// encoded form of an action set (data()) is a small versioned JSON document
// of our own, keyed "Set" and "Incurable".
#pragma once

#include "schema/fcheck_client_ipc.pb.h"
#include "schema/quarantine.pb.h"
#include "schema/threat.pb.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariantMap>
#include <optional>

// One bit per action; a set of allowed actions is their union.
enum KRAction : unsigned {
    KRActionNone = 0,
    KRActionIgnore = 1,
    KRActionCure = 2,
    KRActionQuarantine = 4,
    KRActionDelete = 8,
    KRActionRestore = 16,
    KRActionNeutralize = 32, // the action the action set gives for the threat
};

// "None" for 0, else the names of the set bits joined by ", " (lowest bit
// first); bits outside the table are left out.
QString KRActionAsString(unsigned action);

// Between our actions and the schema's file and quarantine-entry actions.
vk::FileAction convertFileAction(unsigned action);
unsigned convertFileAction(vk::FileAction action);
vk::QEntryAction convertQEntryAction(unsigned action);
unsigned convertQEntryAction(vk::QEntryAction action);

class KRActionSet
{
public:
    // Empty: every type and the incurable case have action 0.
    KRActionSet() = default;

    // Infection → cure, every other kind → quarantine, incurable → quarantine.
    static KRActionSet defaultActionSet();

    void setAction(unsigned action, unsigned threatType);
    unsigned actionForThreatType(unsigned threatType) const;
    unsigned actionForIncurableThreat() const { return m_ActionForIncurableThreat; }
    void setActionForIncurableThreat(unsigned action) { m_ActionForIncurableThreat = action; }

    // The file checker's form; a type without an action travels as Report.
    fc::ActionSet fcActionSet() const;

    // The encoded form and back; nothing for data that is not an encoded
    // action set (another kind of document, an unknown version, bad values).
    QByteArray data() const;
    static std::optional<KRActionSet> actionSetWithData(const QByteArray &data);

    QVariantMap properties() const;
    QString description() const;

    bool operator==(const KRActionSet &other) const = default;

private:
    QMap<unsigned, unsigned> m_ActionSet;
    unsigned m_ActionForIncurableThreat = 0;
};

class KRScanSettings
{
public:
    // No action set, time-out 0, archive and mail scanning off.
    KRScanSettings() = default;

    // The default action set, 3600 s per file, archives and mail scanned.
    static KRScanSettings defaultScanSettings();

    const std::optional<KRActionSet> &actionSet() const { return m_ActionSet; }
    void setActionSet(std::optional<KRActionSet> actionSet) { m_ActionSet = std::move(actionSet); }
    // Per-file time-out in seconds.
    double timeout() const { return m_Timeout; }
    void setTimeout(double timeout) { m_Timeout = timeout; }
    bool isCheckArchives() const { return m_CheckArchives; }
    void setCheckArchives(bool check) { m_CheckArchives = check; }
    bool isCheckEmails() const { return m_CheckEmails; }
    void setCheckEmails(bool check) { m_CheckEmails = check; }

    // "ActionSet" (encoded), "Timeout", "CheckArchives", "CheckEmails".
    QVariantMap dictionary() const;
    static KRScanSettings scanSettingsWithDictionary(const QVariantMap &dictionary);

    QVariantMap properties() const;
    QString description() const;

    bool operator==(const KRScanSettings &other) const = default;

private:
    std::optional<KRActionSet> m_ActionSet;
    double m_Timeout = 0;
    bool m_CheckArchives = false;
    bool m_CheckEmails = false;
};
