// The permissions repair of the Access keys, done by a separate program.
#pragma once
#include <string>

// Runs the permissions program to its end; showProgress 0 hides its progress.
void RunAmbrelPermissions(int showProgress);

// Tells the user that a registry write failed and offers the repair; true
// when the user said Yes (the permissions program has then run).
bool OfferRegistryRepair(const std::string& applicationTitle);

// Offers the repair when "Access.Application\CurVer" is not the expected text
// (letter case ignored), and writes it again after a Yes.
void CheckAccessCurVer(const std::string& applicationTitle, const std::string& expectedCurVer);
