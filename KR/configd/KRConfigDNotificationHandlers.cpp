/*
 * Turns daemon envelopes into calls of registered blocks. A handler first takes what it needs out
 * of the envelope, then delivers it at once (performMessage) or on a later turn
 * (asyncPerformMessage). Blocks run inside dispatch() and registrations pass through whenIdle(),
 * so a block list does not grow or shrink under the loop that walks it; a finished entry is only
 * marked as ended until the dispatch is over. Subscriptions last while their block returns true,
 * whereas set-configuration and socket-path blocks are completed once.
 */
#include "KR/configd/KRConfigDNotificationHandlers.h"

#include "KR/configd/KRConfigDAnswer.h"
#include "KR/configd/KRConfigDExtensionsRegistry.h"
#include "base/KRLog.h"
#include "base/KRWhileAlive.h"
#include "KR/vk/KRVKSchema.h"

#include <exception>

using google::protobuf::Message;
using KRConfigDAnswer::publicAnswer;

namespace {

// Calls a block of a failure path; an exception it raises is logged and the
// next block is still called.
template <class F>
void callGuarded(F &&call)
{
    try {
        call();
    } catch (const std::exception &exception) {
        KR_LOG_DEBUG(QStringLiteral("Handled exception: %1").arg(QString::fromUtf8(exception.what())));
    } catch (...) {
        KR_LOG_DEBUG(QStringLiteral("Handled exception: %1").arg(QStringLiteral("unknown")));
    }
}

// Makes an independent copy, since a delivery on a later turn outlives the envelope's present
// content.
template <class T>
std::vector<T> copyOf(const google::protobuf::RepeatedPtrField<T> &items)
{
    return std::vector<T>(items.begin(), items.end());
}

} // namespace

// KRConfigDApplicationHandler

template <class Item, class Block>
quint64 KRConfigDApplicationHandler<Item, Block>::registerProcessingBlock(Block block, vk::Application application,
                                                                          bool retrieveLatest)
{
    // The number is given out at once, even when a running dispatch puts off the registration
    // itself. The caller can already pass it to unregister(), which is put off in the same queue
    // and so runs after the append.
    const quint64 registration = nextRegistration();
    // Capturing the bare this is enough: a step that is put off waits in this handler's own queue.
    whenIdle([this, block = std::move(block), application, retrieveLatest, registration] {
        const auto found = m_Latest.find(application);
        if (!retrieveLatest || found == m_Latest.end()) {
            m_Blocks.append(application, block, registration);
            return;
        }
        // Registered first, so that what the block registers meanwhile comes
        // after it; ended again when the block declines.
        m_Blocks.append(application, block, registration);
        const std::size_t index = m_Blocks.size() - 1;
        // The block gets a copy because a message performed during its call can overwrite the
        // stored value.
        const Item latest = found->second;
        bool keep = true;
        // Run as a dispatch, so that a registration the block makes on this handler waits until
        // the block has returned.
        dispatch([&] { keep = call(block, latest); });
        if (!keep) {
            m_Blocks[index].ended = true;
            if (!isDispatching())
                m_Blocks.removeEnded();
        }
    });
    return registration;
}

template <class Item, class Block>
void KRConfigDApplicationHandler<Item, Block>::unregister(quint64 registration)
{
    // Put off during a dispatch, because removing an entry would shift the indexes that the loop
    // in deliver() is using.
    whenIdle([this, registration] {
        m_Blocks.end(registration);
        m_Blocks.removeEnded();
    });
}

template <class Item, class Block>
void KRConfigDApplicationHandler<Item, Block>::asyncPerformMessage(const Message &message)
{
    storeAndDeliverLater(take(message));
}

template <class Item, class Block>
void KRConfigDApplicationHandler<Item, Block>::asyncPerformReceived(Message &envelope)
{
    storeAndDeliverLater(takeOut(envelope));
}

