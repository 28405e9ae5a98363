#include "snapshot.h"

// Not written yet: the snapshot holds nothing and restores nothing.
void AddAccessKeys(RegistrySnapshot& snapshot)
{
}

void Capture(RegistrySnapshot& snapshot)
{
}

void Restore(RegistrySnapshot& snapshot)
{
}
