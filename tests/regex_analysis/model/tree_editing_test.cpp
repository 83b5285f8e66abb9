#include "regex_analysis/model/regex_tree.h"

#include <gtest/gtest.h>

namespace {
using namespace qv::regex_analysis::model;
TEST(RegexTree, NewTreeHasOnlyTheRoot) {
  RegexTree tree;
  EXPECT_EQ(tree.nodes.size(), 1u);
}
}  // namespace
