/*
 * Turns action bits into text and into the schema's enums and back, and builds the two settings
 * values that carry them. A KRActionSet is filled per threat type, then leaves either as an
 * fc::ActionSet for the file checker or as JSON bytes, which come back through a strict decoder.
 * KRScanSettings nests those bytes in its own QVariantMap, so reading settings back runs the
 * action-set decoder too. The enum converters are not exact inverses: inputs without a counterpart
 * fall to a default, so a round trip can change an action.
 */
#include "KR/scan/KRAction.h"

#include "base/KRLog.h"
#include "KR/scan/KRThreat.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <limits>

QString KRActionAsString(unsigned action)
{
    // Zero has no bit for the loop to find; without this case the result would be an empty string.
    if (action == KRActionNone)
        return QStringLiteral("None");
    static const struct
    {
        unsigned bit;
        const char *text;
    } names[] = {
        {KRActionIgnore, "Ignore"},         {KRActionCure, "Cure"},       {KRActionQuarantine, "Quarantine"},
        {KRActionDelete, "Delete"},         {KRActionRestore, "Restore"}, {KRActionNeutralize, "Neutralize"},
    };
    QStringList parts;
    for (const auto &name : names) {
        // Each bit is tested on its own, so 6 gives "Cure, Quarantine", while 64 matches no row
        // and gives an empty string.
        if (action & name.bit)
            parts << QString::fromLatin1(name.text);
    }
    return parts.join(QStringLiteral(", "));
}

vk::FileAction convertFileAction(unsigned action)
{
    // The whole value is compared, not its bits: a union such as Cure and Delete (2 + 8 = 10)
    // matches no case and becomes Report, as do Ignore, Restore and Neutralize.
    switch (action) {
    case KRActionCure:
        return vk::FILE_ACTION_CURE;
    case KRActionQuarantine:
        return vk::FILE_ACTION_QUARANTINE;
    case KRActionDelete:
        return vk::FILE_ACTION_DELETE;
    default:
        return vk::FILE_ACTION_REPORT;
    }
}

unsigned convertFileAction(vk::FileAction action)
{
    switch (action) {
    case vk::FILE_ACTION_CURE:
        return KRActionCure;
    case vk::FILE_ACTION_QUARANTINE:
        return KRActionQuarantine;
    case vk::FILE_ACTION_DELETE:
        return KRActionDelete;
    // Two schema values share one action, so None sent as Report reads back as Ignore (0 becomes
    // 1).
    case vk::FILE_ACTION_REPORT:
    case vk::FILE_ACTION_IGNORE:
        return KRActionIgnore;
    }
    return KRActionNone;
}

vk::QEntryAction convertQEntryAction(unsigned action)
{
    switch (action) {
    case KRActionCure:
        return vk::QENTRY_ACTION_CURE;
    case KRActionDelete:
        return vk::QENTRY_ACTION_DELETE;
    case KRActionRestore:
        return vk::QENTRY_ACTION_RESTORE;
    // Actions with no quarantine counterpart, Quarantine and None among them, ask for a rescan;
    // the reverse conversion reads a rescan as None.
    default:
        return vk::QENTRY_ACTION_RESCAN;
    }
}

unsigned convertQEntryAction(vk::QEntryAction action)
{
    switch (action) {
    case vk::QENTRY_ACTION_RESTORE:
        return KRActionRestore;
    case vk::QENTRY_ACTION_RESCAN:
        return KRActionNone;
    case vk::QENTRY_ACTION_CURE:
        return KRActionCure;
    case vk::QENTRY_ACTION_DELETE:
        break;
    }
    return KRActionDelete;
}

// ---- KRActionSet

