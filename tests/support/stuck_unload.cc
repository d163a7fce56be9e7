// libtw_stuck_unload.so, loaded into tarnwick-host with LD_PRELOAD by the stop tests: the host main
// thread's dlclose never returns.
//
// Why: a stop must end within its bound whatever holds it, also in a part of the stop that has no
// bound of its own, such as the library's teardown when it unloads (a thread of the library that does
// not end). With this library that part never ends, so the host ends only through its bound.

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" int dlclose(void* handle) noexcept {
  using Dlclose = int (*)(void*);
  static const Dlclose next = reinterpret_cast<Dlclose>(dlsym(RTLD_NEXT, "dlclose"));
  // The main thread is the one whose thread id is the process id.
  if (syscall(SYS_gettid) == getpid()) {
    for (;;) pause();
  }
  return next(handle);
}
