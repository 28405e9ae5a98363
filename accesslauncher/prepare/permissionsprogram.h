// The permissions program, carried inside the launcher and started elevated.
#pragma once

// Runs the permissions program to its end; showProgress 0 hides its progress.
void RunAmbrelPermissions(int showProgress);
