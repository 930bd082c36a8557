// Handlers that serve many callers: the daemon's notifications (component
// information, statistics, configurations, update progress, network
// incidents, administrator messages, questions) and the two answers that
// complete several requests at once (set configuration, file-checker socket).
//
//   auto infos = channel->handler<KRAppInfoHandler>(vk::Configd2PublicMessage::APPINFO_NOTIFICATION);
//   infos->registerProcessingBlock([](const vk::AppInfo &info) { ...; return true; }, vk::APP_MAC_SENTRA, true);
//
// Registrations are kept in order, most of them keyed by an application. Each
// item of a notification is delivered, on a later turn, to the blocks of its
// key in registration order; a block returns true to stay registered and
// false to end its registration (it is not called again, also not for later
// items of the same notification). There is no other way to unregister.
//
// Information, statistics, configuration and update handlers keep the latest
// value per key as soon as a notification arrives, also when nobody is
// registered, and a registration with retrieveLatest is first called with it
// inside the registering call. A channel failure ends their registrations
// without calling them; the other handlers call every block with the error.
//
// See KRConfigDMessageHandler.h for registrations made from inside a block.
// Main thread only.
#pragma once

#include "KR/configd/KRConfigDMessageHandler.h"
#include "schema/application.pb.h"
#include "schema/incident.pb.h"
#include "schema/message.pb.h"
#include "schema/question.pb.h"
#include "schema/update.pb.h"

#include <QString>
#include <map>
#include <optional>
#include <vector>

// The registrations of a handler: entries are only marked ended while the
// handler dispatches and are removed when it has finished.
template <class Block>
class KRConfigDRegistrations
{
public:
    struct Entry
    {
        int key = 0;
        Block block;
        bool ended = false;
        quint64 registration = 0; // 0: not numbered
    };

    void append(int key, Block block, quint64 registration = 0)
    {
        m_Entries.push_back(Entry{key, std::move(block), false, registration});
    }
    // Marks the entry of the registration ended.
    void end(quint64 registration)
    {
        for (Entry &entry : m_Entries) {
            if (registration && entry.registration == registration)
                entry.ended = true;
        }
    }
    bool hasActive() const
    {
        for (const Entry &entry : m_Entries) {
            if (!entry.ended)
                return true;
        }
        return false;
    }
    std::size_t size() const { return m_Entries.size(); }
    Entry &operator[](std::size_t index) { return m_Entries[index]; }
    void removeEnded() { std::erase_if(m_Entries, [](const Entry &entry) { return entry.ended; }); }

private:
    std::vector<Entry> m_Entries;
};

// Information, statistics and configurations by application, with the latest
// value of each application. Item is what one block call receives.
template <class Item, class BlockType>
class KRConfigDApplicationHandler : public KRConfigDMessageHandler
{
public:
    using Block = BlockType;

    // The registration's number (see unregister()).
    quint64 registerProcessingBlock(Block block, vk::Application application, bool retrieveLatest);
    void unregister(quint64 registration) override;

    bool canHandleMessage() const override { return true; }
    void asyncPerformMessage(const google::protobuf::Message &message) override;
    void asyncPerformReceived(google::protobuf::Message &envelope) override;
    void performMessage(const google::protobuf::Message &message) override;
    void flowError(const KRError &error) override;

    // The latest value kept for the application, if any.
    std::optional<Item> latest(vk::Application application) const;

protected:
    virtual std::vector<Item> take(const google::protobuf::Message &message) const = 0;
    // The same items, moved out of the envelope where the handler can.
    virtual std::vector<Item> takeOut(google::protobuf::Message &envelope) const { return take(envelope); }
    // The key an item is delivered to; none: not delivered.
    virtual std::optional<int> deliveryKey(const Item &item) const = 0;
    // The key an item is kept under; none: not kept.
    virtual std::optional<int> storageKey(const Item &item) const = 0;
    virtual bool call(const Block &block, const Item &item) const = 0;

    void compact() override { m_Blocks.removeEnded(); }

private:
    void storeAndDeliverLater(std::vector<Item> items);
    void store(const std::vector<Item> &items);
    void deliver(const std::vector<Item> &items);

    KRConfigDRegistrations<Block> m_Blocks;
    std::map<int, Item> m_Latest;
};

