// Runs a built program in a fresh temporary folder and collects what it left.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

struct Outcome {
  int status = -1;   // exit status, or -1 when the program did not exit normally
  std::string out;   // standard output
  std::string err;   // standard error
};

// A fresh folder under the system's temporary folder, removed on destruction.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/treesXXXXXX";
    path_ = mkdtemp(&tmpl[0]) != nullptr ? tmpl : "";
  }
  ~TempDir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  void write(const std::string& name, const std::string& text) const {
    std::ofstream(file(name), std::ios::binary) << text;
  }
  // Contents of a file, or "<missing>" when it does not exist.
  std::string read(const std::string& name) const {
    std::ifstream f(file(name), std::ios::binary);
    if (!f) return "<missing>";
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }

  // Runs shell text inside the folder (to set up links, folders, limits).
  void shell(const std::string& text) const {
    std::system(("cd '" + path_ + "' && " + text).c_str());
  }

  // Runs program inside the folder; prefix is shell text run before it in the
  // same subshell (for example "ulimit -s 256;"), args its arguments.
  Outcome run(const std::string& program, const std::string& prefix = "",
          const std::string& args = "") const {
    std::string cmd = "cd '" + path_ + "' && (" + prefix + " exec '" + program + "' " + args +
                      " >.stdout 2>.stderr </dev/null)";
    int raw = std::system(cmd.c_str());
    Outcome r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read(".stdout");
    r.err = read(".stderr");
    return r;
  }

 private:
  std::string path_;
};
