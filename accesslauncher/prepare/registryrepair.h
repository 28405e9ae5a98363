// The prompt after a registry write that did not take effect.
#pragma once
#include <string>

// Tells the user that a registry write failed and offers the repair; true
// when the user said Yes (the permissions program has then run).
bool OfferRegistryRepair(const std::string& applicationTitle);

// Offers the repair when "Access.Application\CurVer" is not the expected text
// (letter case ignored), and writes it again after a Yes.
void CheckAccessCurVer(const std::string& applicationTitle, const std::string& expectedCurVer);
