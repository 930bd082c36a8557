// KRPrivilegedActionRunner: how a threat registry runs the user's actions
// with administrator rights. The file-checker service provides it; tests use
// a fake.
//
// When isRightsObtained() holds, the registry calls withRights() and does the
// work from its callback: with no error the actions' requests carry a token
// of the rights; with an error (no token could be had) the actions fail.
//
// Main thread only. withRights() calls back once, on a later turn.
#pragma once

#include "base/KRError.h"

class KRPrivilegedActionRunner
{
public:
    virtual ~KRPrivilegedActionRunner() = default;

    // Whether administrator rights are held now.
    virtual bool isRightsObtained() const = 0;
    // Obtains a token of the rights, sets it for the requests to come and
    // calls back with the error or none.
    virtual void withRights(KRCompletion work) = 0;
};
