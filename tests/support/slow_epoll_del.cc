// libtw_slow_epoll_del.so, loaded into tarnwick-host with LD_PRELOAD by the stop tests: every
// EPOLL_CTL_DEL that the host's main thread makes waits 2 ms first.
//
// Why: a stop that quiesces libmicrohttpd has the main thread take the listening socket out of the
// polling threads' epoll sets while those threads may be doing the same; on a quiet machine the two
// rarely meet. Slowing the main thread's removal widens that window, so that a stop which races the
// polling threads goes wrong nearly every time under load instead of once in a while. Nothing else is
// changed: the call itself is passed on as it was made.

#include <dlfcn.h>
#include <errno.h>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

using EpollCtl = int (*)(int, int, int, epoll_event*);

// How long the main thread's removal waits.
constexpr long kDelayNanoseconds = 2'000'000;

}  // namespace

extern "C" int epoll_ctl(int epfd, int op, int fd, epoll_event* event) noexcept {
  static const EpollCtl next = reinterpret_cast<EpollCtl>(dlsym(RTLD_NEXT, "epoll_ctl"));
  // The main thread is the one whose thread id is the process id.
  if (op == EPOLL_CTL_DEL && syscall(SYS_gettid) == getpid()) {
    const int savedErrno = errno;
    timespec delay{0, kDelayNanoseconds};
    while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
    errno = savedErrno;
  }
  return next(epfd, op, fd, event);
}
