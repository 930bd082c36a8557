// How a question's "Always" takes each refusal of the right it asks for.
#pragma once

#include "platform/KRAuthority.h"

namespace KRTest {

struct RightRefusal
{
    const char *what;
    int status;
    const char *line; // under the question; "": none, nullptr: answered once
};

inline constexpr RightRefusal kRightRefusals[] = {
    {"cancelled", KRAuthorityCanceled, ""},
    {"refused", KRAuthorityDenied, "The required permission was not given"},
    {"not checked", KRAuthorityInternal, "The permission could not be checked."},
    {"the agent not answering", KRAuthorityUnavailable, nullptr},
};

} // namespace KRTest
