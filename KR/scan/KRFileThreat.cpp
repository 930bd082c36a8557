/*
 * Turns three kinds of messages, threats, quarantine entries and scan reports, into one kind of
 * record, and decides what may be done with it. Each fill swaps in the content (identifier, path,
 * detections, file facts) before the action state is derived, because the rules for cure and
 * ignore read the content and the last error. Content can be shared between records and is not
 * altered in place; action state belongs to one record. Between fills, beginAction() and then
 * action() move that state, and defaultAction() picks the action for a neutralize request.
 */
#include "KR/scan/KRFileThreat.h"

#include "base/KRLog.h"
#include "KR/core/KRUUID.h"
#include "base/NSData+KR.h"
#include "KR/vk/NSError+KRComponent.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <tuple>

const QString KREicarThreatName = QStringLiteral("EICAR Test File (NOT a Virus!)");

namespace {

QDateTime threatDateFromSeconds(quint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds), Qt::UTC);
}

std::optional<QString> utf8Text(const std::string &bytes)
{
    return KR::stringWithEncoding(QByteArray::fromStdString(bytes), QStringConverter::Utf8);
}

// The result of an operation: none for success. A code the schema does not
// list still counts as a failure.
template <class Operation>
KRErrorOpt operationError(const Operation &operation)
{
    return KR::errorFromVKErrorCodeField(operation, Operation::kResultFieldNumber);
}

template <class Operation>
bool succeeded(const Operation &operation)
{
    return !operationError(operation);
}

// The last action, its time and its error, as the newest operation of the
// history gives them; none for an empty history.
template <class History, class Convert>
std::tuple<unsigned, std::optional<QDateTime>, KRErrorOpt> lastActionOf(const History &history, Convert convert)
{
    if (history.empty())
        return {KRActionNone, std::nullopt, std::nullopt};
    // The history runs from oldest to newest, so the last element counts. An operation without an
    // action gives KRActionNone but still its time and error.
    const auto &newest = history.Get(history.size() - 1);
    return {newest.has_action() ? convert(newest.action()) : KRActionNone, threatDateFromSeconds(newest.action_time()),
            operationError(newest)};
}

// Whether a cure in the history failed because the file cannot be cured.
template <class History, class Action>
bool cureFailedIn(const History &history, Action cure)
{
    // Any entry counts, not just the newest: after a cure that found the file incurable, a later
    // failed delete does not bring the cure back.
    return std::any_of(history.begin(), history.end(), [cure](const auto &operation) {
        return operation.has_action() && operation.action() == cure && operation.result() == vk::EC_CAN_NOT_BE_CURED;
    });
}

// The first scan error of the tree, a node before its children, depth first.
KRErrorOpt firstScanError(const vk::ScanReport &report)
{
    if (report.has_error())
        return KR::errorWithVKScanError(report.error());
    for (const vk::ScanReport &item : report.item()) {
        if (auto error = firstScanError(item))
            return error;
    }
    return std::nullopt;
}

} // namespace

QVariant KRFileThreatsDescription(const KRFileThreatSet &threats)
{
    QVariantList list;
    list.reserve(threats.size());
    for (const KRFileThreatPtr &record : threats)
        list << record->properties();
    return list;
}

QString KRQuarantineChunkText(const QByteArray &chunkId)
{
    if (auto text = KR::stringWithEncoding(chunkId, QStringConverter::Utf8))
        return *text;
    return QString::fromLatin1(chunkId.toPercentEncoding());
}

QString fileThreatUuidFrom(const vk::FileThreat &threat)
{
    return fileThreatUuidFromThreatID(threat.threat_id());
}

