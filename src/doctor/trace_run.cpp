/*
 * Counts card exchanges in a trace file and runs a command with tracing switched on. RunTraced
 * makes the trace path absolute, counts its lines first, and starts the command with kTraceEnv set
 * to that path. It waits for the command to finish, then calls TellTraced to count again and print
 * how many lines this run added.
 */
#include "doctor/trace_run.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/card_trace_file.h"

namespace qvl::doctor {

size_t CountTracedExchanges(const std::string& file) {
  // As the writer does: never through a link, a regular file only.
  const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  // A file that is missing, a link or cannot be opened counts as zero exchanges. O_NONBLOCK keeps
  // the open from waiting on a FIFO, which the S_ISREG test then rejects.
  if (fd < 0) return 0;
  size_t lines = 0;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
      // Only '\n' bytes are counted, so a last line with no newline after it does not count:
      // "a\nb" gives 1.
      lines += static_cast<size_t>(std::count(buffer, buffer + got, '\n'));
    }
  }
  close(fd);
  return lines;
}

int RunTraced(const std::string& file, const std::vector<std::string>& command) {
  // The command may change its folder: the trace is named absolutely.
  gchar* absolute = g_canonicalize_filename(file.c_str(), nullptr);
  const std::string path = absolute;
  g_free(absolute);
  const size_t before = CountTracedExchanges(path);

  std::vector<gchar*> argv;
  for (const std::string& arg : command) argv.push_back(const_cast<gchar*>(arg.c_str()));
  argv.push_back(nullptr);
  // g_environ_setenv takes over the array from g_get_environ and returns the changed one, which
  // g_strfreev frees below.
  gchar** envp = g_environ_setenv(g_get_environ(), kTraceEnv, path.c_str(), TRUE);
  gint wait_status = 0;
  GError* error = nullptr;
  const gboolean started =
      g_spawn_sync(nullptr, argv.data(), envp,
                   static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_CHILD_INHERITS_STDIN),
                   nullptr, nullptr, nullptr, nullptr, &wait_status, &error);
  g_strfreev(envp);
  if (!started) {
    std::fprintf(stderr, "quorvel-atm-doctor: cannot run %s: %s\n", command[0].c_str(),
                 error->message);
    g_error_free(error);
    return 127;
  }
  TellTraced(path, before);
  // A command killed by signal 9 gives 137.
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 1;
}

}  // namespace qvl::doctor
