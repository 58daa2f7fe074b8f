// The default window icon, decoded from icons/32x32.png at build time by pendrake_decode_icon.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t pendrake_default_icon_size = 32;

// 32 by 32 pixels, 8-bit RGBA, rows from top to bottom, every pixel opaque.
extern const std::uint8_t
    pendrake_default_icon_rgba[pendrake_default_icon_size * pendrake_default_icon_size * 4];