QString fileThreatUuidFromThreatID(quint32 threatID)
{
    // Written out by hand: registries make one per record of a notification.
    char16_t digits[10];
    // Ten digits are enough for the largest quint32, 4294967295. The count == 0 test makes the
    // loop run once for id 0, which gives "t:0" rather than a bare "t:".
    int count = 0;
    for (quint32 id = threatID; count == 0 || id != 0; id /= 10)
        digits[count++] = char16_t(u'0' + id % 10);
    QString uuid(2 + count, Qt::Uninitialized);
    QChar *out = uuid.data();
    *out++ = u't';
    *out++ = u':';
    // The digits were stored lowest first: 120 is held as 0, 2, 1 and read backwards, filling the
    // 5 characters of "t:120".
    while (count > 0)
        *out++ = digits[--count];
    return uuid;
}

std::optional<quint32> fileThreatIDFromUuid(QStringView uuid)
{
    // "t:" and 1 to 10 digits, no leading zero but for "t:0".
    if (uuid.size() < 3 || uuid.size() > 12 || uuid[0] != u't' || uuid[1] != u':')
        return std::nullopt;
    const QStringView digits = uuid.mid(2);
    // Without this, "t:007" would give the same key as "t:7", though fileThreatUuidFromThreatID()
    // writes only the latter.
    if (digits.size() > 1 && digits[0] == u'0')
        return std::nullopt;
    // 64 bits hold any ten-digit number, up to 9999999999, so the range check can wait until after
    // the loop; "t:4294967296" then gives none.
    quint64 id = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        id = id * 10 + (c.unicode() - u'0');
    }
    if (id > std::numeric_limits<quint32>::max())
        return std::nullopt;
    return quint32(id);
}

QString fileThreatUuidFrom(const vk::QEntry &entry)
{
    // Both texts go in through a single arg() call, so a percent-encoded chunk such as "%1F" is
    // inserted as it is. With chained calls its "%1" would be taken for a place marker.
    return QStringLiteral("q:%1:%2")
        .arg(KRQuarantineChunkText(QByteArray::fromStdString(entry.chunk_id())),
             QString::fromStdString(entry.entry_id()));
}

QString fileThreatUuidFrom(const vk::ScanReport &)
{
    return QStringLiteral("r:") + KRUUID::UUID().UUIDString();
}

// ---- filling

static_assert((KRActionIgnore | KRActionCure | KRActionQuarantine | KRActionDelete | KRActionRestore
               | KRActionNeutralize)
                  <= 0xff,
              "a record keeps its actions in a byte each");

const std::shared_ptr<const KRFileThreat::Content> &KRFileThreat::emptyContent()
{
    // 128: the scan task of a threat found took the last word.
    static_assert(sizeof(Content) <= 128, "one content a threat found: keep it small");
    static_assert(sizeof(KRFileThreat) <= 40, "two records a threat found: keep them small");
    static const std::shared_ptr<const Content> empty = std::make_shared<const Content>();
    return empty;
}

const KRFileThreat::Extra &KRFileThreat::emptyExtra()
{
    static const Extra empty;
    return empty;
}

const KRErrorOpt &KRFileThreat::noError()
{
    static const KRErrorOpt none;
    return none;
}

KRFileThreat::Content::~Content()
{
    std::destroy_n(threatItems, threatCount);
    ::operator delete(threatItems);
}

void KRFileThreat::Content::setThreats(const QList<KRThreat> &threats)
{
    // To be called once per content: a second call would overwrite the pointer to the first block,
    // which nothing would then free.
    Q_ASSERT(!threatItems);
    if (threats.isEmpty())
        return;
    // threatCount is a 29-bit field with room for 536870911. A larger size would be cut, and the
    // destructor would leave detections undestroyed.
    if (threats.size() > 0x1fffffff)
        qFatal("a record of more than 2^29 detections");
    // One block of exactly the detections: every threat found keeps one.
    threatItems = static_cast<KRThreat *>(::operator new(sizeof(KRThreat) * size_t(threats.size())));
    std::uninitialized_copy(threats.begin(), threats.end(), threatItems);
    // Set after the copy: should a copy throw, the items made so far are already destroyed, and
    // with the count still 0 the destructor just frees the block.
    threatCount = quint32(threats.size());
}

