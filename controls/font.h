// The editor's only typeface: 5 x 7 bitmap glyphs drawn as filled squares, so the editor needs
// nothing but SDL's 2D renderer (no font files, no SDL_ttf).
#pragma once

#include <SDL.h>

#include <array>
#include <cstddef>
#include <string_view>

namespace vtr {

struct Glyph {
  char character;
  std::array<std::string_view, 7> rows;  // five columns each; '#' is a lit pixel
};

inline constexpr std::size_t kGlyphCount = 55;
extern const std::array<Glyph, kGlyphCount> glyphs;

inline constexpr SDL_Color fg{235, 241, 250, 255};
inline constexpr SDL_Color muted{159, 179, 199, 255};
inline constexpr SDL_Color accent{75, 160, 225, 255};

// The glyph of `c` (lower case looks up upper case); null for characters the font lacks.
const Glyph* find_glyph(char c);

// Draws up to `max_chars` characters of `s` with its top-left corner at (x, y), each pixel a
// scale x scale square, advancing 6 x scale per character. Characters without a glyph leave a
// blank cell.
void text(SDL_Renderer* renderer, int x, int y, std::string_view s, SDL_Color colour, int scale, int max_chars);

}  // namespace vtr
