// Every vector path of the NV21 conversion gives the scalar reference's bytes: for
// every chroma pair with every luma value, on random frames, and on every tail of a
// row; and no path reads or writes a byte outside the two buffers.
//
// Needs nothing but the conversion sources and GoogleTest, so that the same file
// also builds for AArch64 and runs under emulation.
#include "nv21_to_rgb.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using vemra::Nv21Path;

size_t inputSize(uint32_t width, uint32_t height) {
  return size_t{width} * height + size_t{(height + 1) / 2} * width + width % 2;
}

size_t outputSize(uint32_t width, uint32_t height) { return size_t{3} * width * height; }

std::vector<uint8_t> randomBytes(size_t count, uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<uint8_t> bytes(count);
  for (auto& b : bytes) b = static_cast<uint8_t>(generator() >> 24);
  return bytes;
}

// Bytes between two inaccessible pages, flush against one of them: touching the
// byte before the start (kFront) or the byte past the end (kBack) crashes.
class FencedBuffer {
 public:
  enum Flush { kFront, kBack };

  FencedBuffer(size_t size, Flush flush) : size_(size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t usable = (size + page - 1) / page * page;
    mappingSize_ = page + usable + page;
    void* mapping = mmap(nullptr, mappingSize_, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) throw std::runtime_error("mmap failed");
    mapping_ = static_cast<uint8_t*>(mapping);
    if (mprotect(mapping_, page, PROT_NONE) != 0 ||
        mprotect(mapping_ + page + usable, page, PROT_NONE) != 0) {
      munmap(mapping_, mappingSize_);
      throw std::runtime_error("mprotect failed");
    }
    data_ = mapping_ + page + (flush == kFront ? 0 : usable - size);
  }
  ~FencedBuffer() { munmap(mapping_, mappingSize_); }
  FencedBuffer(const FencedBuffer&) = delete;
  FencedBuffer& operator=(const FencedBuffer&) = delete;

  uint8_t* data() const { return data_; }
  std::vector<uint8_t> contents() const { return {data_, data_ + size_}; }

