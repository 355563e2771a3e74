/*
 * Decodes a PNG held in memory into 8-bit RGBA pixels. DecodePNG first walks the chunks, checking
 * each checksum and gathering header, palette and compressed data. It then validates the header,
 * since the sizes of all later buffers follow from it. The data is inflated to exactly the
 * expected length, unfilter strips the row filters in place, and a last loop expands each sample
 * to a Pixel. Any failure ends the decoding with an error, so no partial image is returned.
 */
#include "browser/png.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace quorbel::browser {

namespace {

constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);

// Reads a big-endian number; the caller makes sure that four bytes are there. The casts through
// uint8_t keep a byte such as 0xff from being sign-extended where char is signed.
uint32_t be32(std::string_view s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
         uint32_t(uint8_t(s[at + 2])) << 8 | uint32_t(uint8_t(s[at + 3]));
}

base::Error bad(const std::string& why) { return base::Error("png: " + why); }

struct header {
  uint32_t width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
};

// Channels per pixel of each colour type; 0 for an undefined type.
int channels(int colour) {
  switch (colour) {
    case 0:
      return 1;  // grey
    case 2:
      return 3;  // RGB
    case 3:
      return 1;  // palette index
    case 4:
      return 2;  // grey and alpha
    case 6:
      return 4;  // RGBA
    default:
      return 0;
  }
}

// Depths below 8 exist only for grey and palette images; 16 bits per channel is refused for every
// type.
bool depthAllowed(int colour, int depth) {
  if (depth == 8) return true;
  return (colour == 0 || colour == 3) && (depth == 1 || depth == 2 || depth == 4);
}

// Picks whichever of left (a), above (b) and upper left (c) is nearest to a + b - c, with ties
// going to a, then b. For a=5, b=9, c=6 the estimate is 8, the distances are 3, 1 and 2, and the
// result is 9.
int paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Expects data to unpack to exactly expected bytes; the buffer never grows, so a small input
// cannot claim more memory than the header's size allows.
base::Result<std::string> inflate(const std::string& data, size_t expected) {
  std::string out(expected, '\0');
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return bad("inflateInit failed");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // The leading :: selects zlib's function over this one. Z_FINISH asks for everything in one
  // call, so a result other than Z_STREAM_END means that the stream is broken, cut short or too
  // long for the buffer.
  int rc = ::inflate(&z, Z_FINISH);
  size_t produced = out.size() - z.avail_out;
  inflateEnd(&z);
  if (rc != Z_STREAM_END) {
    return bad(produced == expected ? "more image data than the size"
                                    : "image data does not inflate");
  }
  if (produced != expected) return bad("less image data than the size");
  return out;
}

// Undoes the row filters in place; rows are stride bytes after one filter byte.
base::Status unfilter(std::string& raw, size_t rows, size_t stride, size_t bpp) {
  // The row above the first one counts as all zeros, as do the bytes left of the first pixel.
  std::vector<uint8_t> prev(stride, 0), cur(stride);
  // Input advances by stride + 1 per row and output by stride, so the write position stays behind
  // the read position and no unread byte is overwritten.
  size_t in = 0, out = 0;
  for (size_t y = 0; y < rows; ++y) {
    const int filter = uint8_t(raw[in++]);
    std::memcpy(cur.data(), raw.data() + in, stride);
    in += stride;
    for (size_t i = 0; i < stride; ++i) {
      // Bytes are predicted from the same channel of the pixel to the left, hence bpp bytes back;
      // cur already holds the restored value there.
      const int a = i >= bpp ? cur[i - bpp] : 0;
      const int b = prev[i];
      const int c = i >= bpp ? prev[i - bpp] : 0;
      int add;
      switch (filter) {
        case 0:
          add = 0;
          break;
        case 1:
          add = a;
          break;
        case 2:
          add = b;
          break;
        case 3:
          // The sum is taken as int and does not wrap at 256: 200 and 100 give 150.
          add = (a + b) / 2;
          break;
        case 4:
          add = paeth(a, b, c);
          break;
        default:
          return bad("unknown row filter " + std::to_string(filter));
      }
      // Addition is modulo 256, so 250 + 10 gives 4.
      cur[i] = uint8_t(cur[i] + add);
    }
    std::memcpy(raw.data() + out, cur.data(), stride);
    out += stride;
    // The restored row becomes the one above; the old buffer is overwritten by the next memcpy.
    prev.swap(cur);
  }
  raw.resize(out);
  return std::nullopt;
}

}  // namespace

Pixel Image::At(int64_t x, int64_t y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return {};
  // Rows lie end to end: in an image 4 wide, (1, 2) is pixel 9.
  return pixels[size_t(y * width + x)];
}

