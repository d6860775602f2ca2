#include "font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

#include "test_pixels.h"

namespace {
using vtr::testing::text_at;

TEST(Font, HasOneWellFormedGlyphPerCharacter) {
  const std::string_view characters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -+/_:.[]()?=#<>!*,";
  std::set<char> seen;
  std::set<std::array<std::string_view, 7>> bitmaps;
  for (const vtr::Glyph& glyph : vtr::glyphs) {
    EXPECT_TRUE(seen.insert(glyph.character).second) << glyph.character;
    EXPECT_NE(characters.find(glyph.character), std::string_view::npos) << glyph.character;
    EXPECT_TRUE(bitmaps.insert(glyph.rows).second) << "same bitmap as another glyph: " << glyph.character;
    int lit = 0;
    for (std::string_view row : glyph.rows) {
      ASSERT_EQ(row.size(), 5u) << glyph.character;
      EXPECT_EQ(row.find_first_not_of(".#"), std::string_view::npos) << glyph.character;
      lit += static_cast<int>(std::count(row.begin(), row.end(), '#'));
    }
    EXPECT_EQ(lit == 0, glyph.character == ' ') << glyph.character;
  }
  EXPECT_EQ(seen.size(), characters.size());
  EXPECT_EQ(vtr::find_glyph('q'), vtr::find_glyph('Q'));
  EXPECT_EQ(vtr::find_glyph('@'), nullptr);
  EXPECT_EQ(vtr::find_glyph('a')->character, 'A');
}

// Drawn into a software renderer: squares of scale x scale per lit pixel, 6 x scale per
// character, lower case as upper case, blank cells for unknown characters, cut at max_chars.
TEST(Font, DrawsGlyphsAsScaledSquares) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 160, 40, 32, SDL_PIXELFORMAT_RGBA32);
  ASSERT_NE(surface, nullptr);
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
  ASSERT_NE(renderer, nullptr);
  const SDL_Color background{0, 0, 0, 255};
  const struct {
    std::string_view drawn;
    int scale, max_chars;
    std::string_view expected;  // what the cells must show; ' ' is a blank cell
  } cases[] = {
      {"aZ?", 2, 10, "AZ?"},    {"Q9]", 3, 10, "Q9]"},
      {"@K", 1, 10, " K"},       // no glyph: a blank cell, and the next character moves on
      {"ABCDE", 2, 3, "ABC  "},  // stops after three
      {"A-1", 2, 0, "   "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.drawn));
    SDL_SetRenderDrawColor(renderer, background.r, background.g, background.b, 255);
    SDL_RenderClear(renderer);
    vtr::text(renderer, 3, 4, c.drawn, vtr::accent, c.scale, c.max_chars);
    EXPECT_TRUE(text_at(vtr::testing::read_pixels(renderer), 3, 4, c.expected, vtr::accent, background, c.scale));
  }
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(surface);
}

}  // namespace