// Tag 70: each item of `appinfo` goes to the blocks of its `app` (1 when
// absent); items with `app` are kept.
class KRAppInfoHandler final
    : public KRConfigDApplicationHandler<vk::AppInfo, std::function<bool(const vk::AppInfo &)>>
{
protected:
    std::vector<vk::AppInfo> take(const google::protobuf::Message &message) const override;
    std::optional<int> deliveryKey(const vk::AppInfo &item) const override;
    std::optional<int> storageKey(const vk::AppInfo &item) const override;
    bool call(const Block &block, const vk::AppInfo &item) const override { return block(item); }
};

// Tag 100: items of `stat` with `app`; others are neither delivered nor kept.
class KRAppStatHandler final
    : public KRConfigDApplicationHandler<vk::AppStat, std::function<bool(const vk::AppStat &)>>
{
protected:
    std::vector<vk::AppStat> take(const google::protobuf::Message &message) const override;
    std::optional<int> deliveryKey(const vk::AppStat &item) const override;
    std::optional<int> storageKey(const vk::AppStat &item) const override { return deliveryKey(item); }
    bool call(const Block &block, const vk::AppStat &item) const override { return block(item); }
};

// One component configuration: the typed extension message of the
// application, shared by every block it is given to and by the latest value.
// Copy it before changing it.
struct KRConfigDConfiguration
{
    int application = 0;
    std::shared_ptr<const google::protobuf::Message> config;
    quint32 revision = 0;
};

// Tags 20, 21 and 22 (one object each). An answer is used only when it has
// `config`, the configuration has `app`, the application has a configuration
// extension of the channels' registry and the configuration carries it; the
// block gets a copy of that extension's message and `configRevision` (0 when
// absent). Anything else is ignored. From the channel's own envelope the
// extension's message is moved, not copied.
class KRConfigAnyHandler final
    : public KRConfigDApplicationHandler<
          KRConfigDConfiguration,
          std::function<bool(const std::shared_ptr<const google::protobuf::Message> &config, quint32 revision)>>
{
protected:
    std::vector<KRConfigDConfiguration> take(const google::protobuf::Message &message) const override;
    std::vector<KRConfigDConfiguration> takeOut(google::protobuf::Message &envelope) const override;
    std::optional<int> deliveryKey(const KRConfigDConfiguration &item) const override { return item.application; }
    std::optional<int> storageKey(const KRConfigDConfiguration &item) const override { return item.application; }
    bool call(const Block &block, const KRConfigDConfiguration &item) const override
    {
        return block(item.config, item.revision);
    }
};

// Tag 110: one latest value, the last notification's `updateInfo`, or none
// when it had none (then nobody is called).
class KRUpdateInfoHandler final : public KRConfigDMessageHandler
{
public:
    using Block = std::function<bool(const vk::UpdateInfo &)>;

    void registerProcessingBlock(Block block, bool retrieveLatest);

    bool canHandleMessage() const override { return true; }
    void asyncPerformMessage(const google::protobuf::Message &message) override;
    void performMessage(const google::protobuf::Message &message) override;
    void flowError(const KRError &error) override;

    const std::optional<vk::UpdateInfo> &latest() const { return m_Latest; }

protected:
    void compact() override { m_Blocks.removeEnded(); }

private:
    std::optional<vk::UpdateInfo> take(const google::protobuf::Message &message);
    void deliver(const vk::UpdateInfo &info);

    KRConfigDRegistrations<Block> m_Blocks;
    std::optional<vk::UpdateInfo> m_Latest;
};

// Tag 23 on both channels: an answer completes, in registration order, every
// block registered for the answer's `app` (1 when absent) with its error, and
// ends them; blocks of other applications stay.
class KRSetConfigAnyHandler final : public KRConfigDMessageHandler
{
public:
    using Block = KRCompletion;

    quint64 registerProcessingBlock(Block block, vk::Application application);
    void unregister(quint64 registration) override;

    bool canHandleMessage() const override { return m_Blocks.hasActive(); }
    void asyncPerformMessage(const google::protobuf::Message &message) override;
    void performMessage(const google::protobuf::Message &message) override;
    void flowError(const KRError &error) override;

protected:
    void compact() override { m_Blocks.removeEnded(); }

private:
    void complete(int application, const KRErrorOpt &error);

    KRConfigDRegistrations<Block> m_Blocks;
};

// Incidents, questions and administrator messages: each item goes to the
// blocks of its origin as (item, none); a failure calls every block with
// (null, error) and ends them all. Items that arrive while nobody is
// registered are dropped.
template <class Item>
class KRConfigDEventHandler : public KRConfigDMessageHandler
{
public:
    using Block = std::function<bool(const Item *item, const KRErrorOpt &error)>;

