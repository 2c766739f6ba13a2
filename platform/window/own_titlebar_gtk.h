// The console window's own title bar where the compositor would otherwise draw one: a title bar
// drawn outside the client's surface is of a height the client is never told.
#pragma once

#include <gtk/gtk.h>

namespace vtl {

// Before the window is realized: where the display asks for the compositor's own decoration
// (KWin on Wayland), gives the window a title bar of GTK's, as GTK draws on compositors that leave
// decoration to the client (Weston, GNOME). Its whole frame is then the window's own, and its
// size is that of the frame. Elsewhere (X11, where the window manager tells its frame's extents;
// Wayland compositors that decorate nothing) the window is left as it is. True when it drew one.
bool drawOwnTitlebarWhereCompositorDecorates(GtkWindow* window);

}  // namespace vtl