template <class Item, class Block>
void KRConfigDApplicationHandler<Item, Block>::storeAndDeliverLater(std::vector<Item> items)
{
    // Stored now although the delivery waits, so latest() is already up to date. A block
    // registered with retrieveLatest before that turn gets the value at once and again with the
    // delivery.
    store(items);
    if (!items.empty()) {
        // The delivery carries its own items and does not read m_Latest, so a second message
        // arriving before that turn does not replace what the first one delivers.
        KRConfigDPerformLater(KR::whileAlive(this->template weakSelf<KRConfigDApplicationHandler>(),
                                             [items = std::move(items)](const auto &self) { self->deliver(items); }));
    }
}

template <class Item, class Block>
void KRConfigDApplicationHandler<Item, Block>::performMessage(const Message &message)
{
    const std::vector<Item> items = take(message);
    store(items);
    if (!items.empty())
        deliver(items);
}

template <class Item, class Block>
void KRConfigDApplicationHandler<Item, Block>::flowError(const KRError &)
{
    // These blocks have no error parameter, so a failure ends them without a call. During a
    // dispatch they are only marked, and compact() removes them afterwards. m_Latest is left
    // alone, so the last known values can still be read.
    for (std::size_t i = 0; i < m_Blocks.size(); ++i)
        m_Blocks[i].ended = true;
    if (!isDispatching())
        m_Blocks.removeEnded();
}

template <class Item, class Block>
std::optional<Item> KRConfigDApplicationHandler<Item, Block>::latest(vk::Application application) const
{
    const auto found = m_Latest.find(application);
    return found == m_Latest.end() ? std::nullopt : std::optional<Item>(found->second);
}

template <class Item, class Block>
void KRConfigDApplicationHandler<Item, Block>::store(const std::vector<Item> &items)
{
    for (const Item &item : items) {
        // An item without a storage key is not remembered. When one message holds two items with
        // the same key, the later one remains as the latest value, while deliver() passes on both.
        if (const auto key = storageKey(item))
            m_Latest.insert_or_assign(*key, item);
    }
}

template <class Item, class Block>
void KRConfigDApplicationHandler<Item, Block>::deliver(const std::vector<Item> &items)
{
    dispatch([&] {
        for (const Item &item : items) {
            const auto key = deliveryKey(item);
            if (!key)
                continue;
            // Nothing is appended while dispatching, so indexes stay valid.
            for (std::size_t i = 0; i < m_Blocks.size(); ++i) {
                // With blocks for keys 1, 2 and 1 and two items of key 1, the first and third
                // blocks are called for each item. If the first returns false for the first item,
                // it is skipped for the second, though its entry stays in the list until the
                // dispatch is over.
                if (m_Blocks[i].ended || m_Blocks[i].key != *key)
                    continue;
                const Block block = m_Blocks[i].block;
                if (!call(block, item))
                    m_Blocks[i].ended = true;
            }
        }
    });
}

// The member templates are defined in this source file, so the Item and Block pairs in use must be
// instantiated here; a further pair without its own line would fail to link.
template class KRConfigDApplicationHandler<vk::AppInfo, std::function<bool(const vk::AppInfo &)>>;
template class KRConfigDApplicationHandler<vk::AppStat, std::function<bool(const vk::AppStat &)>>;
template class KRConfigDApplicationHandler<
    KRConfigDConfiguration, std::function<bool(const std::shared_ptr<const Message> &, quint32)>>;

// KRAppInfoHandler

std::vector<vk::AppInfo> KRAppInfoHandler::take(const Message &message) const
{
    // Only a public envelope carries these items. An admin one gives an empty list, which the
    // callers neither store nor deliver.
    const auto *answer = publicAnswer(message);
    return answer ? copyOf(answer->appinfo()) : std::vector<vk::AppInfo>();
}

std::optional<int> KRAppInfoHandler::deliveryKey(const vk::AppInfo &item) const
{
    // An item that names no application is still delivered, under the field's default, but
    // storageKey() refuses it, so it cannot overwrite the latest value of a real application.
    return item.app();
}

std::optional<int> KRAppInfoHandler::storageKey(const vk::AppInfo &item) const
{
    return item.has_app() ? std::optional<int>(item.app()) : std::nullopt;
}

// KRAppStatHandler

