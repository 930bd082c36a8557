// Reading the received envelopes of both configuration-daemon channels, for
// the handlers that serve both.
#pragma once

#include "base/KRError.h"
#include "schema/configd_admin_ipc.pb.h"
#include "schema/configd_public_ipc.pb.h"

namespace KRConfigDAnswer {

// The envelope as the public or the admin answer; null when it is the other.
const vk::Configd2PublicMessage *publicAnswer(const google::protobuf::Message &message);
const vk::Configd2AdminMessage *adminAnswer(const google::protobuf::Message &message);

// The answer's `error` as an error value; none when the answer has none.
KRErrorOpt error(const google::protobuf::Message &message);
// The answer's `app` (1 when absent), on either channel.
int application(const google::protobuf::Message &message);

} // namespace KRConfigDAnswer
