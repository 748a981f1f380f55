// GCBase: the string, string list and exception types shared by the GenApi engine and
// its users. Every failure of the engine arrives as a GenICam::GenericException (or a
// class derived from it) carrying a description plus the source file and line that raised it.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace GenICam {

// A std::string with GenICam's name; converts freely to and from std::string.
class gcstring : public std::string {
 public:
  using std::string::string;
  gcstring() = default;
  gcstring(const std::string& text) : std::string(text) {}          // NOLINT: implicit by design
  gcstring(std::string&& text) : std::string(std::move(text)) {}   // NOLINT: implicit by design
};

using gcstring_vector = std::vector<gcstring>;

class GenericException : public std::exception {
 public:
  GenericException(std::string description, const char* sourceFile, unsigned sourceLine)
      : description_(std::move(description)), sourceFile_(sourceFile ? sourceFile : ""), sourceLine_(sourceLine) {
    what_ = description_;
    if (!sourceFile_.empty()) what_ += " (" + sourceFile_ + ":" + std::to_string(sourceLine_) + ")";
  }
  const char* what() const noexcept override { return what_.c_str(); }
  const char* GetDescription() const noexcept { return description_.c_str(); }
  const char* GetSourceFileName() const noexcept { return sourceFile_.c_str(); }
  unsigned GetSourceLine() const noexcept { return sourceLine_; }

 private:
  std::string description_;
  std::string sourceFile_;
  unsigned sourceLine_;
  std::string what_;
};

#define LMVX_GENICAM_EXCEPTION(Name)                                            \
  class Name : public GenericException {                                        \
   public:                                                                      \
    Name(std::string description, const char* sourceFile, unsigned sourceLine)  \
        : GenericException(std::move(description), sourceFile, sourceLine) {}   \
  }

LMVX_GENICAM_EXCEPTION(BadAllocException);
LMVX_GENICAM_EXCEPTION(InvalidArgumentException);
LMVX_GENICAM_EXCEPTION(OutOfRangeException);
LMVX_GENICAM_EXCEPTION(PropertyException);
LMVX_GENICAM_EXCEPTION(RuntimeException);
LMVX_GENICAM_EXCEPTION(LogicalErrorException);
LMVX_GENICAM_EXCEPTION(AccessException);
LMVX_GENICAM_EXCEPTION(TimeoutException);
LMVX_GENICAM_EXCEPTION(DynamicCastException);

#undef LMVX_GENICAM_EXCEPTION

}  // namespace GenICam

// Throws a GenICam exception of the given class with a description (anything a
// std::string can be built from), stamped with the raising file and line:
//   GENICAM_THROW(GenICam::AccessException, "node '" + name + "' is not writable");
#define GENICAM_THROW(ExceptionClass, description) \
  throw ExceptionClass(std::string(description), __FILE__, static_cast<unsigned>(__LINE__))