base::Result<Image> DecodePNG(std::string_view bytes) {
  if (!bytes.starts_with(kSignature)) return bad("no PNG signature");
  header h;
  bool haveHeader = false, ended = false;
  std::string data;
  std::vector<Pixel> palette;
  size_t at = kSignature.size();
  while (!ended) {
    // A chunk has 12 bytes around its body: length, type and checksum, four each. at never passes
    // the end of bytes, so the subtraction cannot wrap.
    if (bytes.size() - at < 12) return bad("truncated chunk");
    const uint32_t length = be32(bytes, at);
    // The length comes from the input, so it is compared with what remains; adding 12 to it could
    // wrap in 32 bits.
    if (length > bytes.size() - at - 12) return bad("truncated chunk");
    const std::string_view type = bytes.substr(at + 4, 4);
    const std::string_view body = bytes.substr(at + 8, length);
    const uint32_t crc = be32(bytes, at + 8 + length);
    // The checksum covers the type and the body but not the length field, hence length + 4 bytes
    // from at + 4.
    const uLong want =
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + at + 4), uInt(length + 4));
    if (crc != want) return bad("bad checksum of chunk " + std::string(type));
    at += 12 + length;

    if (type == "IHDR") {
      if (length != 13) return bad("bad IHDR");
      h.width = be32(body, 0);
      h.height = be32(body, 4);
      h.depth = uint8_t(body[8]);
      h.colour = uint8_t(body[9]);
      h.interlace = uint8_t(body[12]);
      haveHeader = true;
    } else if (!haveHeader) {
      return bad("first chunk is not IHDR");
    } else if (type == "PLTE") {
      if (length % 3 != 0 || length / 3 > 256) return bad("bad PLTE");
      for (size_t i = 0; i < length; i += 3)
        palette.push_back({uint8_t(body[i]), uint8_t(body[i + 1]), uint8_t(body[i + 2]), 255});
    } else if (type == "tRNS" && h.colour == 3) {
      // Only the alpha of existing entries is replaced, so the chunk has an effect only after
      // PLTE. Entries beyond its length stay opaque, and surplus bytes are ignored.
      for (size_t i = 0; i < length && i < palette.size(); ++i) palette[i].a = uint8_t(body[i]);
    } else if (type == "IDAT") {
      // The chunks of image data form one zlib stream that may be split anywhere, so they are
      // joined before inflating.
      data.append(body);
    } else if (type == "IEND") {
      ended = true;
    }
  }

  if (h.width == 0 || h.height == 0) return bad("empty image");
  const int ch = channels(h.colour);
  if (ch == 0 || !depthAllowed(h.colour, h.depth)) {
    return bad("colour type " + std::to_string(h.colour) + " with depth " +
               std::to_string(h.depth) + " is not read");
  }
  if (h.interlace != 0) return bad("interlaced images are not read");
  if (h.colour == 3 && palette.empty()) return bad("palette image without PLTE");
  // Bounded so that width times height times four cannot overflow.
  if (uint64_t(h.width) * h.height > (uint64_t(1) << 28)) return bad("image too large");

  // Rows are padded to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes. Each inflated
  // row has one more byte in front for its filter type.
  const size_t bitsPerPixel = size_t(ch) * size_t(h.depth);
  const size_t stride = (size_t(h.width) * bitsPerPixel + 7) / 8;
  auto raw = inflate(data, (stride + 1) * h.height);
  if (!raw) return raw.error();
  // Filters work on bytes, so pixels smaller than a byte use a distance of 1.
  if (auto err = unfilter(*raw, h.height, stride, std::max<size_t>(1, bitsPerPixel / 8))) {
    return *err;
  }

  Image img;
  img.width = h.width;
  img.height = h.height;
  img.pixels.resize(size_t(h.width) * h.height);
  const std::string& px = *raw;
  for (size_t y = 0; y < h.height; ++y) {
    // The filter bytes are gone after unfilter, so rows are now exactly stride apart.
    const uint8_t* row = reinterpret_cast<const uint8_t*>(px.data()) + y * stride;
    for (size_t x = 0; x < h.width; ++x) {
      Pixel& p = img.pixels[y * h.width + x];
      if (h.depth < 8) {
        const size_t bit = x * size_t(h.depth);
        // Samples are packed from the high bit down. At depth 2, x = 5 starts at bit 10, so byte 1
        // is shifted right by 8 - 2 - 2 = 4 and masked with 3.
        const int v = (row[bit / 8] >> (8 - h.depth - bit % 8)) & ((1 << h.depth) - 1);
        if (h.colour == 3) {
          if (size_t(v) >= palette.size()) return bad("palette index out of range");
          p = palette[size_t(v)];
        } else {
          // Stretches the sample to the full range: at depth 2, the values 0 to 3 become 0, 85,
          // 170 and 255.
          const uint8_t g = uint8_t(v * 255 / ((1 << h.depth) - 1));
          p = {g, g, g, 255};
        }
        continue;
      }
      const uint8_t* s = row + x * size_t(ch);
      switch (h.colour) {
        case 0:
          p = {s[0], s[0], s[0], 255};
          break;
        case 2:
          p = {s[0], s[1], s[2], 255};
          break;
        case 3:
          // The index comes from the image data and the palette may have fewer than 256 entries,
          // so it is checked for each pixel.
          if (s[0] >= palette.size()) return bad("palette index out of range");
          p = palette[s[0]];
          break;
        case 4:
          p = {s[0], s[0], s[0], s[1]};
          break;
        default:
          p = {s[0], s[1], s[2], s[3]};
          break;
      }
    }
  }
  return img;
}

}  // namespace quorbel::browser
