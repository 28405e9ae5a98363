#include "registryrepair.h"

// Not written yet: the repair is skipped.
void RunAmbrelPermissions(int showProgress)
{
}

bool OfferRegistryRepair(const std::string& applicationTitle)
{
    return false;
}

void CheckAccessCurVer(const std::string& applicationTitle, const std::string& expectedCurVer)
{
}
