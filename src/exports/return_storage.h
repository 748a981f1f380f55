// Per-thread return storage: where texts and lists handed to applications live. Each
// exported function that returns text or a list has its own fixed place; a returned pointer
// stays valid until the same function is called again on the same thread, or the thread ends.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace GenApi {
struct INode;
}
namespace lmvx {
class IAlgorithm;
class IDevice;

// One array handed to an application. The element block is reallocated only when the
// element count changes, so a poll of a steady-length list allocates nothing.
template <typename T>
class TReturnArray {
 public:
  TReturnArray() = default;
  ~TReturnArray() { Reset(); }
  TReturnArray(const TReturnArray&) = delete;
  TReturnArray& operator=(const TReturnArray&) = delete;

  void Reset() {
    if (owned_) std::free(data_);
    data_ = nullptr;
    count_ = 0;
    owned_ = 1;
  }

  // Makes the array hold n elements produced by element(i).
  template <typename Producer>
  void Fill(size_t n, Producer element) {
    // The count is handed out as u32; a longer list cannot be described to the caller.
    if (n > UINT32_MAX || n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    if (n != count_) {
      Reset();
      if (n > 0) {
        data_ = static_cast<T*>(std::malloc(n * sizeof(T)));
        if (data_ == nullptr) throw std::bad_alloc();
        count_ = static_cast<uint32_t>(n);
      }
    }
    owned_ = 1;
    for (size_t i = 0; i < n; ++i) data_[i] = element(i);
  }

  T* Data() const { return data_; }
  uint32_t Count() const { return count_; }

 private:
  T* data_ = nullptr;
  uint32_t count_ = 0;
  uint8_t owned_ = 1;
};

inline constexpr int kReturnTextCount = 23;
inline constexpr int kReturnTextListCount = 4;
inline constexpr int kReturnNodeArrayCount = 6;
inline constexpr int kReturnDeviceArrayCount = 2;

class CThreadReturnStorage {
 public:
  std::string texts[kReturnTextCount];
  std::vector<std::string> textLists[kReturnTextListCount];
  TReturnArray<const char*> textArrays[kReturnTextListCount];
  TReturnArray<GenApi::INode*> nodeArrays[kReturnNodeArrayCount];
  TReturnArray<IAlgorithm*> algorithmArrays[1];
  TReturnArray<IDevice*> deviceArrays[kReturnDeviceArrayCount];
};

// The calling thread's storage, created on first use (also on threads that existed before
// the library was loaded).
CThreadReturnStorage& ThreadReturnStorage();

inline std::string& GetReturnText(int index) { return ThreadReturnStorage().texts[index]; }
inline std::vector<std::string>& GetReturnTextList(int index) { return ThreadReturnStorage().textLists[index]; }
inline TReturnArray<const char*>& GetReturnTextArray(int index) { return ThreadReturnStorage().textArrays[index]; }
inline TReturnArray<GenApi::INode*>& GetReturnNodeArray(int index) { return ThreadReturnStorage().nodeArrays[index]; }
inline TReturnArray<IAlgorithm*>& GetReturnAlgorithmArray(int index) {
  return ThreadReturnStorage().algorithmArrays[index];
}
inline TReturnArray<IDevice*>& GetReturnDeviceArray(int index) { return ThreadReturnStorage().deviceArrays[index]; }

// Fillers.
template <typename T>
void CopyPointerVectorToReturnArray(TReturnArray<T>& array, const std::vector<T>& items) {
  array.Fill(items.size(), [&](size_t i) { return items[i]; });
}

class INodeInterface;
// Makes the array hold each node handle's node pointer, in order.
void CopyNodeVectorToReturnArray(TReturnArray<GenApi::INode*>& array, const std::vector<INodeInterface>& nodes);

// Rebuilds text array `index` from text list `index`.
void RebuildTextArray(int index);

// Stores a text result in its place and returns the address of the place's characters.
inline const char* ReturnText(int index, std::string text) {
  std::string& place = GetReturnText(index);
  place = std::move(text);
  return place.c_str();
}

}  // namespace lmvx
