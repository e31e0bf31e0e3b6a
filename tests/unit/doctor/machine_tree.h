// Test support for the doctor: a folder that stands for a machine (the
// doctor's --root) with a home folder beside it, and a program run to its
// end with its output captured.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doctor/doctor.h"

namespace qvl::doctor_test {

class MachineTree {
 public:
  MachineTree();
  ~MachineTree();
  MachineTree(const MachineTree&) = delete;
  MachineTree& operator=(const MachineTree&) = delete;

  const std::string& root() const { return root_; }
  const std::string& home() const { return home_; }
  // A place for the checks that looks only here.
  doctor::Place Place() const;

  // A file of the machine (an absolute path, made under the root), with
  // its folders; a file below the home folder.
  std::string Write(std::string_view absolute, std::string_view text, mode_t mode = 0644) const;
  std::string WriteInHome(std::string_view relative, std::string_view text,
                          mode_t mode = 0644) const;
  // A program: an executable file that stands for a binary.
  void Program(std::string_view absolute) const {
    Write(absolute,
          "\x7f"
          "ELF",
          0755);
  }
  void Remove(std::string_view absolute) const;

 private:
  std::string top_, root_, home_;
};

struct ProgramRun {
  int exit_status = -1;
  std::string out, err;
};

// Runs argv to its end. env: variables set (a value) or removed (none).
ProgramRun RunProgram(const std::vector<std::string>& argv,
                      const std::map<std::string, std::optional<std::string>>& env = {});

}  // namespace qvl::doctor_test
