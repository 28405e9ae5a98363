// Program folders of the full Access versions, found through the "open"
// command each registers for its automation class.
#pragma once
#include <string>

struct FullAccessFolders {
    std::string access2002;
    std::string access2003;
    std::string access2007;
    std::string access2010;
    std::string access2013;
};

// Writes the folder of each version found; the others keep their text.
void GetFullAccessLocations(FullAccessFolders& folders);
