// The floor of --stress: only starts COMMAND and waits for it, RUNS times,
// in the current folder (which holds its input), nothing compared.
// Needs: COMMAND on PATH or a path. Time: RUNS starts of COMMAND.
// Memory: O(1) besides COMMAND's.
//   stress_floor RUNS COMMAND [ARG...]
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

int main(int argc, char** argv) {
  const long runs = argc > 2 ? std::atol(argv[1]) : 0;
  for (long i = 0; i < runs; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      execvp(argv[2], argv + 2);
      _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) < 0 || status != 0) return 1;
  }
  return 0;
}
