// The DLL entry callback. The library keeps no per-process or per-thread
// state that would need set-up or tear-down (its scratch buffers live until
// the process ends), so every notification is simply accepted.
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD /*reason*/, LPVOID /*reserved*/) {
    return TRUE;
}
#endif
