// Fuzz target: the central-management settings-file reader, fed as the
// connection sheet feeds it (the file's bytes as UTF-8 text), and the
// public key's re-wrapping.
//
// Input: the file's bytes.
#include "base/NSData+KR.h"
#include "KR/hq/KRHQConfigFile.h"
#include "fuzz/FuzzSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    VKFuzz::setUp("KRHQConfigFileFuzz");
    const auto text = KR::stringWithEncoding(VKFuzz::bytes(data, size), QStringConverter::Utf8);
    if (!text)
        return 0;
    const auto file = KRHQConfigFile::create(*text);
    if (file) {
        if (file->server() && (file->port() < 1 || file->port() > 65535))
            std::abort(); // a server line always comes with a usable port
        if (file->publicKey() && !file->publicKey()->startsWith(KRHQPublicKeyFileTitleLine.toUtf8()))
            std::abort();
    }
    // Re-wrapping a key file gives it back unchanged.
    const QString wrapped = KRHQConfigFile::_reformatPublicKey(*text);
    if (KRHQConfigFile::_reformatPublicKey(wrapped) != wrapped)
        std::abort();
    return 0;
}