    // Items no block of their key took, kept for the first registration of
    // that key (keepsUnclaimed()), at most this many, the oldest dropped.
    static constexpr std::size_t kUnclaimedLimit = 256;

    bool canHandleMessage() const override { return m_Blocks.hasActive() || keepsUnclaimed(); }
    void asyncPerformMessage(const google::protobuf::Message &message) override;
    void performMessage(const google::protobuf::Message &message) override;
    void flowError(const KRError &error) override;

protected:
    void add(Block block, int key);
    virtual std::vector<Item> take(const google::protobuf::Message &message) const = 0;
    // The same items, moved out of the envelope where the handler can.
    virtual std::vector<Item> takeOut(google::protobuf::Message &envelope) const { return take(envelope); }
    // The key an item goes to; none: skipped.
    virtual std::optional<int> key(const Item &item) const = 0;
    // An error in the answer that ends every registration (questions and
    // messages); none: the answer's items are delivered.
    virtual KRErrorOpt failure(const google::protobuf::Message &) const { return std::nullopt; }
    // Whether an item that no registered block of its key takes waits for
    // the next registration of that key on the channel (delivered to it on
    // a later turn), rather than being dropped.
    virtual bool keepsUnclaimed() const { return false; }

    void compact() override { m_Blocks.removeEnded(); }

private:
    void deliver(const std::vector<Item> &items);

    KRConfigDRegistrations<Block> m_Blocks;
    std::vector<Item> m_Unclaimed; // oldest first
};

// Tag 91, keyed by the incident's `origin`; `error` is not read.
class KRNetIncidentHandler final : public KRConfigDEventHandler<vk::NetIncident>
{
public:
    void registerProcessingBlock(Block block, vk::Application application) { add(std::move(block), application); }

protected:
    std::vector<vk::NetIncident> take(const google::protobuf::Message &message) const override;
    std::optional<int> key(const vk::NetIncident &item) const override;
};

// Tag 140, keyed by the question's `origin`; an answer with `error` is a
// failure of every registration, whatever questions it also has. A
// question that comes before its asker registered (the daemon asks again,
// at once, what it still waits for when a channel subscribes, before the
// client is ready) waits for the asker's registration on this channel.
class KRQuestionHandler final : public KRConfigDEventHandler<vk::Question>
{
public:
    void registerProcessingBlock(Block block, vk::Application application) { add(std::move(block), application); }

protected:
    std::vector<vk::Question> take(const google::protobuf::Message &message) const override;
    std::optional<int> key(const vk::Question &item) const override;
    KRErrorOpt failure(const google::protobuf::Message &message) const override;
    bool keepsUnclaimed() const override { return true; }
};

// Tag 130, without a key; an answer with `error` ends every registration.
class KRHQMessageHandler final : public KRConfigDEventHandler<vk::Message>
{
public:
    void registerProcessingBlock(Block block) { add(std::move(block), 0); }

protected:
    std::vector<vk::Message> take(const google::protobuf::Message &message) const override;
    std::optional<int> key(const vk::Message &) const override { return 0; }
    KRErrorOpt failure(const google::protobuf::Message &message) const override;
};

// Tag 2: one block per user id. An answer calls its user's block once with a
// copy of `socketPath` (empty when absent) and its error, and ends it; other
// users' blocks stay. Registering again for a user replaces that user's block,
// which is completed on a later turn with the transport's cancelled error. An
// answer without `uid` cannot be matched: it completes every pending block
// with its error (KRIOErrorBadMessage when it has none) and no path.
class KRFCheckSocketInfoHandler final : public KRConfigDMessageHandler
{
public:
    using Block = std::function<void(const std::optional<QString> &socketPath, const KRErrorOpt &error)>;

    quint64 registerProcessingBlock(Block block, quint32 uid);
    // Drops the user's block when it is still this registration's.
    void unregister(quint64 registration) override;

    bool canHandleMessage() const override { return !m_Blocks.empty(); }
    void asyncPerformMessage(const google::protobuf::Message &message) override;
    void performMessage(const google::protobuf::Message &message) override;
    void flowError(const KRError &error) override;

private:
    struct Answer
    {
        std::optional<quint32> uid;
        QString socketPath;
        KRErrorOpt error;
    };
    static Answer take(const google::protobuf::Message &message);
    void complete(const Answer &answer);
    void completeAll(const KRError &error);

    struct Pending
    {
        Block block;
        quint64 registration = 0;
    };
    std::map<quint32, Pending> m_Blocks; // by uid
};
