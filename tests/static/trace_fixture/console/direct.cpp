// A product source that writes the channel itself: the check must fail here.
// (OutputDebugStringA in a comment is no call.)
#include <windows.h>
void Fail() { OutputDebugStringA("scopetrig: cannot"); }
