#pragma once
// Plain views of image rows (an address and a stride) shared by the pixel kernels, and the
// checked way to obtain them from a bitmap. Kernels working on views can be tested and
// benchmarked without the bitmap classes.

#include <cstddef>
#include <cstdint>

namespace lmvx {

// Read-only view of an image; stride in bytes, rows may carry padding.
struct ConstImage {
    const std::uint8_t* data = nullptr;
    std::size_t stride = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    template <typename T>
    const T* Row(std::uint32_t y) const {
        return reinterpret_cast<const T*>(data + static_cast<std::size_t>(y) * stride);
    }
};

// Writable view of an image; stride in bytes.
struct MutableImage {
    std::uint8_t* data = nullptr;
    std::size_t stride = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    std::uint8_t* Row(std::uint32_t y) const { return data + static_cast<std::size_t>(y) * stride; }
};

// Rows of a bitmap as one address and a stride, checked against its buffer: rows must be
// evenly spaced, hold rowBytes each and lie inside the buffer, whatever the bitmap says.
template <typename Bitmap, typename Byte>
bool RowsOf(Bitmap* bitmap, std::uint32_t height, std::uint64_t rowBytes, Byte** first, std::size_t* stride) {
    if (height == 0) return false;
    Byte* row0 = bitmap->GetRawData(0);
    Byte* last = bitmap->GetRawData(height - 1);
    if (row0 == nullptr || last == nullptr) return false;
    std::uint64_t step = rowBytes;
    if (height > 1) {
        Byte* row1 = bitmap->GetRawData(1);
        if (row1 == nullptr || row1 < row0) return false;
        step = static_cast<std::uint64_t>(row1 - row0);
        if (last != row0 + step * (height - 1)) return false;
    }
    if (step < rowBytes || step * (height - 1) + rowBytes > bitmap->GetRawDataSize()) return false;
    *first = row0;
    *stride = static_cast<std::size_t>(step);
    return true;
}

}  // namespace lmvx
