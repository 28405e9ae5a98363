// The permissions repair of the Access keys, done by a separate program.
#pragma once

// Runs the permissions program to its end; showProgress 0 hides its progress.
void RunAmbrelPermissions(int showProgress);
