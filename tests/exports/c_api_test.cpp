// The shared library through its C interface, loaded at run time as an application would.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "lumivex/lmvx.h"

// Two tests load the shared library at run time and reach it through dlsym. The first hands the
// handle to a walk written in C and prints the message the walk leaves when it fails. In the
// second, a thread started before the dlopen waits for the handle, then makes the first library
// calls itself.
extern "C" int lmvx_c_image_proc_walk(void* lib, char* error, size_t errorSize);

namespace {

const char* LibraryPath() { return LMVX_BINARY_DIR "/libLumivex.so"; }

TEST(CApiTest, ImageProcessingSideThroughTheCInterface) {
  void* lib = dlopen(LibraryPath(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  char error[256] = "";
  EXPECT_EQ(lmvx_c_image_proc_walk(lib, error, sizeof error), 1) << error;
  dlclose(lib);
}

// A thread that existed before the library was loaded gets working return storage.
TEST(CApiTest, ThreadStartedBeforeLoadGetsItsOwnTexts) {
  std::mutex mutex;
  std::condition_variable changed;
  void* lib = nullptr;
  bool loaded = false;
  std::string nameSeen;
  std::thread early([&] {
    std::unique_lock lock(mutex);
    // The predicate covers a load that ends before this thread gets the mutex. A failed dlopen
    // sets the flag too, so the thread cannot wait forever.
    changed.wait(lock, [&] { return loaded; });
    auto init = reinterpret_cast<decltype(&lmvx_InitImageProcAPI)>(dlsym(lib, "lmvx_InitImageProcAPI"));
    auto get = reinterpret_cast<decltype(&lmvx_GetImageProcAPI)>(dlsym(lib, "lmvx_GetImageProcAPI"));
    auto byIndex = reinterpret_cast<decltype(&lmvx_IImageProcAPI_GetAlgorithmByIndex)>(
        dlsym(lib, "lmvx_IImageProcAPI_GetAlgorithmByIndex"));
    auto name = reinterpret_cast<decltype(&lmvx_IAlgorithm_GetName)>(dlsym(lib, "lmvx_IAlgorithm_GetName"));
    if (init && get && byIndex && name) {
      init();
      // The text is copied on this thread, so the later comparison does not depend on the returned
      // pointer.
      nameSeen = name(byIndex(get(), 17));
    }
  });
  {
    std::lock_guard lock(mutex);
    lib = dlopen(LibraryPath(), RTLD_NOW | RTLD_LOCAL);
    loaded = true;
  }
  changed.notify_all();
  // The join also makes nameSeen readable here without the mutex.
  early.join();
  ASSERT_NE(lib, nullptr) << dlerror();
  EXPECT_EQ(nameSeen, "SimpleAutoExposure");
  auto exitApi = reinterpret_cast<decltype(&lmvx_ExitImageProcAPI)>(dlsym(lib, "lmvx_ExitImageProcAPI"));
  ASSERT_NE(exitApi, nullptr);
  exitApi();
  dlclose(lib);
}

}  // namespace
