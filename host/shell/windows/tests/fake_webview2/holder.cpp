// Stays alive in the wine prefix while the stand-in suite runs, so that every agent start finds
// wine's services already up. Ends by itself after an hour at most.
#include <windows.h>

int main() {
    Sleep(60 * 60 * 1000);
    return 0;
}
