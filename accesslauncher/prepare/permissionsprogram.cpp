#include "permissionsprogram.h"

// Not written yet: the repair is skipped.
void RunAmbrelPermissions(int showProgress)
{
}
