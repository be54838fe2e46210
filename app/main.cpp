// The program entry on this system: the platform's WinMain, given the program's module handle.
#include "glimmerpane.h"
#include <texload/windows_ui.h>

int main() {
    char commandLine[] = "";
    return WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
}
