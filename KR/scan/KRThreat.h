// KRThreat: one detection inside a file (its kind, the infected object's path
// and the threat name), and KRThreatType, the kinds of detection.
//
// The main detection of a file is the one of highest merit: infection first,
// then adware, dialer, joke, riskware, hacktool, suspicion last.
//
// Immutable values; any thread.
#pragma once

#include "schema/scan_report.pb.h"

#include <QList>
#include <QString>
#include <QVariantMap>
#include <algorithm>
#include <optional>

class KRThreatSpan;

enum KRThreatType : unsigned {
    KRThreatTypeNone = 0,
    KRThreatTypeInfection = 1,
    KRThreatTypeSuspicion = 2,
    KRThreatTypeAdware = 3,
    KRThreatTypeDialer = 4,
    KRThreatTypeJoke = 5,
    KRThreatTypeRiskware = 6,
    KRThreatTypeHacktool = 7,
};

// "Infection" ... "Hacktool"; a null string for 0 and for unknown types.
QString KRThreatTypeAsString(unsigned type);
// 1000 for infections down to 10 for suspicions; 0 for none and unknown types.
unsigned KRThreatTypeMerit(unsigned type);
// The engine's detection kind as a threat type (unknown kinds count as infections).
KRThreatType KRThreatTypeFromVirusType(int virusType);

class KRThreat
{
public:
    KRThreat() = default;
    KRThreat(unsigned type, QString object, QString name);
    // The detection as the engine reported it, found in the object at that path.
    KRThreat(const vk::Virus &virus, const QString &object);

    unsigned type() const { return m_Type; }
    const QString &object() const { return m_Object; }
    const QString &name() const { return m_Name; }
    unsigned merit() const { return KRThreatTypeMerit(m_Type); }

    // Every detection of the report tree: a node's own before its children's,
    // children in message order; each names the path of its node.
    static QList<KRThreat> extractAll(const vk::ScanReport &report);
    // The first detection of strictly highest merit; nothing for an empty list.
    static std::optional<KRThreat> findMain(const QList<KRThreat> &threats);
    // Its index; -1 for an empty list.
    static qsizetype findMainIndex(const KRThreatSpan &threats);
    // An equal text, shared with the other detections' texts that are equal
    // (threat names repeat across very many records).
    static QString sharedText(const QString &text);

    QVariantMap properties() const;
    QString description() const;

    bool operator==(const KRThreat &other) const = default;

private:
    unsigned m_Type = KRThreatTypeNone;
    QString m_Object;
    QString m_Name;
};

// Detections kept elsewhere, read in place: a record's list.
class KRThreatSpan
{
public:
    KRThreatSpan() = default;
    KRThreatSpan(const KRThreat *items, qsizetype size) : m_Items(items), m_Size(size) {}
    KRThreatSpan(const QList<KRThreat> &list) : m_Items(list.constData()), m_Size(list.size()) {}

    qsizetype size() const { return m_Size; }
    bool isEmpty() const { return m_Size == 0; }
    const KRThreat &at(qsizetype i) const
    {
        Q_ASSERT(i >= 0 && i < m_Size);
        return m_Items[i];
    }
    const KRThreat &operator[](qsizetype i) const { return at(i); }
    const KRThreat &first() const { return at(0); }
    const KRThreat *begin() const { return m_Items; }
    const KRThreat *end() const { return m_Items + m_Size; }
    QList<KRThreat> toList() const { return QList<KRThreat>(begin(), end()); }

    friend bool operator==(const KRThreatSpan &a, const KRThreatSpan &b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    const KRThreat *m_Items = nullptr;
    qsizetype m_Size = 0;
};
