// Handlers that keep at most one pending completion: the answers to requests
// a caller makes one at a time (start or stop a component, connect to the
// central server, ask for a socket path, a certificate or a token, roll an
// update back).
//
//   auto handler = channel->handler<KRAnySocketInfoHandler>(vk::Configd2PublicMessage::GET_SE_RESPONSE);
//   handler->registerProcessingBlock([](const std::optional<QString> &path, const KRErrorOpt &error) { ... });
//   channel->getScanEngineSocket();
//
// Answers carry no serial: the pending block is completed by the next answer
// of the tag. Registering while a block is pending replaces it; the replaced
// block is completed on a later turn with the transport's cancelled error, so
// no caller waits for ever; unregister() drops the pending block without a
// call when it is still the one registered. A channel failure completes the pending block at
// once with the channel's error and no payload. A daemon error code in the
// answer reaches the block as KR::errorWithVKError(). Main thread only.
#pragma once

#include "KR/configd/KRConfigDMessageHandler.h"
#include "base/KRWhileAlive.h"
#include "schema/token_passport.pb.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <tuple>
#include <utility>

// The shape shared by the single-response handlers: Payload are the values
// an answer gives the block, each possibly absent, before the error.
template <class... Payload>
class KRSingleResponseHandler : public KRConfigDMessageHandler
{
public:
    using Block = std::function<void(const std::optional<Payload> &..., const KRErrorOpt &)>;

    // Makes block the pending one (see the header's note on replacement);
    // the registration's number.
    quint64 registerProcessingBlock(Block block)
    {
        const quint64 registration = nextRegistration();
        whenIdle([this, block = std::move(block), registration]() mutable {
            Block previous = std::exchange(m_Block, std::move(block));
            m_Registration = registration;
            if (previous) {
                KRConfigDPerformLater([previous = std::move(previous)] {
                    previous(std::optional<Payload>()..., KRIOError(KRIOErrorCancelled));
                });
            }
        });
        return registration;
    }

    void unregister(quint64 registration) override
    {
        whenIdle([this, registration] {
            if (m_Block && m_Registration == registration)
                m_Block = nullptr;
        });
    }

    bool canHandleMessage() const override { return static_cast<bool>(m_Block); }

    void asyncPerformMessage(const google::protobuf::Message &message) override
    {
        KRConfigDPerformLater(KR::whileAlive(weakSelf<KRSingleResponseHandler>(),
                                             [answer = take(message)](const auto &self) { self->complete(answer); }));
    }
    void performMessage(const google::protobuf::Message &message) override { complete(take(message)); }
    void flowError(const KRError &error) override { complete(Answer{{}, error}); }

protected:
    struct Answer
    {
        std::tuple<std::optional<Payload>...> payload;
        KRErrorOpt error;
    };
    // The values of an answer, taken out of the envelope.
    virtual Answer take(const google::protobuf::Message &message) const = 0;

private:
    void complete(const Answer &answer)
    {
        dispatch([&] {
            if (!m_Block)
                return;
            Block block = std::exchange(m_Block, nullptr);
            std::apply([&](const auto &...values) { block(values..., answer.error); }, answer.payload);
        });
    }

    Block m_Block;
    quint64 m_Registration = 0; // of m_Block
};

// Answers that carry only an error: start and stop of the file monitor, web
// monitor, firewall and update, central-server connection, token revocation.
class KRErrorHandler final : public KRSingleResponseHandler<>
{
protected:
    Answer take(const google::protobuf::Message &message) const override;
};

// Socket-path answers of the daemons (scan engine, net check, web monitor,
// mail, cloud, lookup, VPN, mesh).
class KRAnySocketInfoHandler final : public KRSingleResponseHandler<QString>
{
protected:
    Answer take(const google::protobuf::Message &message) const override;
};

// The certificate answer; the certificate only when there is no error.
class KRGetCertificateHandler final : public KRSingleResponseHandler<QByteArray>
{
protected:
    Answer take(const google::protobuf::Message &message) const override;
};

// The check-token answer: the token and its passport (empty when the answer
// has none). An answer without a token completes with its error, or with
// KRIOErrorBadMessage when it has none.
class KRCheckTokenHandler final : public KRSingleResponseHandler<QByteArray, vk::TokenPassport>
{
protected:
    Answer take(const google::protobuf::Message &message) const override;
};

// The admin channel's token answer.
class KRRequestTokenHandler final : public KRSingleResponseHandler<QByteArray>
{
protected:
    Answer take(const google::protobuf::Message &message) const override;
};

// The admin channel's rollback answer: the time of the rolled-back state (UTC)
// when there is no error and the answer has one.
class KRRollbackUpdateHandler final : public KRSingleResponseHandler<QDateTime>
{
protected:
    Answer take(const google::protobuf::Message &message) const override;
};
