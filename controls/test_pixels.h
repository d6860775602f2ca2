// Reading back what a renderer drew, and checking that a text was drawn glyph by glyph at a
// place, for the font's and the editor's tests.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "font.h"

namespace vtr::testing {

struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<Uint32> data;  // SDL_PIXELFORMAT_RGBA32

  SDL_Color at(int x, int y) const {
    SDL_Color colour;
    SDL_GetRGBA(data[static_cast<std::size_t>(y) * width + x], format(), &colour.r, &colour.g, &colour.b, &colour.a);
    return colour;
  }
  static const SDL_PixelFormat* format() {
    static SDL_PixelFormat* const rgba = SDL_AllocFormat(SDL_PIXELFORMAT_RGBA32);
    return rgba;
  }
};

inline Pixels read_pixels(SDL_Renderer* renderer) {
  Pixels pixels;
  SDL_GetRendererOutputSize(renderer, &pixels.width, &pixels.height);
  pixels.data.resize(static_cast<std::size_t>(pixels.width) * pixels.height);
  SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGBA32, pixels.data.data(), pixels.width * 4);
  return pixels;
}

inline bool same(SDL_Color a, SDL_Color b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

inline ::testing::AssertionResult colour_at(const Pixels& pixels, int x, int y, SDL_Color expected) {
  const SDL_Color c = pixels.at(x, y);
  if (same(c, expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is (" << int(c.r) << ", " << int(c.g)
                                       << ", " << int(c.b) << ")";
}

// Every 5 x 7 cell of `s` from (x, y): lit glyph pixels in `colour`, the rest `background`.
inline ::testing::AssertionResult text_at(const Pixels& pixels, int x, int y, std::string_view s, SDL_Color colour,
                                          SDL_Color background, int scale) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const Glyph* glyph = find_glyph(s[i]);
    for (int row = 0; row < 7 * scale; ++row) {
      for (int column = 0; column < 5 * scale; ++column) {
        const bool lit = glyph && glyph->rows[row / scale][column / scale] == '#';
        const int px = x + static_cast<int>(i) * 6 * scale + column, py = y + row;
        if (!same(pixels.at(px, py), lit ? colour : background)) {
          return ::testing::AssertionFailure()
                 << "\"" << s << "\": character " << i << " ('" << s[i] << "') differs at (" << px << ", " << py << ")";
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace vtr::testing
