#include "KR/scan/KRFileCheckServices.h"

KRFileCheckConfigD::~KRFileCheckConfigD() = default;
KRFileCheckTokenIssuer::~KRFileCheckTokenIssuer() = default;
KRVolumeObserver::~KRVolumeObserver() = default;