void KRFileThreat::setError(KRErrorOpt error)
{
    if (error)
        m_Error = std::make_unique<const KRErrorOpt>(std::move(error));
    else
        m_Error.reset();
}

void KRFileThreat::setExtra(Content &content, Extra &&extra)
{
    if (extra.archiveType || extra.qentryID || extra.qchunkID || extra.qchunkIDData)
        content.extra = std::make_unique<const Extra>(std::move(extra));
}

void KRFileThreat::fillFromReport(Content &content, Extra &extra, const vk::ScanReport &report)
{
    content.path = utf8Text(report.object());
    // The archive type goes to the caller's Extra, which may still gain fields; once setExtra()
    // has stored it, it is const.
    if (report.has_archive())
        extra.archiveType = KRThreat::sharedText(QString::fromStdString(report.archive().name()));
    QList<KRThreat> threats = KRThreat::extractAll(report);
    // A detection in the file itself names the same path: one text for both.
    if (content.path) {
        for (KRThreat &threat : threats) {
            if (threat.object() == *content.path)
                threat = KRThreat(threat.type(), *content.path, threat.name());
        }
    }
    content.setThreats(threats);
}

void KRFileThreat::updateFromFileThreat(const vk::FileThreat &threat)
{
    const auto &history = threat.history();

    const vk::ScanReport *report = &threat.report();
    // Searched from the newest back. The newest successful cure that carries a report replaces the
    // detection report: if one cure succeeded and a later one failed, the report of the first is
    // used.
    for (int i = history.size() - 1; i >= 0; --i) {
        const vk::FileOperation &operation = history.Get(i);
        if (operation.has_action() && operation.action() == vk::FILE_ACTION_CURE && succeeded(operation)
            && operation.has_cure_report()) {
            report = &operation.cure_report();
            break;
        }
    }

    // A new object each time: another record may hold the old one, and its path and detections
    // must not change under it.
    auto content = std::make_shared<Content>();
    Extra extra;
    content->occurenceTime = threatDateFromSeconds(threat.detection_time());
    content->uuid = fileThreatUuidFrom(threat);
    fillFromReport(*content, extra, *report);
    content->stat = KRFileStat(threat.stat());
    content->hasStat = 1;
    content->threatID = threat.threat_id();
    // Lets tables key the record by number alone, so it may be set only where uuid is the "t:"
    // form of this same threatID.
    content->keyedByThreatID = 1;
    if (threat.has_task_id()) {
        content->taskID = threat.task_id();
        content->hasTaskID = 1;
    }
    setExtra(*content, std::move(extra));
    // Must come before fillActionState(), which judges cure and ignore by the new detections and
    // archive type. Spans taken earlier from threats() may dangle from here.
    m_Content = std::move(content);
    fillActionState(threat);
}

void KRFileThreat::updateFromFileThreat(const vk::FileThreat &threat, const KRFileThreat &sameMessage)
{
    m_Content = sameMessage.m_Content;
    fillActionState(threat);
}

void KRFileThreat::fillActionState(const vk::FileThreat &threat)
{
    const auto &history = threat.history();
    m_AllowedActions = KRActionNone;
    m_CurrentAction = KRActionNone;

    auto [last, time, error] = lastActionOf(history, [](vk::FileAction action) { return convertFileAction(action); });
    m_LastAction = quint8(last);
    m_LastActionTime = time.value_or(QDateTime());
    // The error has to be in place before the checks below: isInFinalState() and isCanBeIgnored()
    // both read it.
    setError(std::move(error));

    // A settled record offers nothing. For an infection whose last delete failed for a reason
    // other than a missing entry, the result is quarantine, delete, neutralize and, if curable,
    // cure, but not ignore.
    if (!isInFinalState()) {
        unsigned allowed = KRActionQuarantine | KRActionDelete | KRActionNeutralize;
        if (isCanBeIgnored())
            allowed |= KRActionIgnore;
        if (isCanBeCured() && !cureFailedIn(history, vk::FILE_ACTION_CURE))
            allowed |= KRActionCure;
        m_AllowedActions = quint8(allowed);
    }
}