std::vector<vk::AppStat> KRAppStatHandler::take(const Message &message) const
{
    const auto *answer = publicAnswer(message);
    return answer ? copyOf(answer->stat()) : std::vector<vk::AppStat>();
}

std::optional<int> KRAppStatHandler::deliveryKey(const vk::AppStat &item) const
{
    // Unlike application info, an item that names no application matches no block here.
    return item.has_app() ? std::optional<int>(item.app()) : std::nullopt;
}

// KRConfigAnyHandler

namespace {

// The configuration extension the answer carries and the handler uses; null
// when the answer is not used.
const google::protobuf::FieldDescriptor *usedConfigExtension(const vk::Configd2PublicMessage *answer)
{
    // The presence of app is tested because the accessor would otherwise return the default and
    // select the extension of an application the daemon did not name.
    if (!answer || !answer->has_config() || !answer->config().has_app())
        return nullptr;
    const auto *extension = KR::appConfigExtensionForApplication(answer->config().app());
    // contains() is false for null too, so an application for which no extension was found ends
    // here.
    if (!KRConfigDExtensionsRegistry::shared().contains(extension))
        return nullptr;
    return KR::extensionMessage(answer->config(), extension) ? extension : nullptr;
}

} // namespace

std::vector<KRConfigDConfiguration> KRConfigAnyHandler::take(const Message &message) const
{
    const auto *answer = publicAnswer(message);
    const auto *extension = usedConfigExtension(answer);
    if (!extension)
        return {};
    const Message *typed = KR::extensionMessage(answer->config(), extension);
    // New() makes an empty message of the same concrete type as typed, so the copy keeps its
    // component type behind the base pointer. It is a heap object, which the shared pointer then
    // owns.
    std::shared_ptr<Message> copy(typed->New());
    copy->CopyFrom(*typed);
    return {KRConfigDConfiguration{answer->config().app(), std::move(copy), answer->config_revision()}};
}

std::vector<KRConfigDConfiguration> KRConfigAnyHandler::takeOut(Message &envelope) const
{
    auto *answer = dynamic_cast<vk::Configd2PublicMessage *>(&envelope);
    const auto *extension = usedConfigExtension(answer);
    if (!extension)
        return {};
    // take() has to leave its const envelope whole and therefore copies. Here the message is
    // released from the envelope, which no longer holds that configuration afterwards.
    vk::AppConfig *config = answer->mutable_config();
    // A heap envelope hands the decoded message over as it is.
    std::shared_ptr<Message> moved(config->GetReflection()->ReleaseMessage(config, extension));
    if (!moved)
        return {};
    // Only the extension has left the envelope; the application and the revision are still there
    // to read.
    return {KRConfigDConfiguration{config->app(), std::move(moved), answer->config_revision()}};
}

// KRUpdateInfoHandler

void KRUpdateInfoHandler::registerProcessingBlock(Block block, bool retrieveLatest)
{
    whenIdle([this, block = std::move(block), retrieveLatest] {
        // Update information belongs to no application, so the blocks share key 0 and deliver()
        // does not compare keys.
        m_Blocks.append(0, block);
        if (!retrieveLatest || !m_Latest)
            return;
        const std::size_t index = m_Blocks.size() - 1;
        const vk::UpdateInfo latest = *m_Latest;
        bool keep = true;
        dispatch([&] { keep = block(latest); });
        if (!keep) {
            m_Blocks[index].ended = true;
            if (!isDispatching())
                m_Blocks.removeEnded();
        }
    });
}

std::optional<vk::UpdateInfo> KRUpdateInfoHandler::take(const Message &message)
{
    const auto *answer = publicAnswer(message);
    // An answer without update_info clears the stored value, so a later retrieveLatest finds
    // nothing. The application handlers differ: they only ever replace a value by a newer one.
    m_Latest = answer && answer->has_update_info() ? std::optional<vk::UpdateInfo>(answer->update_info())
                                                   : std::nullopt;
    return m_Latest;
}

void KRUpdateInfoHandler::asyncPerformMessage(const Message &message)
{
    if (const auto info = take(message)) {
        KRConfigDPerformLater(
            KR::whileAlive(weakSelf<KRUpdateInfoHandler>(), [info = *info](const auto &self) { self->deliver(info); }));
    }
}

