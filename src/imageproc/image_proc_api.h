// The image-processing API object: bitmap factory, the fixed registry of algorithms, lookup
// by index or key, one entry point that runs an algorithm, and a switch for SSE paths.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imageproc/algorithm.h"

namespace lmvx {

class IImageBitmap;

class IImageProcAPI {
 public:
  virtual ~IImageProcAPI() = default;
  virtual bool CreateBitmap(IImageBitmap** bitmap) = 0;
  virtual bool DestroyBitmap(IImageBitmap* bitmap) = 0;
  virtual std::vector<IAlgorithm*> GetAllAlgorithms() const = 0;
  virtual uint32_t GetAlgorithmCount() const = 0;
  virtual IAlgorithm* GetAlgorithmByIndex(uint32_t index) const = 0;
  virtual IAlgorithm* GetAlgorithmByName(const std::string& name) const = 0;
  virtual bool ExecuteAlgorithm(IAlgorithm* algorithm, IImageBitmap* source, IImageBitmap* destination,
                                IParams* params, IResults* results) = 0;
  virtual bool IsUsingSSE() const = 0;
  virtual void SetUsingSSE(bool useSSE) = 0;
};

class CImageProcAPI final : public IImageProcAPI {
 public:
  // Builds every registered algorithm in index order.
  CImageProcAPI();
  ~CImageProcAPI() override;
  CImageProcAPI(const CImageProcAPI&) = delete;
  CImageProcAPI& operator=(const CImageProcAPI&) = delete;

  bool CreateBitmap(IImageBitmap** bitmap) override;
  // Only bitmaps made by CreateBitmap are destroyed; anything else gives false.
  bool DestroyBitmap(IImageBitmap* bitmap) override;
  std::vector<IAlgorithm*> GetAllAlgorithms() const override;
  uint32_t GetAlgorithmCount() const override { return static_cast<uint32_t>(algorithms_.size()); }
  IAlgorithm* GetAlgorithmByIndex(uint32_t index) const override;
  // Case-insensitive match against the lower-case keys of the registry.
  IAlgorithm* GetAlgorithmByName(const std::string& name) const override;
  bool ExecuteAlgorithm(IAlgorithm* algorithm, IImageBitmap* source, IImageBitmap* destination, IParams* params,
                        IResults* results) override;
  bool IsUsingSSE() const override { return usingSSE_; }
  // Stores the flag and passes it to every registered algorithm.
  void SetUsingSSE(bool useSSE) override;

 private:
  struct NameEntry {
    std::string key;
    IAlgorithm* algorithm;
  };
  std::vector<std::unique_ptr<IAlgorithm>> algorithms_;
  std::vector<NameEntry> names_;
  bool usingSSE_ = true;
};

}  // namespace lmvx
