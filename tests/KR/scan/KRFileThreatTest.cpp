/*
 * Checks single KRFileThreat records without a registry: how a threat, quarantine or report
 * message fills one, which actions it then allows, and how an action changes it. Tests on KRThreat
 * come first, since the detections and their merits decide much of what a record allows. The
 * tables pair a message with expected values, and a loop builds the record and reads its getters.
 * Action masks are written as numbers, with 1 for ignore, 2 for cure, 4 for quarantine, 8 for
 * delete and 16 for restore.
 */
#include "KR/scan/KRFileThreat.h"
#include "KR/vk/NSError+KRComponent.h"
#include "ScanFixtures.h"

#include <gtest/gtest.h>

using namespace ScanFixtures;

namespace {

// A result code the schema does not list, as a peer might send it.
vk::FileThreat withUnlistedResultOnNewest(vk::FileThreat message, int code)
{
    // The Partial calls do not insist on required fields, which matters below, where the operation
    // is written out after its result has been cleared.
    std::string bytes = message.SerializePartialAsString();
    vk::FileThreat parsed;
    parsed.ParsePartialFromString(bytes);
    // The newest operation is the last one, so the message must come with a history: an empty one
    // would give the index -1.
    vk::FileOperation *operation = parsed.mutable_history(parsed.history_size() - 1);
    // Cleared first, so that the result appended below is the only one in the bytes.
    operation->clear_result();
    std::string operationBytes = operation->SerializePartialAsString();
    // A protobuf tag is the field number shifted left by three, plus the wire type: 3 << 3 | 0 is
    // 0x18. Writing the bytes by hand avoids passing the setter a value outside its enum.
    operationBytes += char(0x18); // field 3, varint
    // A varint holds seven bits in each byte, lowest first, with the top bit set on all but the
    // last. For 9999 the low seven bits are 0x0f, written as 0x8f; 9999 >> 7 is 78, which is below
    // 0x80 and is written as the final byte 0x4e.
    for (unsigned value = unsigned(code); ; value >>= 7) {
        if (value < 0x80) {
            operationBytes += char(value);
            break;
        }
        operationBytes += char((value & 0x7f) | 0x80);
    }
    operation->Clear();
    // With a closed enum, as in proto2, the parser puts an unlisted value among the unknown fields
    // and leaves the result unset, and the record must still come up with the code.
    operation->ParsePartialFromString(operationBytes);
    return parsed;
}

} // namespace

// The type numbers are not in order of weight: suspicion is 2 with merit 10, adware is 3 with
// merit 500. Merit therefore has to be looked up and cannot be read from the number. 0 and 8, on
// either side of the known range 1 to 7, have no text and no merit.
TEST(KRThreat, TypesTextsMeritsAndEngineKinds)
{
    const struct
    {
        unsigned type;
        const char *text;
        unsigned merit;
    } types[] = {
        {0, nullptr, 0},   {1, "Infection", 1000}, {2, "Suspicion", 10}, {3, "Adware", 500}, {4, "Dialer", 400},
        {5, "Joke", 300},  {6, "Riskware", 200},   {7, "Hacktool", 100}, {8, nullptr, 0},
    };
    for (const auto &t : types) {
        EXPECT_EQ(KRThreatTypeAsString(t.type), t.text ? QString::fromLatin1(t.text) : QString()) << t.type;
        // Checked separately because Qt treats a null and an empty QString as equal, so the
        // comparison above would accept either.
        EXPECT_EQ(KRThreatTypeAsString(t.type).isNull(), t.text == nullptr) << t.type;
        EXPECT_EQ(KRThreatTypeMerit(t.type), t.merit) << t.type;
    }

    const struct
    {
        int virusType;
        // Kinds 1 and 2 both mean infection, and 3 to 8 map to one less than themselves. Numbers
        // outside the list, here 0 and 42, also count as infection, so a detection of a new kind
        // is given the highest merit instead of none.
        unsigned type;
    } kinds[] = {{1, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 6}, {8, 7}, {0, 1}, {42, 1}};
    for (const auto &k : kinds)
        EXPECT_EQ(unsigned(KRThreatTypeFromVirusType(k.virusType)), k.type) << k.virusType;
}

