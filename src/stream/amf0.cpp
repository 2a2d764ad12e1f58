/*
 * Encodes values as AMF0 bytes and decodes received bytes into Amf0Value trees. Each encoder
 * returns its own buffer, and the object encoders join values that are already encoded. Decoding
 * recurses between amf0_decode_value and amf0_decode_properties, passing a read position and a
 * depth along; a failure anywhere inside a value fails that whole value. Numbers and lengths are
 * big-endian in both directions.
 */
#include "stream/amf0.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "base/utf8.h"

namespace {

void put_u16(AmfBytes& out, uint16_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

// The caller must have checked that four bytes remain. Each char goes through uint8_t first, since
// a signed 0xFF would otherwise widen to all ones and swamp the other bytes.
uint32_t be32(std::string_view p, size_t at) {
  return uint32_t(uint8_t(p[at])) << 24 | uint32_t(uint8_t(p[at + 1])) << 16 | uint32_t(uint8_t(p[at + 2])) << 8 |
         uint32_t(uint8_t(p[at + 3]));
}

}  // namespace

// 1.0 has the bits 3FF0000000000000, so it becomes 00 3F F0 and six zero bytes.
AmfBytes amf0_number(double value) {
  AmfBytes out{0x00};
  uint64_t bits = std::bit_cast<uint64_t>(value);
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(uint8_t(bits >> shift));
  return out;
}

AmfBytes amf0_boolean(bool value) { return {0x01, uint8_t(value ? 1 : 0)}; }

// The length field has two bytes, so the text must not exceed 65535 bytes.
AmfBytes amf0_string(std::string_view text) {
  AmfBytes out{0x02};
  put_u16(out, uint16_t(text.size()));
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

AmfBytes amf0_null() { return {0x05}; }

// Keys are written as length and bytes without the 0x02 marker that amf0_string puts before a
// value.
AmfBytes amf0_properties(const Amf0EncodedProperty* properties, size_t count) {
  AmfBytes out;
  for (size_t i = 0; i < count; ++i) {
    const auto& [key, value] = properties[i];
    put_u16(out, uint16_t(key.size()));
    out.insert(out.end(), key.begin(), key.end());
    out.insert(out.end(), value.begin(), value.end());
  }
  // An empty key followed by the object-end marker 9 closes the list.
  out.insert(out.end(), {0x00, 0x00, 0x09});
  return out;
}

AmfBytes amf0_object(const std::array<Amf0EncodedProperty, 4>& properties) {
  AmfBytes out{0x03};
  AmfBytes body = amf0_properties(properties.data(), 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The four bytes after the marker are the property count, 0x0B = 11; they must change together
// with the array size and the count passed below.
AmfBytes amf0_ecma_array(const std::array<Amf0EncodedProperty, 11>& properties) {
  AmfBytes out{0x08, 0x00, 0x00, 0x00, 0x0B};
  AmfBytes body = amf0_properties(properties.data(), 11);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

AmfBytes amf0_concat(std::initializer_list<AmfBytes> values) {
  AmfBytes out;
  for (const auto& v : values) out.insert(out.end(), v.begin(), v.end());
  return out;
}

// Needs pos <= p.size(), or the subtraction wraps. On failure pos stays where it was.
std::optional<std::string> amf0_decode_string(std::string_view p, size_t& pos) {
  if (p.size() - pos < 2) return std::nullopt;
  size_t length = size_t(uint8_t(p[pos])) << 8 | uint8_t(p[pos + 1]);
  if (p.size() - pos - 2 < length) return std::nullopt;
  std::string text = repair_utf8(p.substr(pos + 2, length));
  // Moves by the length on the wire, as repairing the text may change its size.
  pos += 2 + length;
  return text;
}

std::optional<std::vector<Amf0Property>> amf0_decode_properties(std::string_view p, size_t& pos, int depth) {
  std::vector<Amf0Property> out;
  for (;;) {
    if (p.size() - pos < 3) return std::nullopt;
    // The explicit length 3 is needed: the literal starts with a zero byte, and a view built from
    // it alone would be empty.
    if (p.substr(pos, 3) == std::string_view("\0\0\x09", 3)) {
      pos += 3;
      return out;
    }
    auto key = amf0_decode_string(p, pos);
    if (!key) return std::nullopt;
    auto value = amf0_decode_value(p, pos, depth);
    if (!value) return std::nullopt;
    out.push_back({std::move(*key), std::move(*value)});
  }
}

// Works on the local `at` and sets `pos` only on success, so a failed value leaves the caller's
// position at its marker.
std::optional<Amf0Value> amf0_decode_value(std::string_view p, size_t& pos, int depth) {
  // The outermost value has depth 0, so values at depth 31 still decode and one at 32 fails.
  if (pos >= p.size() || depth >= kAmf0MaxDepth) return std::nullopt;
  uint8_t marker = uint8_t(p[pos]);
  size_t at = pos + 1;
  size_t left = p.size() - at;
  switch (marker) {
    case 0: {
      if (left < 8) return std::nullopt;
      uint64_t bits = uint64_t(be32(p, at)) << 32 | be32(p, at + 4);
      pos = at + 8;
      return Amf0Value{std::bit_cast<double>(bits)};
    }
    case 1:
      if (left < 1) return std::nullopt;
      pos = at + 1;
      return Amf0Value{p[at] != 0};
    case 2: {
      auto text = amf0_decode_string(p, at);
      if (!text) return std::nullopt;
      pos = at;
      return Amf0Value{std::move(*text)};
    }
    // Both kinds give an Amf0Object; an ECMA array only has a count before its properties, which
    // end with the same marker.
    case 3:
    case 8: {
      if (marker == 8) {
        if (left < 4) return std::nullopt;
        at += 4;  // the count is not trusted
      }
      auto props = amf0_decode_properties(p, at, depth + 1);
      if (!props) return std::nullopt;
      pos = at;
      return Amf0Value{Amf0Object{std::move(*props)}};
    }
    case 5:
    case 6: pos = at; return Amf0Value{Amf0Null{}};
    case 10: {
      if (left < 4) return std::nullopt;
      uint32_t count = be32(p, at);
      at += 4;
      Amf0StrictArray array;  // grows value by value: a large count with few bytes fails when they run out
      for (uint32_t i = 0; i < count; ++i) {
        auto value = amf0_decode_value(p, at, depth + 1);
        if (!value) return std::nullopt;
        array.values.push_back(std::move(*value));
      }
      pos = at;
      return Amf0Value{std::move(array)};
    }
    case 12: {
      if (left < 4) return std::nullopt;
      uint32_t length = be32(p, at);
      // `left` is at least 4 here, so the subtraction cannot wrap, whereas adding 4 to a huge
      // length could on a 32-bit size_t.
      if (left - 4 < length) return std::nullopt;
      pos = at + 4 + length;
      return Amf0Value{repair_utf8(p.substr(at + 4, length))};
    }
    // The size of an unknown value is not known, so it cannot be skipped to reach the next.
    default: return std::nullopt;
  }
}

// Each decoded value takes at least its marker byte, so the loop ends.
std::vector<Amf0Value> amf0_decode_all(std::string_view payload) {
  std::vector<Amf0Value> out;
  size_t pos = 0;
  while (pos < payload.size()) {
    auto value = amf0_decode_value(payload, pos);
    if (!value) break;
    out.push_back(std::move(*value));
  }
  return out;
}

// The pointer leads into `value` and is good only while that lives unchanged.
const Amf0Value* find_property(const Amf0Value& value, std::string_view key) {
  const auto* object = std::get_if<Amf0Object>(&value.v);
  if (!object) return nullptr;
  for (const auto& property : object->properties)
    if (property.name == key) return &property.value;
  return nullptr;
}

// Converting a double outside the target's range is undefined, so those cases leave before the
// cast. NaN needs its own test because it fails both comparisons. 2.9 gives 2.
uint32_t amf0_to_u32(double value) {
  if (std::isnan(value) || value <= 0) return 0;
  if (value >= 4294967295.0) return 4294967295u;
  return uint32_t(value);
}
