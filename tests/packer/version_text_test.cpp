// -version's text: the strings kept in order, the numeric versions taken from FileVersion and
// ProductVersion, and the texts refused with the reason named.
#include "version_text.h"

#include <gtest/gtest.h>

#include "command_line.h"

namespace {

TEST(VersionText, StringsAndNumbers) {
  VersionInfo info;
  std::string error;
  // Entries are split at ';' and a key at its first '=', so the later '=' stays in the value. A
  // space before CompanyName and a trailing ';' are both accepted, and values are read as UTF-8
  // and stored as UTF-16.
  ASSERT_TRUE(parseVersionText("ProductName=Demo Tool; CompanyName=Ex\xC3\xA4mple=Ltd;FileVersion=1.2.3.65535;"
                               "ProductVersion=2.0 beta;",
                               info, error))
      << error;
  // All four entries, the versions included, are kept as strings in the order given.
  ASSERT_EQ(info.strings.size(), 4u);
  EXPECT_TRUE(info.strings[0].first == u"ProductName" && info.strings[0].second == u"Demo Tool");
  EXPECT_TRUE(info.strings[1].first == u"CompanyName" && info.strings[1].second == u"Ex\u00E4mple=Ltd");
  const uint16_t file[4] = {1, 2, 3, 65535};
  EXPECT_TRUE(std::equal(file, file + 4, info.fileVersion));
  // The text 2.0 beta is not four numbers, so the numeric product version takes the file version's
  // numbers.
  EXPECT_TRUE(std::equal(file, file + 4, info.productVersion)) << "ProductVersion is not four numbers";
  EXPECT_EQ(info.fileFlags, 0u);

  ASSERT_TRUE(parseVersionText("FileVersion=1.0.0.0;ProductVersion=4.3.2.1;PrivateBuild=by hand", info, error)) << error;
  const uint16_t product[4] = {4, 3, 2, 1};
  EXPECT_TRUE(std::equal(product, product + 4, info.productVersion));
  // PrivateBuild sets 0x08, the private-build flag of a Windows version resource.
  EXPECT_EQ(info.fileFlags, 0x08u);
}

TEST(VersionText, RefusedTexts) {
  // Each text must be refused with an error containing its phrase. FileVersion is required, and
  // every part must be a number from 0 to 65535 with no empty part, sign or space. Keys are
  // matched with their case.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"ProductName=X", "needs FileVersion"},
      {"FileVersion=1.2.3", "not four numbers"},
      {"FileVersion=1.2.3.65536", "not four numbers"},
      {"FileVersion=1.2.3.-4", "not four numbers"},
      {"FileVersion=1..3.4", "not four numbers"},
      {"FileVersion=1.2.3.4.5", "not four numbers"},
      {"FileVersion= 1.2.3.4", "not four numbers"},
      {"FileVersion=1.2.3.4;Product=X", "unknown key \"Product\""},
      {"FileVersion=1.2.3.4;productname=X", "unknown key"},
      {"FileVersion=1.2.3.4;CompanyName", "is not Key=value"},
      {"FileVersion=1.2.3.4;FileVersion=1.2.3.5", "given twice"},
      {"FileVersion=1.2.3.4;Comments=\xFF", "not UTF-8"},
  };
  for (const Case& c : cases) {
    VersionInfo info;
    std::string error;
    EXPECT_FALSE(parseVersionText(c.text, info, error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << ": " << error;
  }
  VersionInfo info;
  std::string error;
  // A 40000-character value is refused as too long.
  EXPECT_FALSE(parseVersionText("FileVersion=1.2.3.4;Comments=" + std::string(40000, 'x'), info, error));
  EXPECT_NE(error.find("too long"), std::string::npos) << error;
}

TEST(VersionText, OnTheCommandLine) {
  PackOptions o;
  std::string error;
  ASSERT_TRUE(parseCommandLine({"a", "-sfx", "-iconapp.ico", "-version", "ProductName=A B;FileVersion=1.2.3.4", "x", "f"},
                               o, error))
      << error;
  EXPECT_EQ(o.iconFile, "app.ico");
  ASSERT_TRUE(o.version);
  EXPECT_EQ(o.version->strings[0].second, u"A B");
  EXPECT_EQ(o.archive, "x");
  ASSERT_TRUE(parseCommandLine({"a", "-versionFileVersion=1.2.3.4", "x", "f"}, o, error)) << error;
  EXPECT_TRUE(o.version);
  // Refused lines: -icon with no joined name, -version at the end with no text, and -version with
  // an unknown key.
  for (std::vector<std::string> line : {std::vector<std::string>{"a", "-icon", "x", "f"},
                                        std::vector<std::string>{"a", "x", "f", "-version"},
                                        std::vector<std::string>{"a", "-version", "Product=1", "x", "f"}}) {
    EXPECT_FALSE(parseCommandLine(line, o, error)) << line[1];
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
