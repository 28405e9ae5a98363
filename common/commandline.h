// The arguments of a program, taken from the whole process command line with
// the rules Windows itself uses. The C runtime's own WinMain argument is not
// used: its start-up code compares bytes as signed char, so a byte above 127
// in or after the program name counts as a blank there.
#pragma once

// The text after the program name and the spaces and tabs that follow it.
// A quoted program name runs to its closing quote, an unquoted one to the
// first space or tab. Points into commandLine; null gives "".
const char* ArgumentsAfterProgramName(const char* commandLine);