// The walk goes depth first and takes an item's own detections before those of the items inside
// it, with siblings in message order. Each object is the path through all containers, joined with
// slashes.
TEST(KRThreat, ExtractionWalksTheTreeAndJoinsPaths)
{
    // /Users/a/x.zip holds in.tar (adware) which holds evil.exe (two detections);
    // a second item of the zip holds a suspicion.
    const vk::ScanReport tree = report(
        "/Users/a/x.zip", {},
        {report("in.tar", {{vk::SE_ADWARE, "Adware.A"}},
                {report("evil.exe", {{vk::SE_KNOWN_VIRUS, "Trojan.B"}, {vk::SE_UNKNOWN_VIRUS, "Suspect.C"}})}),
         report("doc.txt", {{vk::SE_UNKNOWN_VIRUS, "Suspect.D"}})});

    const QList<KRThreat> threats = KRThreat::extractAll(tree);
    // An assertion, because the loop below indexes the list up to 3.
    ASSERT_EQ(threats.size(), 4);
    const struct
    {
        unsigned type;
        const char *object;
        const char *name;
    } expected[] = {
        {3, "/Users/a/x.zip/in.tar", "Adware.A"},
        {1, "/Users/a/x.zip/in.tar/evil.exe", "Trojan.B"},
        {2, "/Users/a/x.zip/in.tar/evil.exe", "Suspect.C"},
        {2, "/Users/a/x.zip/doc.txt", "Suspect.D"},
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(threats[i], KRThreat(expected[i].type, QString::fromUtf8(expected[i].object), QString::fromUtf8(expected[i].name)))
            << i;
    }
    // Trojan.B is the only infection, with merit 1000. The adware comes earlier in the list but
    // has 500, and the suspicions have 10 each.
    EXPECT_EQ(KRThreat::findMain(threats)->name(), QStringLiteral("Trojan.B"));

    // A name that is not UTF-8 still shows; doubled slashes collapse.
    const vk::ScanReport odd = report("/tmp/", {}, {report("caf\xe9", {{vk::SE_JOKE, "Joke.E"}})});
    // The lone byte 0xe9 is not valid UTF-8 and shows as the Latin-1 character it stands for. The
    // slash ending /tmp/ and the one put between the parts become one. value(0) gives a default
    // threat if the list is empty, so a failed extraction shows as a mismatch and not as a crash.
    EXPECT_EQ(KRThreat::extractAll(odd).value(0).object(), QStringLiteral("/tmp/caf\u00e9"));
}

// Merit decides, and position only breaks ties: of A with 1000, C with 500 and B with 1000, A wins
// because it comes before B. A threat of type 0 has merit 0 and loses to a suspicion, but is still
// the answer when it is alone. An empty list gives none.
TEST(KRThreat, MainThreatIsTheFirstOfHighestMerit)
{
    const KRThreat infectionA(1, QStringLiteral("/a"), QStringLiteral("A"));
    const KRThreat infectionB(1, QStringLiteral("/b"), QStringLiteral("B"));
    const KRThreat adware(3, QStringLiteral("/c"), QStringLiteral("C"));
    const KRThreat suspicion(2, QStringLiteral("/d"), QStringLiteral("D"));
    const KRThreat none(0, QStringLiteral("/e"), QStringLiteral("E"));
    EXPECT_FALSE(KRThreat::findMain({}));
    EXPECT_EQ(*KRThreat::findMain({suspicion, adware}), adware);
    EXPECT_EQ(*KRThreat::findMain({infectionA, adware, infectionB}), infectionA);
    EXPECT_EQ(*KRThreat::findMain({none, suspicion}), suspicion);
    EXPECT_EQ(*KRThreat::findMain({none}), none);
}

