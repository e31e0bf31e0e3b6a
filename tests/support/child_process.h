// A program the test starts and talks to line by line over its standard
// input and output, as a browser talks to a process it started; ended in
// order (its input closed) or killed.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvl::testing_support {

class ChildProcess {
 public:
  // argv[0] is the program's path; the environment is the test's own.
  explicit ChildProcess(const std::vector<std::string>& argv);
  // Ends it in order if the test has not.
  ~ChildProcess() { End(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  bool WriteLine(std::string_view line);
  // The next line it printed, without its end; none once it closed its output.
  std::optional<std::string> ReadLine();
  // Closes its input and waits for it: its exit status, or 128 plus the
  // signal that ended it (-1 when it was not running).
  int End();
  // Kills it at once (SIGKILL), as a crash ends a process.
  void Kill();

 private:
  pid_t pid_ = -1;
  int input_ = -1, output_ = -1;
};

}  // namespace qvl::testing_support
