// Identifiers for generated functions, data arrays and labels.
#include "codegen/naming_context.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tessel::codegen {
namespace {

TEST(NamingContext, NamesFromHintsAndAddresses) {
  const struct {
    const char* what;
    char kind;  // 'f' function_name, 'd' data_name, 'l' block_label, 's' sanitize
    std::uint32_t address;
    const char* hint;
    const char* expected;
  } cases[] = {
      {"hint kept", 'f', 0x0200ABCD, "fn_0200ABCD", "Cobalt_fn_0200ABCD"},
      {"punctuation becomes _", 'f', 0x02000010, "operator new(unsigned int)", "Cobalt_operator_new_unsigned_int_"},
      {"leading digit gets _", 'f', 0x02000020, "3dRender", "Cobalt__3dRender"},
      {"no hint: upper-case address", 'f', 0x02001000, "", "Cobalt_fn_02001000"},
      {"non-ASCII bytes become _", 'f', 0x02000030, "caf\xC3\xA9", "Cobalt_caf__"},
      {"data without hint", 'd', 0x10000000, "", "Cobalt_data_10000000"},
      {"data with hint", 'd', 0x10000000, ".rodata", "Cobalt__rodata"},
      {"label ignores the entry", 'l', 0x0000ABCD, "", "L_0000ABCD"},
      {"sanitize empty", 's', 0, "", ""},
      {"sanitize digit only", 's', 0, "7", "_7"},
      {"sanitize underscore kept", 's', 0, "_a_b9", "_a_b9"},
  };
  NamingContext naming("Cobalt");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    switch (c.kind) {
      case 'f': EXPECT_EQ(naming.function_name(c.address, c.hint), c.expected); break;
      case 'd': EXPECT_EQ(naming.data_name(c.address, c.hint), c.expected); break;
      case 'l': EXPECT_EQ(NamingContext::block_label(0x02000000, c.address), c.expected); break;
      default: EXPECT_EQ(NamingContext::sanitize(c.hint), c.expected); break;
    }
  }
  EXPECT_EQ(naming.prefix(), "Cobalt");
}

// Any file name gives a prefix that compiles; a stem that is an identifier already keeps it.
TEST(NamingContext, ModuleIdentifierFromAnyFileStem) {
  const std::pair<const char*, const char*> cases[] = {
      {"Cobalt", "Cobalt"},
      {"imports_stripped", "imports_stripped"},
      {"_private__x", "_private__x"},  // an identifier already: unchanged
      {"00_mocha", "module_00_mocha"},
      {"20_usb_serial_logging", "module_20_usb_serial_logging"},
      {"drc-region-free", "drc_region_free"},
      {"my-plugin", "my_plugin"},
      {"Inkay-pretendo", "Inkay_pretendo"},
      {"a--b__c-", "a_b_c"},
      {"-x", "x"},
      {"my plugin (v2)", "my_plugin_v2"},
      {"caf\xC3\xA9 2", "caf_2"},
      {"3", "module_3"},
      {"", "module"},
      {"---", "module"},
  };
  for (auto [stem, expected] : cases) EXPECT_EQ(NamingContext::module_identifier(stem), expected) << stem;
}

TEST(NamingContext, FirstNameForAnEntryIsFinal) {
  NamingContext naming("M");
  EXPECT_EQ(naming.function_name(0x02000100, "first"), "M_first");
  EXPECT_EQ(naming.function_name(0x02000100, "second"), "M_first");
  EXPECT_EQ(naming.function_name(0x02000100, ""), "M_first");
  EXPECT_TRUE(naming.is_name_used("M_first"));
  EXPECT_FALSE(naming.is_name_used("M_second"));
  // data_name records nothing.
  naming.data_name(0x10000000, "d");
  EXPECT_FALSE(naming.is_name_used("M_d"));
}

TEST(NamingContext, CollidingNamesGetTheFirstFreeSuffix) {
  NamingContext naming("M");
  const struct {
    std::uint32_t address;
    const char* hint;
    const char* expected;
  } calls[] = {
      {0x02000000, "a.b", "M_a_b"},
      {0x02000004, "a_b", "M_a_b_2"},
      {0x02000008, "a-b", "M_a_b_3"},
      {0x0200000C, "a_b_2", "M_a_b_2_2"},  // the suffixed name is taken, so this one moves on
      {0x02000010, "fn_02000014", "M_fn_02000014"},
      {0x02000014, "", "M_fn_02000014_2"},  // a default name spelled by an earlier hint
      {0x02000000, "other", "M_a_b"},       // an entry keeps its name
      {0x02000018, "unique", "M_unique"},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.hint);
    EXPECT_EQ(naming.function_name(c.address, c.hint), c.expected);
    EXPECT_TRUE(naming.is_name_used(c.expected));
  }
}

TEST(NamingContext, OverridesWinAndAreNotRecorded) {
  NamingContext naming("M");
  EXPECT_EQ(naming.function_name(0x02000000, "before"), "M_before");
  naming.set_name(0x02000000, "forced");
  naming.set_name(0x10000000, "forced_data");
  EXPECT_EQ(naming.function_name(0x02000000, "before"), "forced");
  EXPECT_EQ(naming.data_name(0x10000000, "x"), "forced_data");
  EXPECT_FALSE(naming.is_name_used("forced"));
  naming.set_name(0x02000000, "replaced");
  EXPECT_EQ(naming.function_name(0x02000000, ""), "replaced");
}

// A copy outlives its original and still sees every name handed out before the copy, and only
// its own after it.
TEST(NamingContext, CopiesKeepTheirOwnUsedNames) {
  auto original = std::make_unique<NamingContext>("M");
  original->function_name(0x02000000, "a.b");
  NamingContext copy = *original;
  original->function_name(0x02000008, "later");
  original.reset();
  EXPECT_TRUE(copy.is_name_used("M_a_b"));
  EXPECT_FALSE(copy.is_name_used("M_later"));
  EXPECT_EQ(copy.function_name(0x02000004, "a_b"), "M_a_b_2");
}

// Thousands of names, many colliding, through the tables' growth: each entry keeps its name at
// the place first handed out, and a context with room reserved ahead names them alike.
TEST(NamingContext, ManyNamesKeepTheirPlaces) {
  NamingContext growing("M");
  NamingContext reserved("M");
  reserved.reserve(3000);
  std::vector<const std::string*> given;
  for (std::uint32_t k = 0; k < 3000; ++k) {
    const std::string hint = k % 3 == 0 ? "" : "h" + std::to_string(k % 500);
    given.push_back(&growing.function_name(0x02000000 + 4 * k, hint));
    EXPECT_EQ(reserved.function_name(0x02000000 + 4 * k, hint), *given.back());
  }
  EXPECT_EQ(*given[1], "M_h1");
  EXPECT_EQ(*given[1001], "M_h1_2");  // 501 takes a default name
  EXPECT_EQ(*given[3], "M_fn_0200000C");
  for (std::uint32_t k = 0; k < 3000; ++k) {
    EXPECT_EQ(&growing.function_name(0x02000000 + 4 * k, "other"), given[k]);
    EXPECT_TRUE(growing.is_name_used(*given[k]));
  }
  EXPECT_FALSE(growing.is_name_used("M_h1_7"));
}

}  // namespace
}  // namespace tessel::codegen