TEST(KRFileThreat, RulesOfThreatRecords)
{
    const vk::ScanReport plain = infected("/home/u/evil");
    const vk::ScanReport cured = report("/home/u/evil.cured");
    vk::FileOperation cure = fileOperation(vk::FILE_ACTION_CURE, vk::EC_OK, 3000);
    *cure.mutable_cure_report() = cured;

    const struct
    {
        const char *name;
        // All messages have the id 1, which the loop checks through threatID().
        vk::FileThreat message;
        // Cure is offered for an infection in a plain file, but not in an archive, for the test
        // file alone, or once a cure in the history has failed as incurable, even if another
        // failure followed. Ignore is offered when there is no infection, or when the newest
        // failure says that the file or its record is gone. A settled record allows nothing.
        unsigned allowed;
        // Taken from the newest operation whether it worked or not. Report and ignore both read as
        // 1.
        unsigned lastAction;
        bool final;
        // Only the newest operation counts: a successful delete after a failed cure leaves no
        // error, and a failed delete after a failed cure shows its own code, 23 and not 43.
        int errorCode; // -1: none
    } cases[] = {
        {"plain infection", threat(1, plain), 2 | 4 | 8 | 32, 0, false, -1},
        {"infection in an archive", threat(1, inArchive(plain)), 4 | 8 | 32, 0, false, -1},
        {"adware", threat(1, report("/a", {{vk::SE_ADWARE, "Ad"}})), 1 | 4 | 8 | 32, 0, false, -1},
        {"no detections", threat(1, report("/a")), 1 | 4 | 8 | 32, 0, false, -1},
        {"test file", threat(1, report("/e", {{vk::SE_KNOWN_VIRUS, "EICAR Test File (NOT a Virus!)"}})), 4 | 8 | 32, 0, false, -1},
        {"test file name beside another detection",
         threat(1, report("/e", {{vk::SE_KNOWN_VIRUS, "EICAR Test File (NOT a Virus!)"}, {vk::SE_ADWARE, "Ad"}})),
         2 | 4 | 8 | 32, 0, false, -1},
        {"cure failed as incurable", threat(1, plain, {fileOperation(vk::FILE_ACTION_CURE, vk::EC_CAN_NOT_BE_CURED)}),
         4 | 8 | 32, 2, false, 43},
        {"incurable earlier, delete failed since", 
         threat(1, plain, {fileOperation(vk::FILE_ACTION_CURE, vk::EC_CAN_NOT_BE_CURED),
                           fileOperation(vk::FILE_ACTION_DELETE, vk::EC_NO_SUCH_ENTRY)}),
         1 | 4 | 8 | 32, 8, false, 23},
        {"gone (23)", threat(1, plain, {fileOperation(vk::FILE_ACTION_DELETE, vk::EC_NO_SUCH_ENTRY)}), 1 | 2 | 4 | 8 | 32, 8, false, 23},
        {"record not found (80)", threat(1, plain, {fileOperation(vk::FILE_ACTION_QUARANTINE, vk::EC_RECORD_NOT_FOUND)}),
         1 | 2 | 4 | 8 | 32, 4, false, 80},
        {"permission denied", threat(1, plain, {fileOperation(vk::FILE_ACTION_DELETE, vk::EC_PERMISSION_DENIED)}),
         2 | 4 | 8 | 32, 8, false, 24},
        {"reported", threat(1, plain, {fileOperation(vk::FILE_ACTION_REPORT, vk::EC_OK)}), 0, 1, true, -1},
        {"ignored", threat(1, plain, {fileOperation(vk::FILE_ACTION_IGNORE, vk::EC_OK)}), 0, 1, true, -1},
        {"quarantined", threat(1, plain, {fileOperation(vk::FILE_ACTION_QUARANTINE, vk::EC_OK)}), 0, 4, true, -1},
        {"deleted after a failed cure",
         threat(1, plain, {fileOperation(vk::FILE_ACTION_CURE, vk::EC_CAN_NOT_BE_CURED), fileOperation(vk::FILE_ACTION_DELETE, vk::EC_OK)}),
         0, 8, true, -1},
        {"cured", threat(1, plain, {cure}), 0, 2, true, -1},
        {"unlisted result code", withUnlistedResultOnNewest(threat(1, plain, {fileOperation(vk::FILE_ACTION_DELETE, vk::EC_OK)}), 9999),
         2 | 4 | 8 | 32, 8, false, 9999},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const KRFileThreatPtr record = recordFrom(c.message);
        EXPECT_EQ(record->allowedActions(), c.allowed) << KRActionAsString(record->allowedActions()).toStdString();
        EXPECT_EQ(record->lastAction(), c.lastAction);
        EXPECT_EQ(record->isInFinalState(), c.final);
        EXPECT_EQ(record->currentAction(), 0u);
        if (c.errorCode < 0) {
            EXPECT_FALSE(record->error());
        } else {
            ASSERT_TRUE(record->error());
            // Failed operations use this domain, while errors met inside a scan report use
            // KRVKScanErrorDomain, so a code means something only together with its domain.
            EXPECT_EQ(record->error()->domain(), KRVKErrorDomain);
            EXPECT_EQ(record->error()->code(), c.errorCode);
        }
        EXPECT_FALSE(record->inQuarantine());
        EXPECT_EQ(record->threatID(), 1u);
    }
}

