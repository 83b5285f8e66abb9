#include "line_search/line_feeds.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace qv::line_search {
namespace {

std::vector<std::uint32_t> found_in(const std::string& bytes) {
  std::vector<std::uint32_t> offsets(bytes.size());
  offsets.resize(find_line_feeds(bytes, offsets.data()));
  return offsets;
}

std::vector<std::uint32_t> found_bytewise(const std::string& bytes) {
  std::vector<std::uint32_t> offsets;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') offsets.push_back(static_cast<std::uint32_t>(i));
  }
  return offsets;
}

// Densities from none to every byte, at every length around the vector steps' edges.
TEST(LineFeeds, MatchAByteWiseReading) {
  std::mt19937 random(11);
  for (const unsigned per_hundred : {0u, 1u, 10u, 50u, 100u}) {
    for (std::size_t length = 0; length <= 200; ++length) {
      std::string bytes(length, 'x');
      for (char& byte : bytes) {
        if (random() % 100 < per_hundred) byte = '\n';
      }
      EXPECT_EQ(found_in(bytes), found_bytewise(bytes)) << per_hundred << "% of " << length << " bytes";
      EXPECT_EQ(count_line_feeds(bytes), found_bytewise(bytes).size()) << per_hundred << "% of " << length << " bytes";
    }
  }
  // More line feeds than a byte counter holds before it is summed.
  EXPECT_EQ(count_line_feeds(std::string(20'000, '\n') + "x"), 20'000u);
}

}  // namespace
}  // namespace qv::line_search
