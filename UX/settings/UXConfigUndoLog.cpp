/*
 * Keeps, for each application, the configuration changes that still await an answer, each as a
 * full copy of the message from before plus the top-level fields that differ. record() appends a
 * change and hands out its id, confirm() forgets just that one, and undo() swaps the old field
 * values back and drops that change with the later ones. The changes stand in the order of
 * recording and belong to one generation: record() and undo() go through entry(), which empties
 * the list when the generation differs.
 */
#include "UX/settings/UXConfigUndoLog.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/util/message_differencer.h>

#include <algorithm>
#include <set>

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::util::MessageDifferencer;

// Collects the top-level field of every difference.
class TopLevelFields final : public MessageDifferencer::Reporter
{
public:
    // A set, because three changed elements of one repeated field report three differences with
    // the same first path step. The field must be listed once, as swapping it twice would bring
    // the new value back.
    std::set<const FieldDescriptor *> fields;

    void ReportAdded(const Message &, const Message &, const std::vector<MessageDifferencer::SpecificField> &path) override
    {
        add(path);
    }
    void ReportDeleted(const Message &, const Message &,
                       const std::vector<MessageDifferencer::SpecificField> &path) override
    {
        add(path);
    }
    void ReportModified(const Message &, const Message &,
                        const std::vector<MessageDifferencer::SpecificField> &path) override
    {
        add(path);
    }

private:
    void add(const std::vector<MessageDifferencer::SpecificField> &path)
    {
        // Unknown fields have no descriptor; no setter changes them.
        if (!path.empty() && path.front().field)
            fields.insert(path.front().field);
    }
};

} // namespace

// Defined here, where Message is a complete type: destroying the entries deletes the copies held
// by unique_ptr.
UXConfigUndoLog::UXConfigUndoLog() = default;
UXConfigUndoLog::~UXConfigUndoLog() = default;

std::vector<const FieldDescriptor *> UXConfigUndoLog::changedFields(const Message &before, const Message &after)
{
    TopLevelFields reporter;
    MessageDifferencer differencer;
    differencer.ReportDifferencesTo(&reporter);
    differencer.Compare(before, after);
    return {reporter.fields.begin(), reporter.fields.end()};
}

UXConfigUndoLog::Entry &UXConfigUndoLog::entry(int application, quint64 generation)
{
    Entry &found = m_Entries[application];
    if (found.generation != generation) {
        // The daemon's configuration replaced everything recorded before.
        found.changes.clear();
        found.generation = generation;
    }
    return found;
}

quint64 UXConfigUndoLog::record(int application, quint64 generation, const Message &before, const Message &after)
{
    Change change;
    change.id = ++m_NextId;
    change.fields = changedFields(before, after);
    change.before.reset(before.New());
    change.before->CopyFrom(before);
    entry(application, generation).changes.push_back(std::move(change));
    return m_NextId;
}

void UXConfigUndoLog::confirm(int application, quint64 change)
{
    const auto found = m_Entries.find(application);
    if (found == m_Entries.end())
        return;
    std::erase_if(found->second.changes, [change](const Change &entry) { return entry.id == change; });
}

bool UXConfigUndoLog::undo(int application, quint64 change, quint64 generation, Message *config)
{
    const auto found = m_Entries.find(application);
    // Tested before entry() is called, which would create an empty entry for an unknown
    // application.
    if (found == m_Entries.end() || !config)
        return false;
    Entry &changes = entry(application, generation);
    const auto first = std::find_if(changes.changes.begin(), changes.changes.end(),
                                    [change](const Change &entry) { return entry.id == change; });
    if (first == changes.changes.end())
        return false; // undone with an earlier one, or replaced by the daemon
    bool undone = false;
    // Newest first: when a field went from 10 to 20 and then to 30, undoing the first change puts
    // back 20, then 10. The opposite order would end at 20.
    for (auto it = changes.changes.end(); it != first;) {
        --it;
        if (it->fields.empty() || it->before->GetDescriptor() != config->GetDescriptor())
            continue;
        // The change's fields take their values from before it.
        config->GetReflection()->SwapFields(config, it->before.get(), it->fields);
        undone = true;
    }
    changes.changes.erase(first, changes.changes.end());
    return undone;
}

// Takes no generation, so changes that a newer configuration has outdated still count until the
// next record() or undo().
std::size_t UXConfigUndoLog::pendingCount(int application) const
{
    const auto found = m_Entries.find(application);
    return found == m_Entries.end() ? 0 : found->second.changes.size();
}
