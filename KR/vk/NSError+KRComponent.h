// Daemon result codes as error values: ErrorCode in "KRVKErrorDomain",
// ScanError in "KRVKScanErrorDomain", HQError in "KRVKHQErrorDomain". The
// error keeps the code unchanged and carries its description:
//
//   if (reply.has_error()) completion(KR::errorWithVKError(reply.error()));
//   if (auto error = KR::errorFromVKErrorCodeField(result, fc::ScanResult::kFinalStatusFieldNumber)) ...
//
// Texts are looked up in the string table with the English text as key; a
// listed code without a text reads as its enum name ("VLKErrorCode_EcNoMemory"),
// an unlisted code as "vk.Error <code>" (and the scan and agent forms).
// Pure functions; safe from any thread.
#pragma once

#include "base/KRError.h"
#include "schema/error.pb.h"

#include <google/protobuf/message.h>

extern const QString KRVKErrorDomain;     // "KRVKErrorDomain"
extern const QString KRVKScanErrorDomain; // "KRVKScanErrorDomain"
extern const QString KRVKHQErrorDomain;   // "KRVKHQErrorDomain"

namespace KR {

QString descriptionFromVKErrorCode(int code);
QString descriptionFromVKScanError(int code);
QString descriptionFromVKHQErrorCode(int code);

KRError errorWithVKErrorCode(int code);
KRError errorWithVKScanError(int code);
KRError errorWithVKHQError(int code);
// Code of the message (also a code the enum does not list, which the parser
// keeps among the unknown fields); description `what`, or "Unknown" without it.
KRError errorWithVKError(const vk::Error &error);

// The error of a singular ErrorCode field of a received message: none when it
// reads success (absent or 0); a code the enum does not list is an error with
// that number, never success.
KRErrorOpt errorFromVKErrorCodeField(const google::protobuf::Message &message, int fieldNumber);

// The code of an error of the domain; other domains give EC_UNEXPECTED_ERROR
// (125), SE_UNEXPECTED_ERROR (100) and 125 (no agent error) respectively.
int vkErrorCode(const KRError &error);
int vkScanError(const KRError &error);
int vkHQErrorCode(const KRError &error);
// The error as a message to send: its ErrorCode (unlisted numbers become 125)
// and its description as `what`.
vk::Error vkError(const KRError &error);

} // namespace KR
