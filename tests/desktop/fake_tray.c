/* A stand-in XEmbed system tray: owns the tray selection of screen 0 and prints one line per
 * change of a docked icon, "shown <window>" or "hidden <window>" as the icon's XEMBED_MAPPED
 * flag says, and "gone <window>" when the icon's window is destroyed. It embeds nothing; the
 * flag is the icon's own word on whether it wants to be seen. Prints "ready" once it owns the
 * selection. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>

static Atom xembed_info;

/* 1 when the icon asks to be shown, 0 when not, -1 without the property. */
static int mapped_flag(Display* display, Window icon) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = NULL;
    int flag = -1;
    if (XGetWindowProperty(display, icon, xembed_info, 0, 2, False, xembed_info, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 32 && count == 2) {
        flag = (int)(((unsigned long*)data)[1] & 1);
    }
    if (data) XFree(data);
    return flag;
}

static void report(Display* display, Window icon, int* last) {
    int flag = mapped_flag(display, icon);
    if (flag < 0 || flag == *last) return;
    *last = flag;
    printf("%s 0x%lx\n", flag ? "shown" : "hidden", icon);
    fflush(stdout);
}

/* An icon's window may go at any time; requests on it then fail harmlessly. */
static int ignore_errors(Display* display, XErrorEvent* error) {
    (void)display;
    (void)error;
    return 0;
}

int main(void) {
    XSetErrorHandler(ignore_errors);
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "cannot open display\n");
        return 1;
    }
    Window root = DefaultRootWindow(display);
    Atom selection = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
    Atom opcode = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
    xembed_info = XInternAtom(display, "_XEMBED_INFO", False);
    Window tray = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, selection, tray, CurrentTime);
    if (XGetSelectionOwner(display, selection) != tray) {
        fprintf(stderr, "another tray owns the selection\n");
        return 1;
    }
    /* Icons that started before the tray dock when they hear of it. */
    XEvent manager = {0};
    manager.xclient.type = ClientMessage;
    manager.xclient.window = root;
    manager.xclient.message_type = XInternAtom(display, "MANAGER", False);
    manager.xclient.format = 32;
    manager.xclient.data.l[0] = CurrentTime;
    manager.xclient.data.l[1] = (long)selection;
    manager.xclient.data.l[2] = (long)tray;
    XSendEvent(display, root, False, StructureNotifyMask, &manager);
    XFlush(display);
    puts("ready");
    fflush(stdout);

    Window icon = None;
    int last = -1;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ClientMessage && event.xclient.message_type == opcode &&
            event.xclient.data.l[1] == 0 /* SYSTEM_TRAY_REQUEST_DOCK */) {
            icon = (Window)event.xclient.data.l[2];
            printf("dock 0x%lx\n", icon);
            last = -1;
            XSelectInput(display, icon, PropertyChangeMask | StructureNotifyMask);
            report(display, icon, &last);
        } else if (event.type == PropertyNotify && event.xproperty.window == icon &&
                   event.xproperty.atom == xembed_info) {
            report(display, icon, &last);
        } else if (event.type == DestroyNotify && event.xdestroywindow.window == icon) {
            printf("gone 0x%lx\n", icon);
            fflush(stdout);
            icon = None;
        }
    }
}
