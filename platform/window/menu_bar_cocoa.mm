#include "platform/window/menu_bar_cocoa.h"

// The Edit menu's undo and redo travel the responder chain to the web view, which answers them.
// No public AppKit header declares these two actions: they are declared here, for the selector
// check of every build.
@protocol VTLUndoActions
- (void)undo:(nullable id)sender;
- (void)redo:(nullable id)sender;
@end

namespace vtl {
namespace {

NSMenuItem* menuItem(NSString* title, SEL action, NSString* key, NSEventModifierFlags modifiers) {
  NSMenuItem* item = [[NSMenuItem alloc] initWithTitle:title action:action keyEquivalent:key];
  item.keyEquivalentModifierMask = modifiers;
  return item;
}

NSMenu* submenu(NSMenu* bar, NSString* title) {
  NSMenu* menu = [[NSMenu alloc] initWithTitle:title];
  NSMenuItem* holder = [[NSMenuItem alloc] initWithTitle:title action:nil keyEquivalent:@""];
  holder.submenu = menu;
  [bar addItem:holder];
  return menu;
}

}  // namespace

// The menu bar, in French. On macOS the editing keys reach the web view only through the Edit
// menu's items, whose standard actions travel along the responder chain to the first responder.
NSMenu* consoleMenuBar() {
  constexpr NSEventModifierFlags command = NSEventModifierFlagCommand;
  NSMenu* bar = [[NSMenu alloc] initWithTitle:@""];
  NSMenu* app = submenu(bar, @"Vantrel Console");
  [app addItem:menuItem(@"À propos de Vantrel Console", @selector(orderFrontStandardAboutPanel:), @"", 0)];
  [app addItem:[NSMenuItem separatorItem]];
  [app addItem:menuItem(@"Masquer Vantrel Console", @selector(hide:), @"h", command)];
  [app addItem:menuItem(@"Masquer les autres", @selector(hideOtherApplications:), @"h",
                        command | NSEventModifierFlagOption)];
  [app addItem:menuItem(@"Tout afficher", @selector(unhideAllApplications:), @"", 0)];
  [app addItem:[NSMenuItem separatorItem]];
  [app addItem:menuItem(@"Quitter Vantrel Console", @selector(terminate:), @"q", command)];
  NSMenu* edit = submenu(bar, @"Édition");
  [edit addItem:menuItem(@"Annuler", @selector(undo:), @"z", command)];
  [edit addItem:menuItem(@"Rétablir", @selector(redo:), @"z", command | NSEventModifierFlagShift)];
  [edit addItem:[NSMenuItem separatorItem]];
  [edit addItem:menuItem(@"Couper", @selector(cut:), @"x", command)];
  [edit addItem:menuItem(@"Copier", @selector(copy:), @"c", command)];
  [edit addItem:menuItem(@"Coller", @selector(paste:), @"v", command)];
  [edit addItem:menuItem(@"Tout sélectionner", @selector(selectAll:), @"a", command)];
  NSMenu* windows = submenu(bar, @"Fenêtre");
  [windows addItem:menuItem(@"Placer dans le Dock", @selector(performMiniaturize:), @"m", command)];
  [windows addItem:menuItem(@"Fermer", @selector(performClose:), @"w", command)];
  [NSApplication sharedApplication].windowsMenu = windows;
  return bar;
}

}  // namespace vtl
