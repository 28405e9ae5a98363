#include "registryrepair.h"

// Not written yet: no prompt, no repair.
bool OfferRegistryRepair(const std::string& applicationTitle)
{
    return false;
}

void CheckAccessCurVer(const std::string& applicationTitle, const std::string& expectedCurVer)
{
}
