/* Runs a program once with this process's environment and standard handles
 * and writes the child's peak resident memory (KiB) to a file.
 *
 *   rss_probe RESULT_FILE PROGRAM [ARGS...]
 *
 * A child started by posix_spawn (vfork) begins with its parent's peak as its
 * own, so the parent of the measured program must be much smaller than it:
 * this probe is linked statically and does nothing else. Exits with the
 * child's status. */
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: rss_probe RESULT_FILE PROGRAM [ARGS...]\n");
    return 2;
  }
  pid_t pid;
  if (posix_spawn(&pid, argv[2], NULL, NULL, argv + 2, environ) != 0) {
    perror(argv[2]);
    return 2;
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) < 0) {
    perror("wait4");
    return 2;
  }
  FILE *f = fopen(argv[1], "w");
  if (!f || fprintf(f, "%ld\n", usage.ru_maxrss) < 0 || fclose(f) != 0) {
    perror(argv[1]);
    return 2;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
