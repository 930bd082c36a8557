// Fuzz target: the JSON documents the program keeps in its settings file:
// the updater's proxy settings ("ProxySettings" of the "Config" record)
// and a scan's action set. A document that reads gives settings whose own
// document reads back to the very same document; a password never comes
// from the file (the secret store here holds none).
//
// Input: the document's bytes, read as each of the two.
#include "fuzz/FuzzSupport.h"
#include "KR/scan/KRAction.h"
#include "KR/sys/KRProxySettings.h"
#include "UX/settings/UXConfig.h"
#include "platform/KRFakeSecretService.h"
#include "platform/KRFakeSystemProxy.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    VKFuzz::setUp("KRSettingsJSONFuzz");
    // Neither the desktop's proxy nor its secret store is asked.
    static KRFakeSecretService secrets;
    static KRFakeSystemProxy systemProxy;
    const QByteArray bytes = VKFuzz::bytes(data, size);

    if (const std::optional<KRProxySettings> proxy = UXConfig::proxySettingsWithData(bytes)) {
        if (proxy->password() || proxy->isStoredInKeychain())
            std::abort();
        const QByteArray document = UXConfig::proxySettingsData(*proxy);
        const std::optional<KRProxySettings> again = UXConfig::proxySettingsWithData(document);
        if (!again || UXConfig::proxySettingsData(*again) != document)
            std::abort();
    }
    if (const std::optional<KRActionSet> set = KRActionSet::actionSetWithData(bytes)) {
        const QByteArray document = set->data();
        const std::optional<KRActionSet> again = KRActionSet::actionSetWithData(document);
        if (!again || again->data() != document)
            std::abort();
    }
    return 0;
}
