// The algorithm interface and the base every algorithm derives from.
//
// CAlgorithm::Execute carries the rules every algorithm shares, so that a derived class
// only writes its kernel (Process):
//  - a source that is also the destination is first copied aside, so the kernel never
//    reads pixels it has already overwritten, unless the algorithm works in place;
//  - no exception leaves Execute (allocation, OpenCV, GenICam): it reports false;
//  - destinations are reshaped through PrepareDestination, which fails when the
//    destination refuses (an image object) or does not take the asked geometry, so a
//    kernel never writes into a buffer of the wrong size.
#pragma once

#include <cstdint>
#include <string>

#include "node/node_tree.h"

namespace lmvx {

class IImageBitmap;
class IImageProcAPI;

// Class codes of the registry.
namespace algorithm_class {
inline constexpr uint32_t kWhiteBalance = 1;
inline constexpr uint32_t kAutoExposure = 2;
inline constexpr uint32_t kSharpening = 3;
inline constexpr uint32_t kDemosaic = 4;
inline constexpr uint32_t kOther = 5;
}  // namespace algorithm_class

class IAlgorithm {
 public:
  virtual ~IAlgorithm() = default;
  virtual std::string GetName() const = 0;
  virtual std::string GetDescription() const = 0;
  virtual uint32_t GetClass() const = 0;
  virtual bool CreateParams(IParams** params) = 0;
  virtual bool DestroyParams(IParams* params) = 0;
  virtual bool CreateResults(IResults** results) = 0;
  virtual bool DestroyResults(IResults* results) = 0;
  virtual bool IsUsingSSE() const = 0;
  virtual void SetUsingSSE(bool useSSE) = 0;
  virtual bool Execute(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) = 0;
};

class CAlgorithm : public IAlgorithm {
 public:
  CAlgorithm(std::string name, std::string description, uint32_t classCode, IImageProcAPI* api = nullptr);

  std::string GetName() const override { return name_; }
  std::string GetDescription() const override { return description_; }
  uint32_t GetClass() const override { return classCode_; }
  // Defaults: no parameter or result objects.
  bool CreateParams(IParams** params) override;
  bool DestroyParams(IParams* params) override;
  bool CreateResults(IResults** results) override;
  bool DestroyResults(IResults* results) override;
  bool IsUsingSSE() const override { return usingSSE_; }
  void SetUsingSSE(bool useSSE) override { usingSSE_ = useSSE; }
  bool Execute(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) final;

 protected:
  // The algorithm's work. The source is the destination object only when WorksInPlace says
  // so (else Execute copied it aside); either may be null when the caller passed none.
  virtual bool Process(const IImageBitmap* source, IImageBitmap* destination, IParams* params,
                       IResults* results) = 0;

  // True for kernels that read each sample only before writing it in a same-sized
  // destination (pointwise ones): Execute then hands them the source as its destination
  // when that is a CImageBitmap (other bitmaps are copied aside first).
  virtual bool WorksInPlace() const { return false; }

  IImageProcAPI* Api() const { return api_; }

  // Reshapes the destination and checks that it took exactly the asked geometry. Every
  // kernel that writes pixels calls this before its first write and stops on false.
  [[nodiscard]] static bool PrepareDestination(IImageBitmap* destination, uint32_t pixelType, uint32_t width,
                                               uint32_t height, uint32_t paddingX = 0, uint32_t paddingY = 0);

  // The fallback for a pixel type the algorithm does not process: a whole copy (nothing to
  // move when both are one object).
  [[nodiscard]] static bool CopyWhole(const IImageBitmap* source, IImageBitmap* destination);

  // The parameter or result object as the algorithm's own class, or null when it is missing
  // or of another class.
  template <typename T>
  static T* As(INodeTree* tree) {
    return dynamic_cast<T*>(tree);
  }
  template <typename T>
  static T* As(IParams* params) {
    return params ? As<T>(static_cast<INodeTree*>(params)) : nullptr;
  }
  template <typename T>
  static T* As(IResults* results) {
    return results ? As<T>(static_cast<INodeTree*>(results)) : nullptr;
  }

  // Deletes a parameter or result object through its node-tree base; null is fine.
  static bool DeleteNodeTree(INodeTree* tree);

 private:
  IImageProcAPI* api_;
  std::string name_;
  std::string description_;
  uint32_t classCode_;
  bool usingSSE_ = true;
};

}  // namespace lmvx
