/*
 * Checks how a request path becomes an embedded asset: an exact key wins, and other paths get the
 * entry page if the table has one. Lookups run against the table from embedded_assets, so its keys
 * must match the cases below. Decompression and the choice of MIME type are also tested directly.
 */
#include "window/asset_table.h"

#include "window/embedded_assets.h"

#include <gtest/gtest.h>

namespace qv::window {
namespace {

TEST(AssetTable, RequestPathsFindTheirEntryOrFallBackToTheEntryPage) {
  const AssetTable table = embedded_assets();
  struct Case {
    const char* request;
    const char* key;
    const char* mime;
  };
  // A missing file under /assets also yields the HTML page with status ok, so callers can't detect
  // a missing asset from an error.
  for (const Case& c :
       {Case{"", "/index.html", "text/html"}, Case{"/", "/index.html", "text/html"},
        Case{"/index.html", "/index.html", "text/html"}, Case{"/index", "/index.html", "text/html"},
        Case{"/settings", "/index.html", "text/html"}, Case{"/assets/missing-1234.png", "/index.html", "text/html"},
        Case{"/assets/app-T3st0001.js", "/assets/app-T3st0001.js", "text/javascript"},
        Case{"/assets/style-T3st0002.css", "/assets/style-T3st0002.css", "text/css"}}) {
    Result<Asset> asset = find_asset(table, c.request);
    ASSERT_TRUE(asset.ok()) << c.request;
    EXPECT_EQ(asset->key, c.key) << c.request;
    EXPECT_EQ(asset->mime_type, c.mime) << c.request;
  }
  EXPECT_NE(find_asset(table, "/").value().bytes.find("<div id=\"app\"></div>"), std::string::npos);
}

TEST(AssetTable, WithoutAnEntryPageAMissingPathIsNotFound) {
  const AssetTable table = embedded_assets();
  // The next line drops the last entry, which removes the entry page only while that page is last.
  ASSERT_EQ(table.back().key, "/index.html");
  const std::vector<AssetEntry> without_index(table.begin(), table.end() - 1);
  EXPECT_EQ(find_asset(without_index, "/settings").error(), "asset not found: /settings");
}

TEST(AssetTable, CorruptStreamIsAnError) {
  const unsigned char garbage[] = {0xff, 0xff, 0xff, 0x00, 0x13};
  EXPECT_EQ(brotli_decompress(garbage, sizeof garbage).error(), "asset decompression failed: corrupt brotli stream");
}

TEST(AssetTable, MimeTypeFallsBackToContent) {
  // The extension decides even when the content is empty; the paths below have none, so their
  // leading bytes decide.
  EXPECT_EQ(mime_type_for("/assets/font.woff2", ""), "font/woff2");
  EXPECT_EQ(mime_type_for("/logo", "\x89PNG\r\n"), "image/png");
  EXPECT_EQ(mime_type_for("/page", "  <!doctype html>"), "text/html");
  EXPECT_EQ(mime_type_for("/blob", "\x01\x02"), "application/octet-stream");
}

}  // namespace
}  // namespace qv::window
