#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/console/adaptation.h"

namespace vtl::adaptation {
namespace {

// A view tree in miniature: each node is a web view or not, and has subviews in order.
struct Node {
  std::string name;
  bool webView = false;
  std::vector<Node*> subviews;
};

struct Search {
  std::vector<std::string> visited;
  // Passes findFirst a test for a match, which also logs the node, and a way to walk the children.
  // visit returns false once the search is over, and the loop must then stop, or later siblings
  // would be visited as well.
  const Node* run(const Node* root) {
    return findFirst(
        root,
        [this](const Node* view) {
          visited.push_back(view->name);
          return view->webView;
        },
        [](const Node* view, const auto& visit) {
          for (const Node* child : view->subviews)
            if (!visit(child)) break;
        });
  }
};

// Root and inner do not match, deep does, and the search ends there: deeper, sibling and later are
// missing from the log although two of them are web views.
TEST(FindWebView, PreOrderFirstMatchWins) {
  Node deeper{"deeper", true, {}};
  Node deep{"deep", true, {&deeper}};
  Node inner{"inner", false, {&deep}};
  Node sibling{"sibling", true, {}};
  Node later{"later", false, {}};
  Node root{"root", false, {&inner, &sibling, &later}};

  Search search;
  EXPECT_EQ(search.run(&root), &deep);  // the ancestor before its descendant and the next sibling
  EXPECT_EQ(search.visited, (std::vector<std::string>{"root", "inner", "deep"}));
}

TEST(FindWebView, TheRootItselfEndsTheSearch) {
  Node child{"child", true, {}};
  Node root{"root", true, {&child}};
  Search search;
  EXPECT_EQ(search.run(&root), &root);
  EXPECT_EQ(search.visited, std::vector<std::string>{"root"});
}

// A search level by level would return second, which is nearer the root. Depth first, the whole
// tree under first is looked at before it, so grandchild wins.
TEST(FindWebView, SiblingsInOrderWithTheirWholeTrees) {
  Node grandchild{"grandchild", true, {}};
  Node first{"first", false, {&grandchild}};
  Node second{"second", true, {}};
  Node root{"root", false, {&first, &second}};
  Search search;
  EXPECT_EQ(search.run(&root), &grandchild);
}

TEST(FindWebView, NothingWithoutAWebViewOrWithoutAView) {
  Node leaf{"leaf", false, {}};
  Node root{"root", false, {&leaf}};
  Search search;
  EXPECT_EQ(search.run(&root), nullptr);
  EXPECT_EQ(search.visited, (std::vector<std::string>{"root", "leaf"}));
  // A null root gives a null result and must not reach the matching function, which reads the
  // view's name.
  EXPECT_EQ(Search().run(nullptr), nullptr);
}

// Records the steps in the order vtl_delegate's logic takes them.
struct RecordingSteps {
  // The answer findWebView gives; set it to false before adaptWindow to play a window without a
  // web view.
  bool hasWebView = true;
  std::vector<std::string> taken;
  bool findWebView() { taken.push_back("find"); return hasWebView; }
  void keepFullRateWhenInactive() { taken.push_back("fullRate"); }
  void beginActivity() { taken.push_back("activity"); }
  void installDialogDelegate() { taken.push_back("delegate"); }
  void embedInContainer() { taken.push_back("container"); }
  void focusWebView() { taken.push_back("focus"); }
};

TEST(AdaptWindow, StepsInOrder) {
  RecordingSteps steps;
  adaptWindow(steps);
  EXPECT_EQ(steps.taken, (std::vector<std::string>{"find", "fullRate", "activity", "delegate",
                                                   "container", "focus"}));
}

// The later steps need a web view, so a failed find must leave the log at that one entry.
TEST(AdaptWindow, NoWebViewNoOtherStep) {
  RecordingSteps steps;
  steps.hasWebView = false;
  adaptWindow(steps);
  EXPECT_EQ(steps.taken, std::vector<std::string>{"find"});
}

}  // namespace
}  // namespace vtl::adaptation
