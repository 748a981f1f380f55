// Every thread the library starts is started here and carries a mark for its whole life, so
// code that must not run the application's handlers on such a thread (the event hub hands
// their events to the worker) can tell it from a thread of the application.
#pragma once

#include <functional>
#include <thread>

namespace lmvx {

// A std::thread that runs `body` as a library thread.
std::thread StartLibraryThread(std::function<void()> body);

// True on a thread made by StartLibraryThread.
bool OnLibraryThread();

}  // namespace lmvx
