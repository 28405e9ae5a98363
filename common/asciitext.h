// Letter case rules for texts in the system code page: only A to Z fold, the
// code page's other letters compare exactly.
#pragma once

char FoldAsciiLetter(char c);

// True when part occurs in text, A to Z compared without regard to case.
// Null texts give false.
bool ContainsIgnoringAsciiCase(const char* text, const char* part);