void KRFileThreat::updateFromQEntry(const vk::QEntry &entry)
{
    const auto &history = entry.history();

    const vk::ScanReport *report = &entry.report();
    for (int i = history.size() - 1; i >= 0; --i) {
        const vk::QEntryOperation &operation = history.Get(i);
        // Rescans count as well as cures here, since either can bring a newer report about the
        // entry.
        if (operation.has_action()
            && (operation.action() == vk::QENTRY_ACTION_RESCAN || operation.action() == vk::QENTRY_ACTION_CURE)
            && succeeded(operation) && operation.has_rescan_report()) {
            report = &operation.rescan_report();
            break;
        }
    }

    auto content = std::make_shared<Content>();
    Extra extra;
    content->occurenceTime = threatDateFromSeconds(entry.creation_time());
    content->uuid = fileThreatUuidFrom(entry);
    fillFromReport(*content, extra, *report);
    content->stat = KRFileStat(entry.stat());
    content->hasStat = 1;
    // Set even when the id is an empty text: inQuarantine() asks only whether the field is
    // present.
    extra.qentryID = QString::fromStdString(entry.entry_id());
    extra.qchunkIDData = QByteArray::fromStdString(entry.chunk_id());
    extra.qchunkID = KRQuarantineChunkText(*extra.qchunkIDData);
    setExtra(*content, std::move(extra));
    m_Content = std::move(content);
    m_AllowedActions = KRActionNone;
    m_CurrentAction = KRActionNone;

    auto [last, time, error] =
        lastActionOf(history, [](vk::QEntryAction action) { return convertQEntryAction(action); });
    m_LastAction = quint8(last);
    m_LastActionTime = time.value_or(QDateTime());
    setError(std::move(error));

    if (!isInFinalState()) {
        // Quarantine, ignore and neutralize are not offered here; a neutralize request still
        // works, as defaultAction() turns it into delete.
        unsigned allowed = KRActionDelete | KRActionRestore;
        if (isCanBeCured() && !cureFailedIn(history, vk::QENTRY_ACTION_CURE))
            allowed |= KRActionCure;
        m_AllowedActions = quint8(allowed);
    }
}

void KRFileThreat::updateFromScanReport(const vk::ScanReport &report)
{
    auto content = std::make_shared<Content>();
    Extra extra;
    // Each call changes the identifier. A registry finds records by their present key, so
    // refilling one it holds would make it unfindable there.
    content->uuid = fileThreatUuidFrom(report);
    // The occurrence time stays.
    content->occurenceTime = m_Content->occurenceTime;
    fillFromReport(*content, extra, report);
    setExtra(*content, std::move(extra));
    m_Content = std::move(content);
    m_AllowedActions = KRActionNone;
    m_CurrentAction = KRActionNone;
    m_LastAction = KRActionNone;
    m_LastActionTime = QDateTime();
    setError(firstScanError(report));
}

// ---- rules

bool KRFileThreat::isEicar() const
{
    return threats().size() == 1 && mainThreat() && mainThreat()->name() == KREicarThreatName;
}

bool KRFileThreat::isCanBeCured() const
{
    return mainThreat() && mainThreat()->type() == KRThreatTypeInfection && !archiveType() && !isEicar();
}

bool KRFileThreat::isCanBeIgnored() const
{
    if (!mainThreat() || mainThreat()->type() != KRThreatTypeInfection)
        return true;
    const int code = m_Error ? KR::vkErrorCode(**m_Error) : vk::EC_OK;
    // An infection may be ignored only while its last error has one of these two codes; without an
    // error it may not.
    return code == vk::EC_NO_SUCH_ENTRY || code == vk::EC_RECORD_NOT_FOUND;
}

