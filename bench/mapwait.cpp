// Waits for the first top-level window to be mapped on the X display and prints
// the monotonic clock at that moment: "mapped <seconds>". Prints "listening"
// once it is ready, so the program under test can be started after it.
#include <X11/Xlib.h>
#include <cstdio>
#include <ctime>

int main()
{
    // The server may still be coming up.
    Display* display = nullptr;
    for (int tries = 0; !display && tries < 60; ++tries) {
        display = XOpenDisplay(nullptr);
        if (!display) {
            const timespec pause{0, 50'000'000};
            nanosleep(&pause, nullptr);
        }
    }
    if (!display) {
        std::fprintf(stderr, "mapwait: no display\n");
        return 1;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    std::printf("listening\n");
    std::fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && !event.xmap.override_redirect) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            std::printf("mapped %.6f\n", double(now.tv_sec) + double(now.tv_nsec) / 1e9);
            std::fflush(stdout);
            break;
        }
    }
    XCloseDisplay(display);
    return 0;
}
