/*
 * Runs a program under ptrace and stops it at every system-call entry. At each entry, ChangesAFile
 * decides from the call number and arguments whether the call changes a file. RunKilledAtFileCall
 * counts those calls and sends SIGKILL at the chosen one, before it runs. Signals that are not
 * call stops are passed back to the child.
 */
#include "KillAtCall.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// Whether the call entered (number and arguments) changes a file.
bool ChangesAFile(uint64_t nr, const uint64_t* args) {
  // For the write calls args[0] is a descriptor. Writes to 0, 1 and 2 are not counted, so the
  // redirected output streams never count as file changes.
  const int64_t fd = int64_t(args[0]);
  switch (nr) {
    case SYS_write:
    case SYS_pwrite64:
    case SYS_writev:
    case SYS_pwritev:
#ifdef SYS_pwritev2
    case SYS_pwritev2:
#endif
      return fd > 2;
#ifdef SYS_open
    case SYS_open:
      return (args[1] & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
#endif
#ifdef SYS_creat
    case SYS_creat:
#endif
#ifdef SYS_rename
    case SYS_rename:
#endif
#ifdef SYS_unlink
    case SYS_unlink:
#endif
#ifdef SYS_link
    case SYS_link:
#endif
#ifdef SYS_truncate
    case SYS_truncate:
#endif
    case SYS_renameat:
#ifdef SYS_renameat2
    case SYS_renameat2:
#endif
    case SYS_unlinkat:
    case SYS_linkat:
    case SYS_ftruncate:
    case SYS_fsync:
    case SYS_fdatasync:
    case SYS_fallocate:
    case SYS_copy_file_range:
    case SYS_sendfile:
    case SYS_sync_file_range:
      return true;
    case SYS_openat:
      // For openat the flags are the third argument, after the folder descriptor. A read-only open
      // has no flag bit set, so it never counts.
      return (args[2] & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
    default:
      return false;
  }
}

}  // namespace

KilledRun RunKilledAtFileCall(const std::vector<std::string>& argv, int64_t killAt, const std::string& outPath,
                              const std::string& errPath) {
  KilledRun run;
  std::vector<char*> args;
  // execv takes non-const char*, so args points into these copies, which live until the exec.
  std::vector<std::string> owned = argv;
  for (std::string& a : owned) args.push_back(a.data());
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return run;
  if (pid == 0) {
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) ::dup2(out, 1);
    if (err >= 0) ::dup2(err, 2);
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    // Tracing must be asked for before execv so that the exec stops the child; that stop is the
    // first waitpid below.
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(126);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  // The first stop is the program's start (after exec).
  if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
  }
  run.started = true;
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int deliver = 0;
  for (;;) {
    if (::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(intptr_t(deliver))) != 0) break;
    deliver = 0;
    if (::waitpid(pid, &status, 0) != pid) break;
    if (WIFEXITED(status)) {
      run.exitCode = WEXITSTATUS(status);
      return run;
    }
    if (WIFSIGNALED(status)) return run;
    if (!WIFSTOPPED(status)) continue;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      deliver = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) <= 0) continue;
    // Each call stops twice, at entry and at exit. Counting entries only means the kill lands
    // before the call takes effect.
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
    uint64_t callArgs[6];
    for (int i = 0; i < 6; ++i) callArgs[i] = info.entry.args[i];
    if (!ChangesAFile(info.entry.nr, callArgs)) continue;
    ++run.fileCalls;
    // fileCalls is at least 1 here, so killAt 0 never matches and the run goes on to count them
    // all. With killAt 3, the third counting call is killed as it enters.
    if (run.fileCalls == killAt) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      run.killed = true;
      return run;
    }
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return run;
}
