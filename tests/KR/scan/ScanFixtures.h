// Builders of the file checker's messages for the threat-model tests.
#pragma once

#include "KR/scan/KRFileThreat.h"
#include "KR/scan/KRFileThreatRegistry.h"
#include "tests/support/QtPrinting.h"

#include "schema/quarantine.pb.h"
#include "schema/scan_report.pb.h"
#include "schema/threat.pb.h"

#include <QStringList>
#include <ostream>
#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace ScanFixtures {

// One detection to put into a report.
struct Virus
{
    vk::VirusType type;
    std::string name;
};

// Builds a report for one object. With the defaults only the object is set; items nest further
// reports, such as the members of an archive.
inline vk::ScanReport report(const std::string &object, std::initializer_list<Virus> viruses = {},
                             std::initializer_list<vk::ScanReport> items = {})
{
    vk::ScanReport message;
    message.set_object(object);
    for (const Virus &virus : viruses) {
        vk::Virus *v = message.add_virus();
        v->set_type(virus.type);
        v->set_name(virus.name);
    }
    // add_item() returns a pointer to the new empty element, and the assignment copies the given
    // report into it.
    for (const vk::ScanReport &item : items)
        *message.add_item() = item;
    return message;
}

inline vk::ScanReport infected(const std::string &object, const std::string &name = "Trojan.Test")
{
    return report(object, {{vk::SE_KNOWN_VIRUS, name}});
}

// Takes the report by value, so the caller's own message is not marked as an archive. The first
// mutable_archive() call creates the submessage, which makes it present in the copy.
inline vk::ScanReport inArchive(vk::ScanReport message, const std::string &archiveName = "zip")
{
    message.mutable_archive()->set_type(vk::SE_ARCHIVE);
    message.mutable_archive()->set_name(archiveName);
    return message;
}

// The default time of 2000 lies after the default detection time of 1000 in threat(), so an
// operation follows the detection unless a test says otherwise.
inline vk::FileOperation fileOperation(vk::FileAction action, vk::ErrorCode result, quint64 time = 2000)
{
    vk::FileOperation operation;
    operation.set_action(action);
    operation.set_result(result);
    operation.set_action_time(time);
    return operation;
}

// The history is copied in the order given, so list the operations from oldest to newest if a test
// depends on time.
inline vk::FileThreat threat(quint32 id, const vk::ScanReport &report, std::initializer_list<vk::FileOperation> history = {},
                             quint64 detectionTime = 1000)
{
    vk::FileThreat message;
    message.set_threat_id(id);
    message.set_detection_time(detectionTime);
    *message.mutable_report() = report;
    message.mutable_stat()->set_dev(1);
    // The identifier doubles as the inode on device 1, so threats with different identifiers are
    // also different files.
    message.mutable_stat()->set_ino(id);
    message.mutable_stat()->set_size(100);
    message.set_origin(vk::APP_FILE_CHECK);
    message.set_origin_pid(1);
    for (const vk::FileOperation &operation : history)
        *message.add_history() = operation;
    return message;
}

inline vk::QEntryOperation qentryOperation(vk::QEntryAction action, vk::ErrorCode result, quint64 time = 2000)
{
    vk::QEntryOperation operation;
    operation.set_action(action);
    operation.set_result(result);
    operation.set_action_time(time);
    return operation;
}

// The restore path is taken from the report's object, so the two agree in each entry built here.
inline vk::QEntry qentry(const std::string &chunk, const std::string &entry, const vk::ScanReport &report,
                         std::initializer_list<vk::QEntryOperation> history = {}, quint64 creationTime = 1000)
{
    vk::QEntry message;
    message.set_chunk_id(chunk);
    message.set_entry_id(entry);
    message.set_restore_path(report.object());
    message.set_creation_time(creationTime);
    *message.mutable_report() = report;
    message.mutable_stat()->set_dev(1);
    // Unlike in threat(), the inode is fixed: all entries share device 1 and inode 7 and are told
    // apart by chunk and entry. A threat with identifier 7 has the same pair.
    message.mutable_stat()->set_ino(7);
    for (const vk::QEntryOperation &operation : history)
        *message.add_history() = operation;
    return message;
}

// Fills an empty record through the same update call that later messages would use, so a test can
// go on updating it.
inline KRFileThreatPtr recordFrom(const vk::FileThreat &message)
{
    auto record = std::make_shared<KRFileThreat>();
    record->updateFromFileThreat(message);
    return record;
}

inline KRFileThreatPtr recordFrom(const vk::QEntry &message)
{
    auto record = std::make_shared<KRFileThreat>();
    record->updateFromQEntry(message);
    return record;
}

// "WillAdd t:1 t:2": an event's type and its records' identifiers, sorted.
inline QString eventText(const KRFileThreatRegistryEventPtr &event)
{
    QStringList uuids;
    for (const KRFileThreatPtr &record : event->threats())
        uuids << record->uuid();
    // Sorting makes the text independent of the order in which the event holds its records. The
    // order is that of strings: "t:10" comes before "t:2".
    uuids.sort();
    QString text = KRFileThreatRegistryEventTypeAsString(event->type());
    // An event without records gives its type alone, with no trailing space.
    if (!uuids.isEmpty())
        text += QLatin1Char(' ') + uuids.join(QLatin1Char(' '));
    return text;
}

} // namespace ScanFixtures
