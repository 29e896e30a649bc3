// mirdcng_rusage: runs one command and writes what it cost to a file, for
// bench/pairs.py.
//
// Usage: mirdcng_rusage OUT COMMAND [ARG...]
//
// Why not measure from the bench's own process: a child's peak resident set
// (ru_maxrss) starts from its parent's, since the kernel keeps the high-water
// mark of the memory the child held before exec, the parent's pages included.
// Started from a Python process, every command would seem to need at least
// that process's 15 MiB. This program is small, so the command it forks
// starts from a floor of about 1 MiB, as it would from a shell.
//
// OUT receives one line: wall nanoseconds (fork to the end of the wait, so
// that a command writing into a pipe is timed until its reader took the last
// byte), user and system microseconds, peak resident KiB, minor and major
// page faults. The exit status is the command's, or 127 when it cannot run.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace {

long long Microseconds(const timeval& t) {
  return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec;
}

long long NowNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUT COMMAND [ARG...]\n", argv[0]);
    return 127;
  }
  const long long start = NowNanoseconds();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("mirdcng_rusage: fork");
    return 127;
  }
  if (child == 0) {
    execvp(argv[2], argv + 2);
    std::perror("mirdcng_rusage: exec");
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) {
    std::perror("mirdcng_rusage: wait4");
    return 127;
  }
  const long long wall = NowNanoseconds() - start;
  std::FILE* out = std::fopen(argv[1], "w");
  const bool written =
      out != nullptr &&
      std::fprintf(out, "%lld %lld %lld %ld %ld %ld\n", wall,
                   Microseconds(usage.ru_utime), Microseconds(usage.ru_stime),
                   usage.ru_maxrss, usage.ru_minflt, usage.ru_majflt) > 0;
  if (out == nullptr || std::fclose(out) != 0 || !written) {
    std::fprintf(stderr, "mirdcng_rusage: cannot write '%s'\n", argv[1]);
    return 127;
  }
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
