// The console's menu bar.
#pragma once

#import <AppKit/AppKit.h>

namespace vtl {

// The menu bar, in French; its window menu becomes the application's.
NSMenu* consoleMenuBar();

}  // namespace vtl
