// Helpers of the configuration-daemon channel tests: answers as the daemon
// builds them and records of what blocks received.
#pragma once

#include "base/KRError.h"
#include "schema/configd_admin_ipc.pb.h"
#include "schema/configd_public_ipc.pb.h"
#include "tests/support/ProtoWire.h"

#include <memory>
#include <string>

namespace KRConfigDTest {

using Public = vk::Configd2PublicMessage;
using Admin = vk::Configd2AdminMessage;

inline Public answer(Public::MessageTag tag)
{
    Public message;
    message.set_tag(tag);
    return message;
}

inline Admin adminAnswer(Admin::MessageTag tag)
{
    Admin message;
    message.set_tag(tag);
    return message;
}

// The envelope with `error`; a code the enum does not list goes through the
// wire, as a peer would send it.
template <class Envelope>
Envelope withError(Envelope message, int code, const std::string &what = "refused")
{
    vk::Error error;
    error.ParsePartialFromString(KRTest::field(vk::Error::kCodeFieldNumber, quint64(qint64(code))));
    error.set_what(what);
    *message.mutable_error() = error;
    return message;
}

// Whether the error is the daemon's code, as the handlers turn it.
inline bool isVKError(const KRErrorOpt &error, qint64 code)
{
    return error && error->domain() == QStringLiteral("KRVKErrorDomain") && error->code() == code;
}

inline bool isIOError(const KRErrorOpt &error, quint64 code)
{
    return error && error->domain() == KRIOErrorDomain && quint64(error->code()) == code;
}

} // namespace KRConfigDTest
