// A fresh folder of its own under the temporary root (TMPDIR, else /tmp), removed with all
// it holds when the object goes: at the end of a test whether it passed or failed, or at
// the end of one fuzz input. Free of GoogleTest, so fuzz targets share it.
#pragma once

#include <filesystem>
#include <string>

namespace lmvx::test {

class CTempFolder {
 public:
  // `label` goes into the folder's name (letters, digits, '-' and '_' kept; anything else
  // becomes '_'), so that a folder left by a killed run says who made it.
  explicit CTempFolder(const std::string& label = "lmvx");
  ~CTempFolder();
  CTempFolder(const CTempFolder&) = delete;
  CTempFolder& operator=(const CTempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // The path of `name` inside the folder, as a string for the C-style interfaces.
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace lmvx::test
