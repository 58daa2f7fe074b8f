/*
 * Checks bytes for strict UTF-8 one sequence at a time: the lead byte fixes the length and the
 * second byte's allowed range, and any later bytes must be continuation bytes.
 */
#include "keystore/utf8.hpp"

#include <cstddef>
#include <cstdint>

namespace pendrake_lib::keystore {

bool is_valid_utf8(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const auto continuation = [&](std::size_t i) {
    return i < bytes.size() && (byte(i) & 0xC0) == 0x80;
  };
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint8_t lead = byte(i);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // The allowed range of the second byte narrows for E0, ED, F0 and F4.
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      // C0, C1, F5 to FF and a stray continuation byte 80 to BF all end up here.
      return false;
    }
    // A sequence that is cut short by the end of the input fails here or in continuation()'s
    // bounds check.
    if (i + 1 >= bytes.size() || byte(i + 1) < low || byte(i + 1) > high) {
      return false;
    }
    for (std::size_t k = 2; k < length; ++k) {
      if (!continuation(i + k)) {
        return false;
      }
    }
    i += length;
  }
  return true;
}

}  // namespace pendrake_lib::keystore