void KRUpdateInfoHandler::performMessage(const Message &message)
{
    if (const auto info = take(message))
        deliver(*info);
}

void KRUpdateInfoHandler::flowError(const KRError &)
{
    // As with the application handlers, the blocks end without a call and the stored value stays.
    for (std::size_t i = 0; i < m_Blocks.size(); ++i)
        m_Blocks[i].ended = true;
    if (!isDispatching())
        m_Blocks.removeEnded();
}

void KRUpdateInfoHandler::deliver(const vk::UpdateInfo &info)
{
    dispatch([&] {
        for (std::size_t i = 0; i < m_Blocks.size(); ++i) {
            if (m_Blocks[i].ended)
                continue;
            const Block block = m_Blocks[i].block;
            if (!block(info))
                m_Blocks[i].ended = true;
        }
    });
}

// KRSetConfigAnyHandler

quint64 KRSetConfigAnyHandler::registerProcessingBlock(Block block, vk::Application application)
{
    const quint64 registration = nextRegistration();
    whenIdle([this, block = std::move(block), application, registration] {
        m_Blocks.append(application, block, registration);
    });
    return registration;
}

void KRSetConfigAnyHandler::unregister(quint64 registration)
{
    whenIdle([this, registration] {
        m_Blocks.end(registration);
        m_Blocks.removeEnded();
    });
}

void KRSetConfigAnyHandler::asyncPerformMessage(const Message &message)
{
    // Both values are read while the lambda is being built, so the later turn works on copies and
    // does not touch an envelope that may hold another packet by then.
    KRConfigDPerformLater(KR::whileAlive(weakSelf<KRSetConfigAnyHandler>(), [application = KRConfigDAnswer::application(message),
                                                                             error = KRConfigDAnswer::error(message)](
            const auto &self) { self->complete(application, error); }));
}

void KRSetConfigAnyHandler::performMessage(const Message &message)
{
    complete(KRConfigDAnswer::application(message), KRConfigDAnswer::error(message));
}

void KRSetConfigAnyHandler::complete(int application, const KRErrorOpt &error)
{
    dispatch([&] {
        for (std::size_t i = 0; i < m_Blocks.size(); ++i) {
            // One answer completes every pending block of its application: after two requests for
            // the same one, the first answer calls both blocks and the second finds nothing to
            // call.
            if (m_Blocks[i].ended || m_Blocks[i].key != application)
                continue;
            // Marked before the call, so that a block which reaches this handler again, through
            // performMessage() or flowError(), is not completed a second time.
            m_Blocks[i].ended = true;
            const Block block = m_Blocks[i].block;
            block(error);
        }
    });
}

void KRSetConfigAnyHandler::flowError(const KRError &error)
{
    dispatch([&] {
        for (std::size_t i = 0; i < m_Blocks.size(); ++i) {
            if (m_Blocks[i].ended)
                continue;
            m_Blocks[i].ended = true;
            const Block block = m_Blocks[i].block;
            // Each pending request has to hear of the failure, since no answer will come for it;
            // hence a throwing block must not cut the loop short.
            callGuarded([&] { block(error); });
        }
    });
}

// KRConfigDEventHandler

template <class Item>
void KRConfigDEventHandler<Item>::add(Block block, int key)
{
    this->whenIdle([this, block = std::move(block), key] {
        m_Blocks.append(key, block);
        // What came for this key before it registered, in order, on a later turn.
        std::vector<Item> kept;
        std::erase_if(m_Unclaimed, [this, key, &kept](Item &item) {
            if (this->key(item) != key)
                return false;
            kept.push_back(std::move(item));
            return true;
        });
        if (kept.empty())
            return;
        const auto weak = this->template weakSelf<KRConfigDEventHandler>();
        // Delivered later so that the block is not called before its registration has returned.
        // deliver() then looks at the list afresh: another block of the same key registered by
        // that time gets the items too, and if none is left they may be kept again.
        KRConfigDPerformLater(KR::whileAlive(weak, [kept = std::move(kept)](const auto &self) { self->deliver(kept); }));
    });
}

