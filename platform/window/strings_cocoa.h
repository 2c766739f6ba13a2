// Text between the host's UTF-8 strings and Foundation's, for every part of the Cocoa host.
#pragma once

#import <Foundation/Foundation.h>

#include <string>

namespace vtl {

inline NSString* _Nonnull toNSString(const std::string& text) {
  NSString* converted = [NSString stringWithUTF8String:text.c_str()];
  return converted != nil ? converted : @"";
}

inline std::string toStdString(NSString* _Nullable text) {
  const char* bytes = text.UTF8String;
  return bytes != nullptr ? bytes : "";
}

}  // namespace vtl
