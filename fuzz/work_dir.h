// A scratch working directory for fuzzers over whole stages, which use the
// fixed file names of the run in the current directory.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace testsupport {
namespace fuzz_work_dir {

// Flags whose value is a path; libFuzzer acts on them after the directory
// has changed.
inline constexpr const char* kPathFlags[] = {
    "-artifact_prefix=", "-exact_artifact_path=", "-dict="};

inline std::string Absolute(const std::string& start, const std::string& path) {
  return path.empty() || path[0] == '/' ? path : start + "/" + path;
}

// A path argument or path flag, made absolute against the starting directory.
inline std::string Anchored(const std::string& start, const std::string& arg) {
  if (arg.empty() || arg[0] != '-') return Absolute(start, arg);
  for (const char* flag : kPathFlags) {
    const size_t length = std::strlen(flag);
    if (arg.compare(0, length, flag) == 0) return flag + Absolute(start, arg.substr(length));
  }
  return arg;
}

inline char directory[] = "/tmp/powerfit-fuzz-XXXXXX";

inline void RemoveDirectory() {
  for (const char* name : {"IN.txt", "OUT.txt", "WORK.txt"}) unlink(name);
  if (chdir("/") == 0) rmdir(directory);
}

}  // namespace fuzz_work_dir

// Called from LLVMFuzzerInitialize: moves the whole session into a fresh
// scratch directory, removed at exit. Corpus directories and crash files
// given relative to the starting directory are made absolute first, so they
// still land where they were asked for.
inline void EnterFuzzWorkDir(int* argc, char*** argv) {
  using namespace fuzz_work_dir;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) std::abort();
  const std::string start = cwd;
  static std::vector<std::string> owned;
  static std::vector<char*> args;
  owned.push_back((*argv)[0]);
  bool has_artifact_prefix = false;
  for (int i = 1; i < *argc; ++i) {
    owned.push_back(Anchored(start, (*argv)[i]));
    has_artifact_prefix = has_artifact_prefix || owned.back().rfind(kPathFlags[0], 0) == 0;
  }
  if (!has_artifact_prefix) owned.push_back(kPathFlags[0] + start + "/");
  for (std::string& arg : owned) args.push_back(arg.data());
  args.push_back(nullptr);
  *argc = static_cast<int>(owned.size());
  *argv = args.data();

  if (mkdtemp(directory) == nullptr || chdir(directory) != 0) std::abort();
  std::atexit(RemoveDirectory);
}

// The whole file, or false when it does not exist.
inline bool ReadWholeFile(const char* name, std::string& bytes) {
  const int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bytes.clear();
  char chunk[512];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) {
    bytes.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

inline void WriteWholeFile(const char* name, const uint8_t* data, size_t size) {
  const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  for (size_t done = 0; done < size;) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  close(fd);
}

}  // namespace testsupport
