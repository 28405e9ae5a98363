// A library whose one export does nothing: the cost of a bare call into a
// DLL, against which the bench weighs the library's exports.
#include <windows.h>

extern "C" __declspec(dllexport) int WINAPI Nothing(int value);

extern "C" __declspec(dllexport) int WINAPI Nothing(int value)
{
    return value;
}