template <class Item>
void KRConfigDEventHandler<Item>::asyncPerformMessage(const Message &message)
{
    const auto weak = this->template weakSelf<KRConfigDEventHandler>();
    // Questions and HQ messages report the answer's error here. It ends every registration of the
    // handler, whatever its key, and the items in that message are not read.
    if (KRErrorOpt error = failure(message)) {
        KRConfigDPerformLater(KR::whileAlive(weak, [error = *error](const auto &self) { self->flowError(error); }));
        return;
    }
    std::vector<Item> items = take(message);
    if (items.empty())
        return;
    KRConfigDPerformLater(KR::whileAlive(weak, [items = std::move(items)](const auto &self) { self->deliver(items); }));
}

template <class Item>
void KRConfigDEventHandler<Item>::performMessage(const Message &message)
{
    if (KRErrorOpt error = failure(message)) {
        flowError(*error);
        return;
    }
    const std::vector<Item> items = take(message);
    if (!items.empty())
        deliver(items);
}

template <class Item>
void KRConfigDEventHandler<Item>::flowError(const KRError &error)
{
    this->dispatch([&] {
        for (std::size_t i = 0; i < m_Blocks.size(); ++i) {
            if (m_Blocks[i].ended)
                continue;
            m_Blocks[i].ended = true;
            const Block block = m_Blocks[i].block;
            // The null item tells the block that its registration is over, so its return value is
            // not looked at.
            callGuarded([&] { block(nullptr, error); });
        }
    });
}

template <class Item>
void KRConfigDEventHandler<Item>::deliver(const std::vector<Item> &items)
{
    this->dispatch([&] {
        for (const Item &item : items) {
            const auto itemKey = key(item);
            // Without a key no block can claim the item, now or later, so it is dropped and not
            // kept.
            if (!itemKey)
                continue;
            bool taken = false;
            for (std::size_t i = 0; i < m_Blocks.size(); ++i) {
                if (m_Blocks[i].ended || m_Blocks[i].key != *itemKey)
                    continue;
                // An item counts as taken once a block was called with it, whatever that block
                // returns. A block that ends its registration with this item has still used it up,
                // so it is not kept for the next one.
                taken = true;
                const Block block = m_Blocks[i].block;
                // The pointer leads into the list of this delivery and holds only during the call;
                // a block that needs the item longer must copy it.
                if (!block(&item, std::nullopt))
                    m_Blocks[i].ended = true;
            }
            if (!taken && keepsUnclaimed()) {
                // At the limit the oldest kept item makes room, so the newest ones survive when
                // nobody registers for a long time.
                if (m_Unclaimed.size() >= kUnclaimedLimit)
                    m_Unclaimed.erase(m_Unclaimed.begin());
                m_Unclaimed.push_back(item);
            }
        }
    });
}

template class KRConfigDEventHandler<vk::NetIncident>;
template class KRConfigDEventHandler<vk::Question>;
template class KRConfigDEventHandler<vk::Message>;

std::vector<vk::NetIncident> KRNetIncidentHandler::take(const Message &message) const
{
    const auto *answer = publicAnswer(message);
    return answer ? copyOf(answer->incident()) : std::vector<vk::NetIncident>();
}

std::optional<int> KRNetIncidentHandler::key(const vk::NetIncident &item) const
{
    // An incident without an origin gets no key, so deliver() drops it.
    return item.has_origin() ? std::optional<int>(item.origin()) : std::nullopt;
}

std::vector<vk::Question> KRQuestionHandler::take(const Message &message) const
{
    const auto *answer = publicAnswer(message);
    return answer ? copyOf(answer->question()) : std::vector<vk::Question>();
}

std::optional<int> KRQuestionHandler::key(const vk::Question &item) const
{
    return item.has_origin() ? std::optional<int>(item.origin()) : std::nullopt;
}

KRErrorOpt KRQuestionHandler::failure(const Message &message) const
{
    return KRConfigDAnswer::error(message);
}