namespace {

// These strings are the stored format. With the class or version key renamed, older data is
// refused; with "Set" or "Incurable" renamed it is still accepted, but that part counts as absent
// and its actions read as 0.
const QString kClassKey = QStringLiteral("Class");
const QString kVersionKey = QStringLiteral("Version");
const QString kSetKey = QStringLiteral("Set");
const QString kIncurableKey = QStringLiteral("Incurable");
const QString kActionSetClass = QStringLiteral("KRActionSet");
constexpr int kActionSetVersion = 1;

// A JSON number that is a whole value of 32 bits.
std::optional<unsigned> unsignedValue(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The range is checked before the cast because converting an out-of-range double to an integer
    // is undefined; the negated comparison also catches NaN. The last test refuses fractions: 2.5
    // truncates to 2 and differs. 4294967295 passes and 4294967296 does not.
    if (!(number >= 0) || number > std::numeric_limits<unsigned>::max() || number != static_cast<double>(static_cast<quint64>(number)))
        return std::nullopt;
    return static_cast<unsigned>(number);
}

} // namespace

KRActionSet KRActionSet::defaultActionSet()
{
    KRActionSet set;
    set.setAction(KRActionCure, KRThreatTypeInfection);
    // Visits the numeric range from Suspicion to Hacktool, so a kind of threat numbered outside it
    // would be left with action 0 until it is set here as well.
    for (unsigned type = KRThreatTypeSuspicion; type <= KRThreatTypeHacktool; ++type)
        set.setAction(KRActionQuarantine, type);
    set.setActionForIncurableThreat(KRActionQuarantine);
    return set;
}

void KRActionSet::setAction(unsigned action, unsigned threatType)
{
    // Replaces any earlier action. Setting None keeps an entry, so the set then compares unequal
    // to one that never had this type, although both answer 0 for it.
    m_ActionSet.insert(threatType, action);
}

unsigned KRActionSet::actionForThreatType(unsigned threatType) const
{
    return m_ActionSet.value(threatType, KRActionNone);
}

fc::ActionSet KRActionSet::fcActionSet() const
{
    fc::ActionSet set;
    // Each type has its own field in the message, so an entry stored under any other type number
    // is not sent; a new kind of threat needs its own line here.
    set.set_on_known_virus(convertFileAction(actionForThreatType(KRThreatTypeInfection)));
    set.set_on_incurable(convertFileAction(m_ActionForIncurableThreat));
    set.set_on_suspicious(convertFileAction(actionForThreatType(KRThreatTypeSuspicion)));
    set.set_on_adware(convertFileAction(actionForThreatType(KRThreatTypeAdware)));
    set.set_on_dialers(convertFileAction(actionForThreatType(KRThreatTypeDialer)));
    set.set_on_jokes(convertFileAction(actionForThreatType(KRThreatTypeJoke)));
    set.set_on_riskware(convertFileAction(actionForThreatType(KRThreatTypeRiskware)));
    set.set_on_hacktools(convertFileAction(actionForThreatType(KRThreatTypeHacktool)));
    return set;
}

QByteArray KRActionSet::data() const
{
    QJsonObject map;
    // JSON keys are text, so type 3 with Quarantine is written as "3":4. The cast picks a
    // constructor, since QJsonValue has none for unsigned.
    for (auto it = m_ActionSet.constBegin(); it != m_ActionSet.constEnd(); ++it)
        map.insert(QString::number(it.key()), static_cast<qint64>(it.value()));
    QJsonObject root;
    root.insert(kClassKey, kActionSetClass);
    root.insert(kVersionKey, kActionSetVersion);
    root.insert(kSetKey, map);
    root.insert(kIncurableKey, static_cast<qint64>(m_ActionForIncurableThreat));
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<KRActionSet> KRActionSet::actionSetWithData(const QByteArray &data)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    // A missing or non-string class reads as an empty string, so it is refused here too.
    if (root.value(kClassKey).toString() != kActionSetClass)
        return std::nullopt;
    const auto version = unsignedValue(root.value(kVersionKey));
    if (!version || *version != kActionSetVersion)
        return std::nullopt;

    KRActionSet set;
    const QJsonValue map = root.value(kSetKey);
    // A missing set is accepted and leaves every type at 0; one that is present but not an object
    // refuses the whole document.
    if (!map.isUndefined()) {
        if (!map.isObject())
            return std::nullopt;
        const QJsonObject object = map.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            bool ok = false;
            const uint type = it.key().toUInt(&ok);
            const auto action = unsignedValue(it.value());
            // One bad key or value refuses everything, so a caller does not get a partly filled
            // set. Only the number's form is checked: an action such as 64, which has no name, is
            // kept.
            if (!ok || !action)
                return std::nullopt;
            set.setAction(*action, type);
        }
    }
    const QJsonValue incurable = root.value(kIncurableKey);
    if (!incurable.isUndefined()) {
        const auto action = unsignedValue(incurable);
        if (!action)
            return std::nullopt;
        set.setActionForIncurableThreat(*action);
    }
    return set;
}

