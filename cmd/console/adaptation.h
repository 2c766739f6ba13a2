// The decisions of the window adaptation, apart from any toolkit: where the web view is found and
// in which order vtl_delegate's steps run. Each platform side supplies the steps themselves.
#pragma once

namespace vtl::adaptation {

// Pre-order, depth-first: the view itself, then each subview's whole tree in order; the first
// match wins and nothing after it is visited. `forEachSubview(view, visit)` calls `visit(child)`
// for each direct subview in order and stops as soon as `visit` returns false.
template <typename View, typename IsMatch, typename ForEachSubview>
View findFirst(View view, const IsMatch& isMatch, const ForEachSubview& forEachSubview) {
  if (!view) return View{};
  if (isMatch(view)) return view;
  View found{};
  forEachSubview(view, [&](View child) {
    found = findFirst(child, isMatch, forEachSubview);
    return !found;  // go on only while nothing is found
  });
  return found;
}

// vtl_delegate's order. Without a web view nothing at all happens; otherwise the page keeps its
// full rate (where the system can), the process activity is taken, the dialog delegate installed,
// the web view moved into its container, and it gets the keyboard focus.
template <typename Steps>
void adaptWindow(Steps& steps) {
  if (!steps.findWebView()) return;
  steps.keepFullRateWhenInactive();
  steps.beginActivity();
  steps.installDialogDelegate();
  steps.embedInContainer();
  steps.focusWebView();
}

}  // namespace vtl::adaptation