 private:
  uint8_t* mapping_ = nullptr;
  size_t mappingSize_ = 0;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

std::vector<uint8_t> reference(uint32_t width, uint32_t height, const std::vector<uint8_t>& nv21) {
  std::vector<uint8_t> out(outputSize(width, height));
  vemra::nv21ToRgbScalar(width, height, nv21.data(), out.data());
  return out;
}

// Runs the path with the frame and the output fenced on the same side, the output
// filled with `fill` first so that a byte left unwritten shows.
std::vector<uint8_t> convertFenced(Nv21Path path, uint32_t width, uint32_t height,
                                   const std::vector<uint8_t>& nv21, FencedBuffer::Flush flush,
                                   uint8_t fill) {
  FencedBuffer input(nv21.size(), flush);
  if (!nv21.empty()) std::memcpy(input.data(), nv21.data(), nv21.size());
  const size_t size = outputSize(width, height);
  FencedBuffer output(size, flush);
  std::memset(output.data(), fill, size);
  vemra::nv21ToRgb(path, width, height, input.data(), output.data());
  return output.contents();
}

// "" when the outputs agree, else the first pixel that differs with its inputs.
std::string firstDifference(uint32_t width, uint32_t height, const std::vector<uint8_t>& nv21,
                            const std::vector<uint8_t>& expected,
                            const std::vector<uint8_t>& actual) {
  const auto mismatch = std::mismatch(expected.begin(), expected.end(), actual.begin());
  if (mismatch.first == expected.end()) return "";
  const size_t pixel = static_cast<size_t>(mismatch.first - expected.begin()) / 3;
  const size_t i = pixel / width, j = pixel % width;
  const size_t pair = size_t{width} * height + i / 2 * width + (j & ~size_t{1});
  std::ostringstream text;
  text << "pixel (row " << i << ", column " << j << ") of " << width << "x" << height
       << ": Y " << int{nv21[i * width + j]} << ", pair " << int{nv21[pair]} << " "
       << int{nv21[pair + 1]} << " gives";
  for (int c = 0; c < 3; ++c) text << " " << int{actual[3 * pixel + c]};
  text << ", expected";
  for (int c = 0; c < 3; ++c) text << " " << int{expected[3 * pixel + c]};
  return text.str();
}

// 64 frames of 512 x 512 that together meet every chroma pair with every luma
// value. In each, chroma row r and pair column m hold the pair ((r + m) mod 256, m):
// all 65,536 pairs once. The 2x2 block that a pair serves takes luma
// 4f + k + 13m + 7r (mod 256) in frame f, k = 0..3 over the block, so across the
// frames each pair meets all 256 values, and neighbouring lanes differ throughout.
constexpr uint32_t kExhaustiveSide = 512;
constexpr uint32_t kExhaustiveFrames = 64;

std::vector<uint8_t> exhaustiveFrame(uint32_t f) {
  const uint32_t side = kExhaustiveSide;
  std::vector<uint8_t> nv21(inputSize(side, side));
  for (uint32_t i = 0; i < side; ++i) {
    for (uint32_t j = 0; j < side; ++j) {
      const uint32_t r = i / 2, m = j / 2, k = 2 * (i % 2) + j % 2;
      nv21[i * side + j] = static_cast<uint8_t>(4 * f + k + 13 * m + 7 * r);
    }
  }
  uint8_t* chroma = nv21.data() + side * side;
  for (uint32_t r = 0; r < side / 2; ++r) {
    for (uint32_t m = 0; m < side / 2; ++m) {
      chroma[r * side + 2 * m] = static_cast<uint8_t>(r + m);
      chroma[r * side + 2 * m + 1] = static_cast<uint8_t>(m);
    }
  }
  return nv21;
}

uint8_t clamp(int value) { return static_cast<uint8_t>(std::min(255, std::max(0, value))); }

// The scalar reference is the oracle of the paths below; here it meets the formula
// itself on the same inputs, and the frames are shown to hold every input.
TEST(Nv21ScalarReference, FollowsTheFormulaForEveryLumaAndChromaPair) {
  const uint32_t side = kExhaustiveSide;
  std::vector<uint8_t> seen(size_t{1} << 21);  // one bit per (Y, first, second)
  for (uint32_t f = 0; f < kExhaustiveFrames; ++f) {
    const std::vector<uint8_t> nv21 = exhaustiveFrame(f);
    std::vector<uint8_t> expected(outputSize(side, side));
    for (uint32_t i = 0; i < side; ++i) {
      for (uint32_t j = 0; j < side; ++j) {
        const int y = nv21[i * side + j];
        const uint8_t* pair = &nv21[side * side + i / 2 * side + (j & ~1u)];
        const int c0 = pair[0] - 128, c1 = pair[1] - 128;
        uint8_t* pixel = &expected[3 * (i * side + j)];
        pixel[0] = clamp(y + 177 * c0 / 100);
        pixel[1] = clamp(y - 34 * c0 / 100 - 71 * c1 / 100);
        pixel[2] = clamp(y + 140 * c1 / 100);
        const uint32_t input = uint32_t(y) << 16 | uint32_t{pair[0]} << 8 | pair[1];
        seen[input / 8] |= static_cast<uint8_t>(1u << (input % 8));
      }
    }
    ASSERT_EQ(firstDifference(side, side, nv21, expected, reference(side, side, nv21)), "")
        << "frame " << f;
  }
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](uint8_t b) { return b == 0xFF; }))
      << "the frames miss some combination of luma and chroma pair";
}

std::string pathName(const ::testing::TestParamInfo<Nv21Path>& info) {
  switch (info.param) {
    case Nv21Path::kScalar: return "Scalar";
    case Nv21Path::kSse41: return "Sse41";
    case Nv21Path::kAvx2: return "Avx2";
    case Nv21Path::kNeon: return "Neon";
  }
  return "Unknown";
}