TEST(KRFileThreat, ThreatRecordFields)
{
    vk::FileOperation cure = fileOperation(vk::FILE_ACTION_CURE, vk::EC_OK, 3000);
    *cure.mutable_cure_report() = report("/home/u/clean", {{vk::SE_ADWARE, "Left.Over"}});
    // The history runs from oldest to newest: a cure without a report, a cure with one, and a
    // failed quarantine. Two operations therefore feed the record: path and detections come from
    // the second cure's report, last action and its time from the quarantine at 4000.
    vk::FileThreat message = threat(17, inArchive(infected("/home/u/x.zip"), "zip"),
                                    {fileOperation(vk::FILE_ACTION_CURE, vk::EC_OK, 2500), cure,
                                     fileOperation(vk::FILE_ACTION_QUARANTINE, vk::EC_PERMISSION_DENIED, 4000)},
                                    1234);
    message.mutable_stat()->set_uid(501);
    message.mutable_stat()->set_gid(20);
    // The modification time is set and the change time left out, so the checks below can tell a
    // given time from a missing one.
    message.mutable_stat()->set_mtime(77);

    auto record = std::make_shared<KRFileThreat>();
    // Begun before the record is filled, so that the check on currentAction() has something to
    // clear; on a fresh record it would prove nothing.
    record->beginAction(KRActionDelete);
    record->updateFromFileThreat(message);
    EXPECT_EQ(record->uuid(), QStringLiteral("t:17"));
    EXPECT_EQ(record->occurenceTime(), QDateTime::fromSecsSinceEpoch(1234, Qt::UTC));
    // The newest successful cure with a report replaces the message's report.
    EXPECT_EQ(record->path(), QStringLiteral("/home/u/clean"));
    // The archive type belongs to the report as well, so the zip of the message's own report is
    // gone along with its path.
    EXPECT_FALSE(record->archiveType());
    ASSERT_EQ(record->threats().size(), 1);
    EXPECT_EQ(record->mainThreat()->name(), QStringLiteral("Left.Over"));
    EXPECT_EQ(record->currentAction(), 0u); // the history tells how it ended
    EXPECT_EQ(record->lastAction(), unsigned(KRActionQuarantine));
    EXPECT_EQ(record->lastActionTime(), QDateTime::fromSecsSinceEpoch(4000, Qt::UTC));
    ASSERT_TRUE(record->stat());
    EXPECT_EQ(record->stat()->size(), 100u);
    EXPECT_EQ(record->stat()->uid(), 501u);
    EXPECT_EQ(record->stat()->gid(), 20u);
    EXPECT_EQ(record->stat()->mtime(), QDateTime::fromSecsSinceEpoch(77, Qt::UTC));
    EXPECT_FALSE(record->stat()->ctime().isValid()) << "a change time not told is no date";
    EXPECT_FALSE(record->qentryID());
    EXPECT_FALSE(record->qchunkID());
    EXPECT_FALSE(record->taskID()) << "no scan named";

    // The scan task that found it, 0 too.
    for (const quint32 task : {0u, 9u, 0xffffffffu}) {
        // Message and record are reused on each pass, so each id has to replace the one before. As
        // 0 is a real task id, a missing one shows as an empty optional.
        message.set_task_id(task);
        record->updateFromFileThreat(message);
        EXPECT_EQ(record->taskID(), task);
        EXPECT_EQ(record->properties().value(QStringLiteral("TaskID")).toUInt(), task);
    }

    // The message's own report when no cure qualifies; a path that is not UTF-8 is absent.
    record->updateFromFileThreat(threat(17, inArchive(infected("/x\xff.zip"), "tar")));
    // The same record was refilled from a message without a task or a history, so the values left
    // by the previous message have to go.
    EXPECT_FALSE(record->taskID());
    EXPECT_FALSE(record->path());
    EXPECT_EQ(record->archiveType(), QStringLiteral("tar"));
    EXPECT_FALSE(record->lastActionTime());
    EXPECT_EQ(record->properties().value(QStringLiteral("inFinalState")).toString(), QStringLiteral("No"));
    // An absent value is left out of properties() altogether and not stored as an empty one.
    EXPECT_FALSE(record->properties().contains(QStringLiteral("Path")));
}

