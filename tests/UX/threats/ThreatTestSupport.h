// Threat records for the threat-browser tests: pending threats of a kind,
// settled ones, failed ones and quarantine entries, in a registry whose
// actions are recorded instead of sent.
#pragma once

#include "KR/scan/KRFileThreat.h"
#include "KR/scan/KRFileThreatRegistry.h"

#include <QList>
#include <QString>

namespace UXThreatTest {

struct Record
{
    quint32 id = 1;
    quint64 time = 1000;
    QString path = QStringLiteral("/Users/user/Downloads/file.exe");
    QStringList names{QStringLiteral("Trojan.Generic")};
    bool adware = false;       // not an infection: no cure
    int lastAction = 0;        // vk::FileAction of the last history entry, 0 none
    int lastResult = 0;        // its vk::ErrorCode
    bool quarantine = false;
    quint32 uid = 0;
    bool ownerAndTimeTold = true; // the stat carries the owner and the change time
    bool archived = false;     // found inside an archive: no cure
};

inline vk::FileThreat fileThreat(const Record &r)
{
    vk::FileThreat message;
    message.set_threat_id(r.id);
    message.set_detection_time(r.time);
    vk::ScanReport *report = message.mutable_report();
    report->set_object(r.path.toStdString());
    for (const QString &name : r.names) {
        vk::Virus *virus = report->add_virus();
        virus->set_type(r.adware ? vk::SE_ADWARE : vk::SE_KNOWN_VIRUS);
        virus->set_name(name.toStdString());
    }
    message.mutable_stat()->set_dev(1);
    message.mutable_stat()->set_ino(r.id);
    if (r.ownerAndTimeTold) {
        message.mutable_stat()->set_uid(r.uid);
        message.mutable_stat()->set_ctime(r.time);
    }
    message.mutable_stat()->set_size(2048);
    message.set_origin(vk::APP_FILE_CHECK);
    message.set_origin_pid(1);
    if (r.archived)
        report->mutable_archive()->set_name("zip");
    if (r.lastAction) {
        vk::FileOperation *operation = message.add_history();
        operation->set_action(vk::FileAction(r.lastAction));
        operation->set_action_time(r.time + 5);
        operation->set_result(vk::ErrorCode(r.lastResult));
    }
    return message;
}

inline vk::QEntry qentry(const Record &r)
{
    vk::QEntry entry;
    entry.set_entry_id(QString::number(r.id).toStdString());
    entry.set_chunk_id("chunk");
    entry.set_restore_path(r.path.toStdString());
    entry.set_creation_time(r.time);
    vk::ScanReport *report = entry.mutable_report();
    report->set_object(r.path.toStdString());
    for (const QString &name : r.names) {
        vk::Virus *virus = report->add_virus();
        virus->set_type(r.adware ? vk::SE_ADWARE : vk::SE_KNOWN_VIRUS);
        virus->set_name(name.toStdString());
    }
    entry.mutable_stat()->set_dev(1);
    entry.mutable_stat()->set_ino(r.id);
    entry.mutable_stat()->set_size(4096);
    return entry;
}

inline KRFileThreatPtr threat(const Record &r)
{
    auto record = std::make_shared<KRFileThreat>();
    if (r.quarantine)
        record->updateFromQEntry(qentry(r));
    else
        record->updateFromFileThreat(fileThreat(r));
    return record;
}

// What the registry was asked to do.
struct Performed
{
    unsigned action;
    KRActionSet actionSet;
    std::optional<QString> restorePath;
    QString uuid;
};

// A registry of the records that records every action it is asked for
// (each record is left busy: the action never completes).
struct Registry
{
    explicit Registry(const QList<Record> &records = {})
    {
        registry = KRFileThreatRegistry::create();
        registry->setActionBlock([this](const KRFileThreatRegistry::Ptr &, const KRFileThreatPtr &record,
                                        unsigned action, const KRActionSet &set,
                                        const std::optional<QString> &path, KRCompletion done) {
            performed.append({action, set, path, record->uuid()});
            completions.append(std::move(done));
        });
        add(records);
    }
    void add(const QList<Record> &records)
    {
        QList<vk::FileThreat> threats;
        QList<vk::QEntry> entries;
        for (const Record &r : records) {
            if (r.quarantine)
                entries.append(qentry(r));
            else
                threats.append(fileThreat(r));
        }
        if (!threats.isEmpty())
            registry->updateFromThreatList(threats);
        if (!entries.isEmpty())
            registry->updateFromQEntryList(entries);
    }
    KRFileThreatPtr byID(quint32 id) const
    {
        KRFileThreatPtr found = registry->fileThreatWithUuid(QStringLiteral("t:%1").arg(id));
        if (!found)
            registry->enumerateFileThreats([&](const KRFileThreatPtr &record, bool &stop) {
                if (record->qentryID() == QString::number(id)) {
                    found = record;
                    stop = true;
                }
            });
        return found;
    }

    KRFileThreatRegistry::Ptr registry;
    QList<Performed> performed;
    QList<KRCompletion> completions;
};

} // namespace UXThreatTest
