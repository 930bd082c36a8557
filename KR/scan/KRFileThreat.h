// KRFileThreat: one record of the threat lists: a threat the file checker
// keeps, a quarantine entry, or a scan report shown like a threat (a scan
// error, a blocked download).
//
//   auto record = std::make_shared<KRFileThreat>();
//   record->updateFromFileThreat(message);       // and again on every notification
//   if (record->allowedActions() & KRActionCure) ...
//
// A record carries its detections with the main one chosen by merit, the
// actions the user may take now, the action under way, and the last action
// with its time and error. It is settled (isInFinalState) when no action is
// under way and a last action ended without error.
//
// Records are shared, mutable objects of the main thread; the registries
// change them only between their WillModify and DidModify events.
#pragma once

#include "base/KRError.h"
#include "KR/scan/KRAction.h"
#include "KR/scan/KRFileStat.h"
#include "KR/scan/KRThreat.h"

#include "schema/quarantine.pb.h"
#include "schema/scan_report.pb.h"
#include "schema/threat.pb.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

class KRFileThreat;
using KRFileThreatPtr = std::shared_ptr<KRFileThreat>;
// Records are compared by identity.
using KRFileThreatSet = QSet<KRFileThreatPtr>;

// The name of the test file, which is never offered for cure.
extern const QString KREicarThreatName; // "EICAR Test File (NOT a Virus!)"

// The records' properties as a list, for descriptions and log lines.
QVariant KRFileThreatsDescription(const KRFileThreatSet &threats);

// Record identifiers: "t:<threat id>", "q:<chunk>:<entry>", and for a scan
// report "r:<new random UUID>" (a different one on every call).
QString fileThreatUuidFrom(const vk::FileThreat &threat);
QString fileThreatUuidFrom(const vk::QEntry &entry);
QString fileThreatUuidFrom(const vk::ScanReport &report);
// "t:<id>", and back: the threat id of such an identifier written as
// fileThreatUuidFrom writes it; none for any other text.
QString fileThreatUuidFromThreatID(quint32 threatID);
std::optional<quint32> fileThreatIDFromUuid(QStringView uuid);

// A record's identifier as tables key it: the threat id of a "t:<id>"
// identifier (a number: no text to keep, hash or compare), else the text.
// A key made from a text views it: the text must outlive the key.
class KRFileThreatKey
{
public:
    explicit KRFileThreatKey(QStringView uuid)
    {
        if (const std::optional<quint32> id = fileThreatIDFromUuid(uuid)) {
            m_ThreatID = *id;
            m_IsThreatID = true;
        } else {
            m_Text = uuid;
        }
    }
    // The key of the record's identifier, without reading its text.
    explicit KRFileThreatKey(const KRFileThreat &record);
    static KRFileThreatKey ofThreatID(quint32 threatID) { return KRFileThreatKey(threatID); }

    bool isThreatID() const { return m_IsThreatID; }
    quint32 threatID() const { return m_ThreatID; }

    friend bool operator==(const KRFileThreatKey &a, const KRFileThreatKey &b)
    {
        return a.m_IsThreatID == b.m_IsThreatID && (a.m_IsThreatID ? a.m_ThreatID == b.m_ThreatID : a.m_Text == b.m_Text);
    }
    friend size_t qHash(const KRFileThreatKey &key, size_t seed = 0)
    {
        return key.m_IsThreatID ? qHash(key.m_ThreatID, seed) : qHash(key.m_Text, seed);
    }

private:
    explicit KRFileThreatKey(quint32 threatID) : m_ThreatID(threatID), m_IsThreatID(true) {}

    QStringView m_Text;
    quint32 m_ThreatID = 0;
    bool m_IsThreatID = false;
};

// A quarantine chunk id as text: the bytes read as UTF-8, or, when they are
// not valid UTF-8, their percent-encoded form (so distinct ids stay distinct
// and a record and a removal of its chunk agree).
QString KRQuarantineChunkText(const QByteArray &chunkId);

class KRFileThreat
{
public:
    // Every field empty or 0; fill with one of the update operations.
    KRFileThreat() = default;
    KRFileThreat(const KRFileThreat &) = delete;
    KRFileThreat &operator=(const KRFileThreat &) = delete;

    // Refill every field from the file checker's message about the record.
    void updateFromFileThreat(const vk::FileThreat &threat);
    // The same, taking what the message tells of the file (identifier, path,
    // detections, file facts) from a record just filled from that very
    // message: its texts are shared rather than made again. The action state
    // comes from the message.
    void updateFromFileThreat(const vk::FileThreat &threat, const KRFileThreat &sameMessage);
    void updateFromQEntry(const vk::QEntry &entry);
    // Makes a report record (new "r:" identifier); the occurrence time stays.
    void updateFromScanReport(const vk::ScanReport &report);

    // Marks the action as under way and clears the error.
    void beginAction(unsigned action);
    // Ends the action under way with its outcome; nothing when none is.
    void action(unsigned action, const KRErrorOpt &error);
    // The single action "neutralize" stands for on this record under the set.
    unsigned defaultAction(const KRActionSet &actionSet) const;

