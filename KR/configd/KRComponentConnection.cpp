/*
 * Gives the abstract daemon channel its out-of-line virtual destructor, nothing else.
 */
#include "KR/configd/KRComponentConnection.h"

KRComponentConnection::~KRComponentConnection() = default;
