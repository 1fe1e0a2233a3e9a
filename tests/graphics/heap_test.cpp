// Heap exhaustion: the page and glyph blocks that cannot be had stop the
// program with run-time error 203. The test program's nothrow array new
// refuses blocks while failAllocations is set.
#include <gtest/gtest.h>
#include <unistd.h>

#include <new>

#include "graphics/font.h"
#include "graphics/pages.h"
#include "graphics_files.h"

namespace {
bool failAllocations = false;
}  // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (failAllocations) {
    return nullptr;
  }
  try {
    return ::operator new[](size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

namespace {

TEST(HeapTest, PagesThatCannotBeHadAreRuntimeError203) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        Graphics::FreePages();
        failAllocations = true;
        Graphics::AllocatePages();
      },
      ::testing::ExitedWithCode(203), "Runtime error 203 at AllocatePages");
}

TEST(HeapTest, GlyphThatCannotBeHadIsRuntimeError203) {
  GraphicsTest::WriteFile("HEAPFONT.DAT",
                          GraphicsTest::FontFile({GraphicsTest::SolidGlyph('A', 3, 2, 1)}));
  EXPECT_EXIT(
      {
        dup2(2, 1);
        failAllocations = true;
        Graphics::LoadFont("heapfont");
      },
      ::testing::ExitedWithCode(203), "Runtime error 203 at LoadFont\\(heapfont.DAT\\)");
}

}  // namespace
