#include "startcommands.h"

// Where the start commands report a missing Access 2010 runtime. The build
// chooses it: the maker's service for the product, a loopback server for tests.
const char kErrorLogHost[] = QUILL_ERROR_LOG_HOST;
