#pragma once
// What the parts of the panes' editor share: margins and steps of the
// layout, and which bytes are drawn as boxes.

#include <cstddef>
#include <cstdint>

namespace MemoInternal {

constexpr size_t kStride = 4096;      // bytes between checkpoints of a long line
constexpr int kLeftMargin = 3;
constexpr int kTopMargin = 1;
constexpr int64_t kMaxBarRange = int64_t(1) << 30;
constexpr size_t kNone = static_cast<size_t>(-1);
// XML colouring: bytes lexed within one paint to reach a checkpoint (about
// half a millisecond), in one slice between events (under two), and the
// distance the lexer is carried from one line to the next rather than
// taken from a checkpoint.
constexpr size_t kXmlPaintBudget = 256 * 1024;
constexpr size_t kXmlIdleSlice = 1024 * 1024;
constexpr size_t kXmlCarry = 64 * 1024;
// Bytes the search for the caret's tag and its partner reads on the
// window's thread (about a millisecond).
constexpr size_t kXmlMatchBudget = 512 * 1024;

// Bytes drawn as a box: the C0 and C1 controls and DEL.
constexpr bool IsControl(unsigned char b) noexcept { return b < 0x20 || b == 0x7F || (b >= 0x80 && b < 0xA0); }

}  // namespace MemoInternal
