/*
 * Starts a program with pipes on its standard input and output, trades newline-ended text with it,
 * and reaps it by closing its input and waiting, after a SIGKILL when killed.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvl::testing_support {

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  int to_child[2], from_child[2];
  // O_CLOEXEC closes these ends in the child at exec; the dup2 copies on stdin and stdout do not
  // keep the flag, so they survive.
  if (pipe2(to_child, O_CLOEXEC) != 0) return;
  if (pipe2(from_child, O_CLOEXEC) != 0) {
    close(to_child[0]);
    close(to_child[1]);
    return;
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(to_child[0], STDIN_FILENO);
    dup2(from_child[1], STDOUT_FILENO);
    execv(args[0], args.data());
    _exit(127);
  }
  // Dropping the parent's copies of the child's ends lets ReadLine see end of file once the child
  // exits.
  close(to_child[0]);
  close(from_child[1]);
  input_ = to_child[1];
  output_ = from_child[0];
  // A child that is gone makes a write fail, not the test die.
  signal(SIGPIPE, SIG_IGN);
}

bool ChildProcess::WriteLine(std::string_view line) {
  std::string text(line);
  text += '\n';
  size_t put = 0;
  // Loops because write may take only part of the text.
  while (input_ >= 0 && put < text.size()) {
    const ssize_t n = write(input_, text.data() + put, text.size() - put);
    if (n <= 0) return false;
    put += static_cast<size_t>(n);
  }
  return put == text.size();
}

std::optional<std::string> ChildProcess::ReadLine() {
  std::string line;
  char c;
  // One byte per read, so nothing past the newline is consumed; text after the last newline is
  // dropped at end of file.
  while (output_ >= 0 && read(output_, &c, 1) == 1) {
    if (c == '\n') return line;
    line += c;
  }
  return std::nullopt;
}

int ChildProcess::End() {
  if (pid_ <= 0) return -1;
  // Input is closed first so a child reading until end of file can exit; otherwise waitpid could
  // block forever.
  close(input_);
  int status = 0;
  waitpid(pid_, &status, 0);
  close(output_);
  pid_ = -1;
  input_ = output_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void ChildProcess::Kill() {
  if (pid_ > 0) kill(pid_, SIGKILL);
  End();
}

}  // namespace qvl::testing_support