// The paths this build has; a CPU that lacks one skips its tests.
std::vector<Nv21Path> vectorPaths() {
  return {
#if defined(__x86_64__)
      Nv21Path::kSse41, Nv21Path::kAvx2,
#endif
#if defined(__aarch64__)
      Nv21Path::kNeon,
#endif
  };
}

std::vector<Nv21Path> allPaths() {
  std::vector<Nv21Path> paths = vectorPaths();
  paths.insert(paths.begin(), Nv21Path::kScalar);
  return paths;
}

class Nv21Paths : public ::testing::TestWithParam<Nv21Path> {
 protected:
  void SetUp() override {
    if (!vemra::nv21PathSupported(GetParam())) {
      GTEST_SKIP() << "this CPU has no " << vemra::nv21PathName(GetParam());
    }
  }
};

class Nv21VectorPaths : public Nv21Paths {};

TEST_P(Nv21VectorPaths, MatchTheReferenceForEveryLumaAndChromaPair) {
  const uint32_t side = kExhaustiveSide;
  std::vector<uint8_t> out(outputSize(side, side));
  for (uint32_t f = 0; f < kExhaustiveFrames; ++f) {
    const std::vector<uint8_t> nv21 = exhaustiveFrame(f);
    vemra::nv21ToRgb(GetParam(), side, side, nv21.data(), out.data());
    ASSERT_EQ(firstDifference(side, side, nv21, reference(side, side, nv21), out), "")
        << "frame " << f;
  }
}

TEST_P(Nv21VectorPaths, MatchTheReferenceOnRandomFrames) {
  // Camera sizes, and odd ones whose rows end in a partial block and a lone column.
  const uint32_t sizes[][2] = {{640, 480}, {1280, 720}, {1920, 1080}, {333, 111}, {97, 63}};
  for (const auto& size : sizes) {
    const uint32_t w = size[0], h = size[1];
    const std::vector<uint8_t> nv21 = randomBytes(inputSize(w, h), w * 7919 + h);
    const std::vector<uint8_t> out = convertFenced(GetParam(), w, h, nv21, FencedBuffer::kBack, 0);
    EXPECT_EQ(firstDifference(w, h, nv21, reference(w, h, nv21), out), "");
  }
}

// Every width up to past two blocks of the widest path, every height up to two
// pairs of rows and a single one; each against both fences, with the output filled
// with 0 and then 255 so that any byte the path leaves unwritten fails one of them.
TEST_P(Nv21Paths, StayWithinTheBuffersOnEveryTail) {
  for (uint32_t w = 1; w <= 70; ++w) {
    for (uint32_t h = 1; h <= 5; ++h) {
      const std::vector<uint8_t> nv21 = randomBytes(inputSize(w, h), w * 16 + h);
      const std::vector<uint8_t> expected = reference(w, h, nv21);
      for (FencedBuffer::Flush flush : {FencedBuffer::kFront, FencedBuffer::kBack}) {
        for (uint8_t fill : {uint8_t{0}, uint8_t{255}}) {
          const std::vector<uint8_t> out = convertFenced(GetParam(), w, h, nv21, flush, fill);
          ASSERT_EQ(firstDifference(w, h, nv21, expected, out), "")
              << (flush == FencedBuffer::kFront ? "front" : "back") << " fence, fill "
              << int{fill};
        }
      }
    }
  }
}

TEST_P(Nv21Paths, TouchNothingForEmptyFrames) {
  const uint32_t sizes[][2] = {{0, 0}, {0, 5}, {70, 0}};
  for (const auto& size : sizes) {
    FencedBuffer input(0, FencedBuffer::kBack);
    FencedBuffer output(0, FencedBuffer::kBack);
    vemra::nv21ToRgb(GetParam(), size[0], size[1], input.data(), output.data());
  }
}

INSTANTIATE_TEST_SUITE_P(Each, Nv21Paths, ::testing::ValuesIn(allPaths()), pathName);
INSTANTIATE_TEST_SUITE_P(Each, Nv21VectorPaths, ::testing::ValuesIn(vectorPaths()), pathName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Nv21VectorPaths);

}  // namespace
