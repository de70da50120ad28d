// The writer itself may call it.
#include <windows.h>
void Write(const char* line) { OutputDebugStringA(line); }