    const QString &uuid() const { return m_Content->uuid; }
    // Whether uuid() is "t:<threatID()>" (a record of the file checker's
    // threats), so that it can be keyed by the number.
    bool isKeyedByThreatID() const { return m_Content->keyedByThreatID; }
    std::optional<QDateTime> occurenceTime() const { return dateOrNone(m_Content->occurenceTime); }
    const std::optional<QString> &path() const { return m_Content->path; }
    const std::optional<QString> &archiveType() const { return extra().archiveType; }
    // The file's facts; null when the message had none.
    const KRFileStat *stat() const { return m_Content->hasStat ? &m_Content->stat : nullptr; }
    quint32 threatID() const { return m_Content->threatID; }
    // The scan task that found the threat, when the file checker said.
    std::optional<quint32> taskID() const
    {
        return m_Content->hasTaskID ? std::optional<quint32>(m_Content->taskID) : std::nullopt;
    }
    const std::optional<QString> &qentryID() const { return extra().qentryID; }
    const std::optional<QString> &qchunkID() const { return extra().qchunkID; }
    // The chunk id as the file checker sent it: what goes back in requests.
    const std::optional<QByteArray> &qchunkIDData() const { return extra().qchunkIDData; }
    // The detections, in the record's content (valid while the record is
    // not filled again).
    KRThreatSpan threats() const { return {m_Content->threatItems, qsizetype(m_Content->threatCount)}; }
    // One of threats(), the first of highest merit; null when there is none.
    const KRThreat *mainThreat() const
    {
        const qsizetype index = m_Content->threatCount == 1 ? 0 : KRThreat::findMainIndex(threats());
        return index < 0 ? nullptr : &m_Content->threatItems[index];
    }
    unsigned allowedActions() const { return m_AllowedActions; }
    unsigned currentAction() const { return m_CurrentAction; }
    unsigned lastAction() const { return m_LastAction; }
    std::optional<QDateTime> lastActionTime() const { return dateOrNone(m_LastActionTime); }
    const KRErrorOpt &error() const { return m_Error ? *m_Error : noError(); }

    bool inQuarantine() const { return qentryID().has_value(); }
    // No action under way, a last action, and no error.
    bool isInFinalState() const { return m_CurrentAction == 0 && m_LastAction != 0 && !m_Error; }

    QVariantMap properties() const;
    QString description() const;

private:
    // What few records have: an archive's type, a quarantine entry's ids.
    struct Extra
    {
        std::optional<QString> archiveType;
        std::optional<QString> qentryID;
        std::optional<QString> qchunkID;
        std::optional<QByteArray> qchunkIDData;
    };
    // What a message tells of the file: never changed once made, so records
    // filled from the same message share it. Laid out small: every threat
    // found holds one.
    struct Content
    {
        Content() = default;
        Content(const Content &) = delete;
        Content &operator=(const Content &) = delete;
        ~Content();
        void setThreats(const QList<KRThreat> &threats);

        QString uuid;
        QDateTime occurenceTime; // invalid: none
        std::optional<QString> path;
        KRFileStat stat;
        std::unique_ptr<const Extra> extra; // null: none of its fields
        KRThreat *threatItems = nullptr;    // threatCount of them, one block
        quint32 threatCount : 29 = 0;
        quint32 hasStat : 1 = 0;
        quint32 keyedByThreatID : 1 = 0; // uuid is "t:<threatID>"
        quint32 hasTaskID : 1 = 0;
        quint32 threatID = 0;
        quint32 taskID = 0;
    };
    static const std::shared_ptr<const Content> &emptyContent();
    static const Extra &emptyExtra();
    static const KRErrorOpt &noError();
    static std::optional<QDateTime> dateOrNone(const QDateTime &date)
    {
        return date.isValid() ? std::optional<QDateTime>(date) : std::nullopt;
    }
    const Extra &extra() const { return m_Content->extra ? *m_Content->extra : emptyExtra(); }
    // The report's path, archive and detections; the archive goes to extra.
    static void fillFromReport(Content &content, Extra &extra, const vk::ScanReport &report);
    static void setExtra(Content &content, Extra &&extra);
    void fillActionState(const vk::FileThreat &threat);
    void setError(KRErrorOpt error);
    bool isEicar() const;
    bool isCanBeCured() const;
    bool isCanBeIgnored() const;

    // Two records a threat found in a scan: the action state is kept small
    // (actions are flags below 64, an error is rare).
    std::shared_ptr<const Content> m_Content = emptyContent();
    QDateTime m_LastActionTime; // invalid: none
    std::unique_ptr<const KRErrorOpt> m_Error; // null: no error
    quint8 m_AllowedActions = 0;
    quint8 m_CurrentAction = 0;
    quint8 m_LastAction = 0;
    // The views that hold the record, a bit each: a view tells its members
    // without a table of its own (KRFileThreatRegistrySight).
    friend class KRFileThreatRegistrySight;
    quint32 m_SightMarks = 0;
};

inline KRFileThreatKey::KRFileThreatKey(const KRFileThreat &record)
{
    if (record.isKeyedByThreatID()) {
        m_ThreatID = record.threatID();
        m_IsThreatID = true;
    } else {
        m_Text = record.uuid();
    }
}