// Entries that are not settled allow delete and restore in every case here, and cure on the same
// terms as files do. Quarantine and ignore are not offered, not even for adware.
TEST(KRFileThreat, RulesOfQuarantineEntries)
{
    const vk::ScanReport plain = infected("/home/u/evil");
    // The rescan finds riskware where the entry's own report has an infection. Cure is offered for
    // the infection only, so its absence from the mask shows which report the rules went by.
    vk::QEntryOperation rescan = qentryOperation(vk::QENTRY_ACTION_RESCAN, vk::EC_OK);
    *rescan.mutable_rescan_report() = report("/home/u/evil", {{vk::SE_RISKWARE, "Risk"}});

    const struct
    {
        const char *name;
        vk::QEntry message;
        unsigned allowed;
        // A rescan does not count as a last action and leaves 0: the entry is still in quarantine,
        // waiting for a decision.
        unsigned lastAction;
        bool final;
    } cases[] = {
        {"plain infection", qentry("c1", "e1", plain), 2 | 8 | 16, 0, false},
        {"in an archive", qentry("c1", "e1", inArchive(plain)), 8 | 16, 0, false},
        {"adware (never ignored)", qentry("c1", "e1", report("/a", {{vk::SE_ADWARE, "Ad"}})), 8 | 16, 0, false},
        {"rescanned: never final", qentry("c1", "e1", plain, {qentryOperation(vk::QENTRY_ACTION_RESCAN, vk::EC_OK)}), 2 | 8 | 16, 0, false},
        {"rescan report replaces the report", qentry("c1", "e1", plain, {rescan}), 8 | 16, 0, false},
        {"incurable", qentry("c1", "e1", plain, {qentryOperation(vk::QENTRY_ACTION_CURE, vk::EC_CAN_NOT_BE_CURED)}), 8 | 16, 2, false},
        {"restored", qentry("c1", "e1", plain, {qentryOperation(vk::QENTRY_ACTION_RESTORE, vk::EC_OK)}), 0, 16, true},
        {"deleted", qentry("c1", "e1", plain, {qentryOperation(vk::QENTRY_ACTION_DELETE, vk::EC_OK)}), 0, 8, true},
        {"cured", qentry("c1", "e1", plain, {qentryOperation(vk::QENTRY_ACTION_CURE, vk::EC_OK)}), 0, 2, true},
        {"restore failed", qentry("c1", "e1", plain, {qentryOperation(vk::QENTRY_ACTION_RESTORE, vk::EC_FILE_EXISTS)}), 2 | 8 | 16, 16, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const KRFileThreatPtr record = recordFrom(c.message);
        EXPECT_EQ(record->allowedActions(), c.allowed) << KRActionAsString(record->allowedActions()).toStdString();
        EXPECT_EQ(record->lastAction(), c.lastAction);
        EXPECT_EQ(record->isInFinalState(), c.final);
        EXPECT_TRUE(record->inQuarantine());
        EXPECT_EQ(record->uuid(), QStringLiteral("q:c1:e1"));
        EXPECT_EQ(record->qchunkID(), QStringLiteral("c1"));
        EXPECT_EQ(record->qentryID(), QStringLiteral("e1"));
        // Quarantine entries have no threat number, and 0 is also a valid id for a file threat.
        // isKeyedByThreatID() tells the two apart.
        EXPECT_EQ(record->threatID(), 0u);
        EXPECT_EQ(record->occurenceTime(), QDateTime::fromSecsSinceEpoch(1000, Qt::UTC));
    }
    EXPECT_EQ(recordFrom(qentry("c1", "e1", plain, {rescan}))->mainThreat()->name(), QStringLiteral("Risk"));
}

// Goes from number to text and back, with both ends of the 32-bit range and the step from one
// digit to two. The uuid made from the message and the one made from the number have to agree, or
// a lookup by number would miss the record.
TEST(KRFileThreat, ThreatIdentifiersCarryTheWholeNumber)
{
    for (const quint32 id : {0u, 9u, 10u, 4294967295u}) {
        SCOPED_TRACE(id);
        const QString uuid = fileThreatUuidFrom(threat(id, infected("/a")));
        EXPECT_EQ(uuid, QStringLiteral("t:%1").arg(id));
        EXPECT_EQ(fileThreatUuidFromThreatID(id), uuid);
        EXPECT_EQ(fileThreatIDFromUuid(uuid), id);
    }
    // Only the texts fileThreatUuidFrom writes read back as a threat id.
    for (const char *text : {"", "t:", "t", "t:01", "t:-1", "t: 1", "t:1a", "t:4294967296", "t:99999999999",
                             "q:1", "T:1", "r:12"}) {
        SCOPED_TRACE(text);
        // Strict reading keeps one text for each id: if t:01 were read as 1, two texts would name
        // the same record. 4294967296 is one more than a quint32 can hold and has to be refused,
        // not wrapped round to 0.
        EXPECT_EQ(fileThreatIDFromUuid(QString::fromLatin1(text)), std::nullopt);
    }
}

// A record's key is the key of its identifier's text, by number for the
// threats of the file checker and by text otherwise; keys of different
// identifiers differ.
TEST(KRFileThreat, KeysOfRecordsAreThoseOfTheirIdentifiers)
{
    auto report = std::make_shared<KRFileThreat>();
    report->updateFromScanReport(infected("/r"));
    const struct
    {
        const char *name;
        KRFileThreatPtr record;
        bool byNumber;
    } cases[] = {
        {"threat", recordFrom(threat(17, infected("/a"))), true},
        {"threat 0", recordFrom(threat(0, infected("/a"))), true},
        {"largest threat id", recordFrom(threat(4294967295u, infected("/a"))), true},
        {"quarantine entry", recordFrom(qentry("c1", "e42", infected("/a"))), false},
        {"scan report", report, false},
        {"empty record", std::make_shared<KRFileThreat>(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // One key comes from the record and one from its uuid text. They have to be
        // interchangeable, so that a lookup by either finds the same record.
        const KRFileThreatKey ofRecord(*c.record);
        const KRFileThreatKey ofText(c.record->uuid());
        EXPECT_EQ(c.record->isKeyedByThreatID(), c.byNumber);
        EXPECT_EQ(ofRecord.isThreatID(), c.byNumber);
        EXPECT_EQ(ofText.isThreatID(), c.byNumber);
        EXPECT_TRUE(ofRecord == ofText);
        // Equal keys need equal hashes under the same seed, or a hash table would search in the
        // wrong place and miss the record.
        EXPECT_EQ(qHash(ofRecord, 7), qHash(ofText, 7));
        if (c.byNumber) {
            EXPECT_EQ(ofRecord.threatID(), c.record->threatID());
        }
        // Compares each pair of different records. The entry and threat 0 both report 0 as
        // threatID(), yet their keys differ, since one is keyed by text and the other by number.
        for (const auto &other : cases) {
            if (other.record != c.record) {
                EXPECT_FALSE(KRFileThreatKey(*other.record) == ofRecord) << other.name;
            }
        }
    }
    // Texts that only look like a threat's identifier are keyed as texts.
    EXPECT_FALSE(KRFileThreatKey(u"t:017").isThreatID());
    EXPECT_FALSE(KRFileThreatKey(u"t:017") == KRFileThreatKey::ofThreatID(17));
    EXPECT_TRUE(KRFileThreatKey(u"t:17") == KRFileThreatKey::ofThreatID(17));
}

TEST(KRFileThreat, Identifiers)
{
    EXPECT_EQ(fileThreatUuidFrom(threat(17, infected("/a"))), QStringLiteral("t:17"));
    EXPECT_EQ(fileThreatUuidFrom(qentry("c1", "e42", infected("/a"))), QStringLiteral("q:c1:e42"));
    const vk::ScanReport scanReport = infected("/a");
    // A report carries no id of its own, so a new one is made on each call, and the same report
    // gives two different texts. The uuid therefore cannot be worked out again later from the
    // report.
    const QString first = fileThreatUuidFrom(scanReport);
    const QString second = fileThreatUuidFrom(scanReport);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.startsWith(QStringLiteral("r:")));
    // The prefix of two characters and a UUID without braces: 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(first.size(), 2 + 36);
    // Shows that the digits are upper case: raising the whole text and putting the small r back
    // must change nothing.
    EXPECT_EQ(first, first.toUpper().replace(QStringLiteral("R:"), QStringLiteral("r:")));

    // A chunk id that is not UTF-8 keeps a distinct, consistent text.
    const KRFileThreatPtr odd = recordFrom(qentry(std::string("c\xff", 2), "e1", infected("/a")));
    EXPECT_EQ(odd->qchunkID(), KRQuarantineChunkText(QByteArray("c\xff", 2)));
    // A lossy conversion would turn both 0xff and 0xfe into the same replacement character, and
    // entries of two different chunks would then share a uuid.
    EXPECT_NE(odd->qchunkID(), KRQuarantineChunkText(QByteArray("c\xfe", 2)));
    EXPECT_EQ(odd->uuid(), QStringLiteral("q:%1:e1").arg(*odd->qchunkID()));
}

TEST(KRFileThreat, ReportRecords)
{
    vk::ScanReport tree = report("/data/a.zip", {}, {report("one"), report("two", {}, {report("deep")}), report("three")});
    // The errors sit at different depths: this one on the item inside the second entry, the other
    // on the third entry itself. The record takes the first one met going depth first, so the
    // password error wins although it lies deeper.
    tree.mutable_item(1)->mutable_item(0)->set_error(vk::SE_PASSWORD_PROTECTED);
    tree.mutable_item(2)->set_error(vk::SE_READ_ERROR);

    // Starts as a file threat, with a time, a stat and an id, and is then refilled from a report.
    // What a report cannot tell has to be cleared, apart from the time, which stays.
    auto record = recordFrom(threat(3, infected("/x")));
    record->updateFromScanReport(tree);
    EXPECT_TRUE(record->uuid().startsWith(QStringLiteral("r:")));
    EXPECT_EQ(record->occurenceTime(), QDateTime::fromSecsSinceEpoch(1000, Qt::UTC)); // left as it was
    EXPECT_EQ(record->path(), QStringLiteral("/data/a.zip"));
    EXPECT_FALSE(record->stat());
    EXPECT_EQ(record->threatID(), 0u);
    EXPECT_EQ(record->allowedActions(), 0u);
    EXPECT_EQ(record->lastAction(), 0u);
    EXPECT_FALSE(record->lastActionTime());
    ASSERT_TRUE(record->error());
    EXPECT_EQ(record->error()->domain(), KRVKScanErrorDomain);
    EXPECT_EQ(record->error()->code(), vk::SE_PASSWORD_PROTECTED);

    auto fresh = std::make_shared<KRFileThreat>();
    fresh->updateFromScanReport(report("/clean"));
    EXPECT_FALSE(fresh->error());
    EXPECT_FALSE(fresh->occurenceTime());
    // A report record allows no actions and yet is not settled, so an empty mask alone does not
    // mean that a record is finished.
    EXPECT_FALSE(fresh->isInFinalState());
}

// beginAction() marks the record and clears its earlier error; action() then ends the action and
// records how it went. Without a beginAction() before it, action() changes nothing, as the first
// case shows.
TEST(KRFileThreat, ActionUnderWayAndItsOutcome)
{
    const vk::ScanReport plain = infected("/home/u/evil");
    const struct
    {
        const char *name;
        vk::FileThreat message;
        bool quarantine;
        unsigned begin; // 0: no action begun
        unsigned action;
        int errorCode; // -1: none
        // The mask follows the newest failure: 43 takes cure away, 23 and 80 add ignore, and
        // another code takes ignore away again. In the fifth case the failed delete in the history
        // gives 1 | 2 | 4 | 8 | 32, and the ignore that then fails with 61 leaves 2 | 4 | 8 | 32.
        unsigned allowed;
        unsigned lastAction;
        // Success settles the record but leaves the mask as it was. This differs from a record
        // filled from a history that ends in success, where the mask is 0.
        bool final;
    } cases[] = {
        {"no action under way: nothing changes", threat(1, plain), false, 0, 2, 43, 2 | 4 | 8 | 32, 0, false},
        {"incurable removes cure at once", threat(1, plain), false, 2, 2, 43, 4 | 8 | 32, 2, false},
        {"gone: ignore joins", threat(1, plain), false, 4, 4, 23, 1 | 2 | 4 | 8 | 32, 4, false},
        {"record not found: ignore joins", threat(1, plain), false, 8, 8, 80, 1 | 2 | 4 | 8 | 32, 8, false},
        {"another failure: ignore leaves",
         threat(1, plain, {fileOperation(vk::FILE_ACTION_DELETE, vk::EC_NO_SUCH_ENTRY)}), false, 1, 1, 61, 2 | 4 | 8 | 32, 1, false},
        {"success settles it", threat(1, plain), false, 4, 4, -1, 2 | 4 | 8 | 32, 4, true},
        {"a settled adware keeps its bits", threat(1, report("/a", {{vk::SE_ADWARE, "Ad"}})), false, 8, 8, -1, 1 | 4 | 8 | 32, 8, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const KRFileThreatPtr record = recordFrom(c.message);
        // The time of the last action comes from the message's history. action() does not set it,
        // so the value has to be the same afterwards, including when there is none.
        const QDateTime before = record->lastActionTime().value_or(QDateTime());
        if (c.begin) {
            record->beginAction(c.begin);
            EXPECT_EQ(record->currentAction(), c.begin);
            // Matters for the fifth case, whose history leaves error 23 on the record before the
            // new action begins.
            EXPECT_FALSE(record->error());
            EXPECT_FALSE(record->isInFinalState());
        }
        // A negative code stands for success, which action() is told by an empty optional.
        const KRErrorOpt error = c.errorCode < 0 ? KRErrorOpt() : KRErrorOpt(KR::errorWithVKErrorCode(c.errorCode));
        record->action(c.action, error);
        EXPECT_EQ(record->allowedActions(), c.allowed) << KRActionAsString(record->allowedActions()).toStdString();
        EXPECT_EQ(record->lastAction(), c.lastAction);
        EXPECT_EQ(record->isInFinalState(), c.final);
        EXPECT_EQ(record->currentAction(), 0u);
        EXPECT_EQ(record->lastActionTime().value_or(QDateTime()), before);
    }

    // Quarantine entries never gain ignore.
    const KRFileThreatPtr entry = recordFrom(qentry("c", "e", plain));
    entry->beginAction(KRActionDelete);
    entry->action(KRActionDelete, KR::errorWithVKErrorCode(vk::EC_NO_SUCH_ENTRY));
    // The same failure adds ignore to a file threat. Here the mask stays what it was for an
    // infected entry: cure, delete and restore.
    EXPECT_EQ(entry->allowedActions(), unsigned(2 | 8 | 16));
}

TEST(KRFileThreat, DefaultActionUnderASet)
{
    // Covers all seven types, so the record without detections gets 0 for lack of a type to look
    // up, and not because the set has a gap.
    KRActionSet quarantineAll;
    for (unsigned type = 1; type <= 7; ++type)
        quarantineAll.setAction(KRActionQuarantine, type);
    // Falls back to ignore when a cure is not possible. An infection in an archive does not allow
    // ignore, so the answer is 0 and no other action is picked in its place.
    KRActionSet cureOrIgnore;
    cureOrIgnore.setAction(KRActionCure, KRThreatTypeInfection);
    cureOrIgnore.setActionForIncurableThreat(KRActionIgnore);
    // Restore is not among the actions of a file threat, so asking for it for adware gives 0.
    KRActionSet restoreAdware;
    restoreAdware.setAction(KRActionRestore, KRThreatTypeAdware);
    // As the cases below show, this set has cure for an infection, and quarantine for adware and
    // for what cannot be cured.
    const KRActionSet defaults = KRActionSet::defaultActionSet();

    const vk::ScanReport plain = infected("/home/u/evil");
    const struct
    {
        const char *name;
        KRFileThreatPtr record;
        KRActionSet set;
        // A plain infection has cure both in the set and in its mask, which gives 2. In an archive
        // the mask lacks cure, so the set's action for incurable threats is used and gives 4. A
        // quarantine entry answers delete without asking the set, but once settled it gives 0 like
        // any other settled record here.
        unsigned expected;
    } cases[] = {
        {"quarantine entry: delete whatever the set says", recordFrom(qentry("c", "e", plain)), defaults, 8},
        {"curable infection", recordFrom(threat(1, plain)), defaults, 2},
        {"infection in an archive: the incurable action", recordFrom(threat(1, inArchive(plain))), defaults, 4},
        {"incurable action not allowed", recordFrom(threat(1, inArchive(plain))), cureOrIgnore, 0},
        {"adware", recordFrom(threat(1, report("/a", {{vk::SE_ADWARE, "Ad"}}))), defaults, 4},
        {"set action not allowed and not cure", recordFrom(threat(1, report("/a", {{vk::SE_ADWARE, "Ad"}}))), restoreAdware, 0},
        {"no detections", recordFrom(threat(1, report("/a"))), quarantineAll, 0},
        {"settled record", recordFrom(threat(1, plain, {fileOperation(vk::FILE_ACTION_DELETE, vk::EC_OK)})), defaults, 0},
        {"empty set", recordFrom(threat(1, plain)), KRActionSet(), 0},
        {"settled quarantine entry", recordFrom(qentry("c", "e", plain, {qentryOperation(vk::QENTRY_ACTION_DELETE, vk::EC_OK)})), defaults, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.record->defaultAction(c.set), c.expected) << c.name;
}