void KRFileThreat::beginAction(unsigned action)
{
    // The last action stays, yet the record counts as unsettled while this is set.
    m_CurrentAction = quint8(action);
    m_Error.reset();
}

void KRFileThreat::action(unsigned action, const KRErrorOpt &error)
{
    // A refill clears the current action, so an outcome that arrives after one is dropped instead
    // of overwriting the newer state.
    if (m_CurrentAction == KRActionNone)
        return;
    m_LastAction = quint8(action);
    m_CurrentAction = KRActionNone;
    setError(error);

    // Only this code withdraws the cure; after another failure it stays allowed and can be tried
    // again.
    if (action == KRActionCure && error && KR::vkErrorCode(*error) == vk::EC_CAN_NOT_BE_CURED)
        m_AllowedActions = quint8(m_AllowedActions & ~unsigned(KRActionCure));

    if (!inQuarantine()) {
        // The new error may have changed the answer: an infection gains ignore after
        // EC_NO_SUCH_ENTRY and loses it after a different error.
        if (!isCanBeIgnored())
            m_AllowedActions = quint8(m_AllowedActions & ~unsigned(KRActionIgnore));
        else if (!isInFinalState())
            m_AllowedActions = quint8(m_AllowedActions | KRActionIgnore);
    }
}

unsigned KRFileThreat::defaultAction(const KRActionSet &actionSet) const
{
    const unsigned allowed = m_AllowedActions;
    unsigned action = KRActionNone;
    if (inQuarantine())
        action = KRActionDelete;
    else if (mainThreat())
        action = actionSet.actionForThreatType(mainThreat()->type());

    if (action & allowed)
        return action;
    // The set asked for a cure that this record does not allow, so its choice for incurable
    // threats is tried under the same mask. With cure for infections and quarantine for incurable
    // ones, an unsettled EICAR file gets quarantine.
    if (action == KRActionCure) {
        const unsigned incurable = actionSet.actionForIncurableThreat();
        return (incurable & allowed) ? incurable : KRActionNone;
    }
    return KRActionNone;
}

// ---- description

QVariantMap KRFileThreat::properties() const
{
    const Content &content = *m_Content;
    QVariantMap properties;
    properties.insert(QStringLiteral("UUID"), content.uuid);
    if (content.path)
        properties.insert(QStringLiteral("Path"), *content.path);
    if (archiveType())
        properties.insert(QStringLiteral("ArchiveType"), *archiveType());
    if (const KRFileStat *fileStat = stat())
        properties.insert(QStringLiteral("Stat"), fileStat->properties());
    if (const std::optional<quint32> task = taskID())
        properties.insert(QStringLiteral("TaskID"), *task);
    QVariantList threats;
    for (const KRThreat &threat : this->threats())
        threats << threat.properties();
    properties.insert(QStringLiteral("Threats"), threats);
    if (const KRThreat *main = mainThreat())
        properties.insert(QStringLiteral("MainThreat"), main->properties());
    properties.insert(QStringLiteral("AllowedActions"), KRActionAsString(m_AllowedActions));
    properties.insert(QStringLiteral("CurrentAction"), KRActionAsString(m_CurrentAction));
    properties.insert(QStringLiteral("LastAction"), KRActionAsString(m_LastAction));
    if (m_LastActionTime.isValid())
        properties.insert(QStringLiteral("LastActionTime"), m_LastActionTime);
    if (m_Error)
        properties.insert(QStringLiteral("Error"), (*m_Error)->description());
    properties.insert(QStringLiteral("inFinalState"), isInFinalState() ? QStringLiteral("Yes") : QStringLiteral("No"));
    return properties;
}

QString KRFileThreat::description() const
{
    return KRLogDescription(properties());
}
