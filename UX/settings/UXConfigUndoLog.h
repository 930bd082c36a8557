// UXConfigUndoLog: the settings model's local changes of component
// configurations that the daemon has not confirmed yet, and how to undo
// each, so that a change the daemon never got (rights refused, an error
// answer, the channel lost) does not stay on screen.
//
//   auto id = log.record(application, proxy.configGeneration(), before, *proxy.appConfig());
//   ... on the answer: log.confirm(application, id), or
//   log.undo(application, id, proxy.configGeneration(), proxy.appConfig());
//
// A change is the set of top-level fields in which the configuration after
// it differs from the one before. Undoing one change undoes it and every
// later change of the same application, newest first, field by field, so
// changes made meanwhile to other fields (by other code) stay. Once the
// daemon has replaced the configuration (its generation moved on), nothing
// recorded before can be undone: the daemon's configuration stands.
//
// Main thread only. Internal to the settings model.
#pragma once

#include <QtGlobal>
#include <map>
#include <memory>
#include <vector>

namespace google::protobuf {
class FieldDescriptor;
class Message;
} // namespace google::protobuf

class UXConfigUndoLog
{
public:
    UXConfigUndoLog();
    ~UXConfigUndoLog();
    UXConfigUndoLog(const UXConfigUndoLog &) = delete;
    UXConfigUndoLog &operator=(const UXConfigUndoLog &) = delete;

    quint64 record(int application, quint64 generation, const google::protobuf::Message &before,
                   const google::protobuf::Message &after);
    void confirm(int application, quint64 change);
    // Whether the configuration was changed back.
    bool undo(int application, quint64 change, quint64 generation, google::protobuf::Message *config);

    // The top-level fields in which two messages of one type differ.
    static std::vector<const google::protobuf::FieldDescriptor *> changedFields(
        const google::protobuf::Message &before, const google::protobuf::Message &after);

    std::size_t pendingCount(int application) const;

private:
    struct Change
    {
        quint64 id = 0;
        std::unique_ptr<google::protobuf::Message> before;
        std::vector<const google::protobuf::FieldDescriptor *> fields;
    };
    struct Entry
    {
        quint64 generation = 0;
        std::vector<Change> changes;
    };

    Entry &entry(int application, quint64 generation);

    std::map<int, Entry> m_Entries;
    quint64 m_NextId = 0;
};
