/*
 * Builds a throwaway temporary folder holding a root that stands for the machine and a home beside
 * it, and deletes it all when the MachineTree is destroyed. Place hands the doctor paths inside
 * that folder, and Write, WriteInHome and Remove change files under it. RunProgram runs a program
 * to its end with a changed environment and captures what it prints.
 */
#include "machine_tree.h"

#include <glib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace qvl::doctor_test {

MachineTree::MachineTree() {
  // GLib replaces the XXXXXX with a unique name and returns a new string, which is freed once
  // copied.
  gchar* made = g_dir_make_tmp("qvl-doctor-XXXXXX", nullptr);
  if (made == nullptr) throw std::runtime_error("no temporary folder");
  top_ = made;
  g_free(made);
  root_ = top_ + "/root";
  home_ = top_ + "/home";
  std::filesystem::create_directories(root_);
  std::filesystem::create_directories(home_);
}

MachineTree::~MachineTree() {
  // The error_code overload keeps the destructor from throwing if removal fails.
  std::error_code ignored;
  std::filesystem::remove_all(top_, ignored);
}

doctor::Place MachineTree::Place() const {
  doctor::Place place;
  place.root = root_;
  place.home = home_;
  // The pcscd socket path lies inside the tree, so the checks never reach a real daemon.
  place.pcscd_socket = root_ + "/run/pcscd/pcscd.comm";
  // Files the tests write belong to the effective uid, so the doctor starts out as their owner.
  place.uid = geteuid();
  return place;
}

namespace {

std::string WriteFile(const std::string& path, std::string_view text, mode_t mode) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // Removing first replaces a file or symlink left by an earlier write rather than writing through
  // a link; the ofstream temporary closes at the end of its statement, before chmod sets the mode.
  std::filesystem::remove(path);
  std::ofstream(path, std::ios::binary) << text;
  chmod(path.c_str(), mode);
  return path;
}

}  // namespace

std::string MachineTree::Write(std::string_view absolute, std::string_view text,
                               mode_t mode) const {
  // The path is appended with no separator, so absolute must begin with '/'.
  return WriteFile(root_ + std::string(absolute), text, mode);
}

std::string MachineTree::WriteInHome(std::string_view relative, std::string_view text,
                                     mode_t mode) const {
  return WriteFile(home_ + "/" + std::string(relative), text, mode);
}

void MachineTree::Remove(std::string_view absolute) const {
  std::filesystem::remove_all(root_ + std::string(absolute));
}

ProgramRun RunProgram(const std::vector<std::string>& argv,
                      const std::map<std::string, std::optional<std::string>>& env) {
  std::vector<gchar*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<gchar*>(arg.c_str()));
  args.push_back(nullptr);
  // Starts from a copy of this process's environment; each set or unset returns the list that
  // replaces envp.
  gchar** envp = g_get_environ();
  for (const auto& [name, value] : env) {
    envp = value ? g_environ_setenv(envp, name.c_str(), value->c_str(), TRUE)
                 : g_environ_unsetenv(envp, name.c_str());
  }
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint wait_status = 0;
  ProgramRun run;
  // Without G_SPAWN_SEARCH_PATH, argv[0] must be a path, not a bare name; if spawning fails, run
  // keeps exit status -1 and empty output.
  if (g_spawn_sync(nullptr, args.data(), envp, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err,
                   &wait_status, nullptr)) {
    // A program ended by a signal also reports -1.
    run.exit_status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    run.out = out;
    run.err = err;
  }
  g_free(out);
  g_free(err);
  g_strfreev(envp);
  return run;
}

}  // namespace qvl::doctor_test
