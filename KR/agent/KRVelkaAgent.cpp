/*
 * Defines the virtual destructors of the agent interface and its delegate.
 */
#include "KR/agent/KRVelkaAgent.h"

KRVelkaAgent::~KRVelkaAgent() = default;
KRVelkaAgentDeployDelegate::~KRVelkaAgentDeployDelegate() = default;
