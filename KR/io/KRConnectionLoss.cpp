/*
 * Sorts an error by its domain before looking at its code; no error, or one from another domain,
 * is no loss.
 */
#include "KR/io/KRConnectionLoss.h"

#include <cerrno>

bool KRIsConnectionLoss(const KRErrorOpt &error)
{
    if (!error)
        return false;
    if (error->domain() == KRIOErrorDomain)
        return error->code() == KRIOErrorConnectionReset || error->code() == KRIOErrorCancelled;
    if (error->domain() == KRPOSIXErrorDomain) {
        for (const int number : {ECONNRESET, EPIPE, ECONNABORTED, ENOTCONN}) {
            // A POSIX code matches either bare or raised by KRErrorPOSIXBase.
            if (error->code() == number || error->code() == KRErrorPOSIXBase + number)
                return true;
        }
    }
    return false;
}