QVariantMap KRActionSet::properties() const
{
    QVariantMap properties;
    // Covers the same type range as the defaults and shows types without an entry as "None";
    // entries outside the range do not appear, though data() still encodes them.
    for (unsigned type = KRThreatTypeInfection; type <= KRThreatTypeHacktool; ++type)
        properties.insert(KRThreatTypeAsString(type), KRActionAsString(actionForThreatType(type)));
    properties.insert(QStringLiteral("Incurable"), KRActionAsString(m_ActionForIncurableThreat));
    return properties;
}

QString KRActionSet::description() const
{
    return KRLogDescription(properties());
}

// ---- KRScanSettings

namespace {
const QString kActionSetKey = QStringLiteral("ActionSet");
const QString kTimeoutKey = QStringLiteral("Timeout");
const QString kCheckArchivesKey = QStringLiteral("CheckArchives");
const QString kCheckEmailsKey = QStringLiteral("CheckEmails");
} // namespace

KRScanSettings KRScanSettings::defaultScanSettings()
{
    KRScanSettings settings;
    settings.setActionSet(KRActionSet::defaultActionSet());
    settings.setTimeout(3600.0);
    settings.setCheckArchives(true);
    settings.setCheckEmails(true);
    return settings;
}

QVariantMap KRScanSettings::dictionary() const
{
    QVariantMap dictionary;
    // No action set leaves the key out, while an empty set is encoded, so the two stay distinct
    // when read back.
    if (m_ActionSet)
        dictionary.insert(kActionSetKey, m_ActionSet->data());
    dictionary.insert(kTimeoutKey, m_Timeout);
    dictionary.insert(kCheckArchivesKey, m_CheckArchives);
    dictionary.insert(kCheckEmailsKey, m_CheckEmails);
    return dictionary;
}

KRScanSettings KRScanSettings::scanSettingsWithDictionary(const QVariantMap &dictionary)
{
    KRScanSettings settings;
    const QVariant data = dictionary.value(kActionSetKey);
    // A missing key gives an invalid QVariant and is skipped. Bytes the decoder refuses leave the
    // settings without an action set, and the other values are still read.
    if (data.typeId() == QMetaType::QByteArray)
        settings.setActionSet(KRActionSet::actionSetWithData(data.toByteArray()));
    // Missing keys convert to 0 and false, the values of default-constructed settings.
    settings.setTimeout(dictionary.value(kTimeoutKey).toDouble());
    settings.setCheckArchives(dictionary.value(kCheckArchivesKey).toBool());
    settings.setCheckEmails(dictionary.value(kCheckEmailsKey).toBool());
    return settings;
}

QVariantMap KRScanSettings::properties() const
{
    const auto yesNo = [](bool value) { return value ? QStringLiteral("Yes") : QStringLiteral("No"); };
    QVariantMap properties;
    // Nests the readable map here, where dictionary() stores encoded bytes; this form is for logs
    // and is not read back.
    if (m_ActionSet)
        properties.insert(QStringLiteral("ActionSet"), m_ActionSet->properties());
    properties.insert(QStringLiteral("Timeout"), m_Timeout);
    properties.insert(QStringLiteral("CheckArchives"), yesNo(m_CheckArchives));
    properties.insert(QStringLiteral("CheckEMails"), yesNo(m_CheckEmails));
    return properties;
}

QString KRScanSettings::description() const
{
    return KRLogDescription(properties());
}