std::vector<vk::Message> KRHQMessageHandler::take(const Message &message) const
{
    const auto *answer = publicAnswer(message);
    return answer ? copyOf(answer->message()) : std::vector<vk::Message>();
}

KRErrorOpt KRHQMessageHandler::failure(const Message &message) const
{
    return KRConfigDAnswer::error(message);
}

// KRFCheckSocketInfoHandler

quint64 KRFCheckSocketInfoHandler::registerProcessingBlock(Block block, quint32 uid)
{
    const quint64 registration = nextRegistration();
    whenIdle([this, block = std::move(block), uid, registration] {
        Pending &slot = m_Blocks[uid];
        // For a new uid the slot was just created empty, so nothing is cancelled. If uid 501 is
        // registered twice on a new handler, the second call swaps out the first block, sets the
        // slot's number from 1 to 2, and the first block gets KRIOErrorCancelled.
        Block previous = std::exchange(slot.block, block);
        slot.registration = registration;
        if (previous) {
            // The replaced block is called on a later turn, not from inside another caller's
            // registration. The lambda owns the block and uses nothing of the handler, so it needs
            // no weak guard.
            KRConfigDPerformLater([previous = std::move(previous)] {
                previous(std::nullopt, KRIOError(KRIOErrorCancelled));
            });
        }
    });
    return registration;
}

void KRFCheckSocketInfoHandler::unregister(quint64 registration)
{
    whenIdle([this, registration] {
        for (auto it = m_Blocks.begin(); it != m_Blocks.end(); ++it) {
            // The search goes by number because the uid may by now belong to a newer request:
            // giving up a request that was already replaced leaves its successor in place.
            if (it->second.registration == registration) {
                m_Blocks.erase(it);
                return;
            }
        }
    });
}

KRFCheckSocketInfoHandler::Answer KRFCheckSocketInfoHandler::take(const Message &message)
{
    Answer answer;
    answer.error = KRConfigDAnswer::error(message);
    if (const auto *envelope = publicAnswer(message)) {
        // Presence decides, because 0 is a real user id and cannot stand for a missing one.
        if (envelope->has_uid())
            answer.uid = envelope->uid();
        // Set for every public answer, even one with an error, so a block should look at the error
        // before it uses the path.
        answer.socketPath = QString::fromStdString(envelope->socket_path());
    }
    return answer;
}

void KRFCheckSocketInfoHandler::asyncPerformMessage(const Message &message)
{
    KRConfigDPerformLater(
        KR::whileAlive(weakSelf<KRFCheckSocketInfoHandler>(), [answer = take(message)](const auto &self) { self->complete(answer); }));
}

void KRFCheckSocketInfoHandler::performMessage(const Message &message)
{
    complete(take(message));
}

void KRFCheckSocketInfoHandler::complete(const Answer &answer)
{
    // An answer without a uid cannot be matched to one request, so all pending ones are completed
    // with its error, or with KRIOErrorBadMessage when it has none, and nobody is left waiting.
    if (!answer.uid) {
        completeAll(answer.error.value_or(KRIOError(KRIOErrorBadMessage)));
        return;
    }
    dispatch([&] {
        const auto found = m_Blocks.find(*answer.uid);
        if (found == m_Blocks.end())
            return;
        // The block is moved out and its entry erased before the call, so a nested answer for the
        // same uid finds nothing to complete twice.
        const Block block = std::move(found->second.block);
        m_Blocks.erase(found);
        if (block)
            block(answer.socketPath, answer.error);
    });
}

void KRFCheckSocketInfoHandler::flowError(const KRError &error)
{
    completeAll(error);
}

void KRFCheckSocketInfoHandler::completeAll(const KRError &error)
{
    dispatch([&] {
        std::map<quint32, Pending> blocks;
        // Swapping the map out first means that a nested failure finds m_Blocks empty, so each
        // block is called once and the loop walks a map that nothing else can change.
        blocks.swap(m_Blocks);
        for (const auto &entry : blocks) {
            const Block &block = entry.second.block;
            if (block)
                callGuarded([&] { block(std::nullopt, error); });
        }
    });
}
