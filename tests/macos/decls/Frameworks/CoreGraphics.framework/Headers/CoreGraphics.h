// Our declarations for the macOS compile check (not Apple's header), from Apple's CoreGraphics
// documentation: the geometry types behind NSRect.
#pragma once

typedef double CGFloat;  // 64-bit targets
struct CGPoint {
  CGFloat x;
  CGFloat y;
};
typedef struct CGPoint CGPoint;
struct CGSize {
  CGFloat width;
  CGFloat height;
};
typedef struct CGSize CGSize;
struct CGRect {
  CGPoint origin;
  CGSize size;
};
typedef struct CGRect CGRect;
