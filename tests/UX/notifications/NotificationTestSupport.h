// Threat records as the file checker describes them, and a registry whose
// actions a test sees and completes.
#pragma once

#include "KR/scan/KRFileThreatRegistry.h"
#include "schema/threat.pb.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace NotificationTest {

// A threat the file checker keeps: one detection of an infection in the
// file, found at the time (seconds since 1970), no action yet.
inline vk::FileThreat threatMessage(quint32 id, const QString &path, const QString &name = QStringLiteral("Trojan.Test"),
                                    quint64 detectionTime = 1700000000)
{
    vk::FileThreat threat;
    threat.set_threat_id(id);
    threat.set_detection_time(detectionTime);
    vk::ScanReport *report = threat.mutable_report();
    report->set_object(path.toStdString());
    vk::Virus *virus = report->add_virus();
    virus->set_type(vk::SE_KNOWN_VIRUS);
    virus->set_name(name.toStdString());
    vk::FileStat *stat = threat.mutable_stat();
    stat->set_dev(1);
    stat->set_ino(id);
    threat.set_origin(vk::APP_FILE_CHECK);
    threat.set_origin_pid(0);
    return threat;
}

// The same with an action in its history (the newest).
inline vk::FileThreat withAction(vk::FileThreat threat, vk::FileAction action, quint64 time,
                                 vk::ErrorCode result = vk::EC_OK)
{
    vk::FileOperation *operation = threat.add_history();
    operation->set_action(action);
    operation->set_action_time(time);
    operation->set_result(result);
    return threat;
}

inline KRFileThreatPtr recordOf(const KRFileThreatRegistry::Ptr &registry, const vk::FileThreat &threat)
{
    return registry->fileThreatWithUuid(fileThreatUuidFrom(threat));
}

// Records the actions the registry carries out; each waits for complete().
class RecordingActions
{
public:
    struct Call
    {
        KRFileThreatPtr record;
        unsigned action = 0;
        KRActionSet actionSet;
        KRCompletion completion;
    };

    void installOn(const KRFileThreatRegistry::Ptr &registry)
    {
        registry->setActionBlock([this](const KRFileThreatRegistry::Ptr &, const KRFileThreatPtr &record,
                                        unsigned action, const KRActionSet &actionSet,
                                        const std::optional<QString> &, KRCompletion completion) {
            calls.append({record, action, actionSet, std::move(completion)});
        });
    }

    int count(unsigned action) const
    {
        int found = 0;
        for (const Call &call : calls)
            found += call.action == action ? 1 : 0;
        return found;
    }

    QList<Call> calls;
};

} // namespace NotificationTest
