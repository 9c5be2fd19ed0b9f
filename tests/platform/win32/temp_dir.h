/*
 * TempDir owns a directory made by mkdtemp and removes the whole tree in its destructor. operator/
 * joins relative names onto its path, and WriteFile creates the folders a name needs.
 * ReadWholeFile and PathExists read back what tests made. CurrentDirGuard saves the working
 * directory when built and restores it when destroyed.
 */
#pragma once
// Test helpers: a scratch directory under /tmp removed with everything in it,
// and a guard that puts the current directory back (tests share the process).
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qv::test {

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/qv_files_XXXXXX";
    const char* made = mkdtemp(pattern);
    // On failure m_path stays empty, and the destructor then removes nothing.
    if (made != nullptr) m_path = made;
  }
  ~TempDir() {
    if (m_path.empty()) return;
    // FTW_DEPTH visits a directory's contents before the directory itself. FTW_PHYS removes links
    // as links instead of following them, which matters for a link to the scratch directory
    // itself.
    nftw(
        m_path.c_str(),
        [](const char* path, const struct stat* st, int flag, struct FTW*) {
          if (flag == FTW_DP) {
            chmod(path, 0700);
            rmdir(path);
          } else {
            // Only regular files get chmod, since chmod on a link would change its target.
            if (flag == FTW_F && st != nullptr) chmod(path, 0600);
            unlink(path);
          }
          // Returning 0 keeps the walk going when one removal fails.
          return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return m_path; }
  std::string operator/(const std::string& relative) const { return m_path + "/" + relative; }

  // Writes `bytes` into the file `relative`, creating its directories.
  bool WriteFile(const std::string& relative, const std::string& bytes) const {
    const std::string full = *this / relative;
    // The scan starts just past the scratch path, so each later '/' makes one parent:
    // Assets/Effects/x.fx makes Assets, then Assets/Effects. mkdir failing on an existing folder
    // is ignored.
    for (size_t i = m_path.size() + 1; i < full.size(); ++i) {
      if (full[i] == '/') mkdir(full.substr(0, i).c_str(), 0755);
    }
    FILE* f = std::fopen(full.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose is checked too, since buffered bytes may only fail to write there.
    return std::fclose(f) == 0 && ok;
  }
  bool MakeDir(const std::string& relative) const { return mkdir((*this / relative).c_str(), 0755) == 0; }

 private:
  std::string m_path;
};

inline std::string ReadWholeFile(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  // Kept apart from the empty result of an existing empty file, so a missing file is not taken for
  // one.
  if (f == nullptr) return "<missing>";
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  std::fclose(f);
  return out;
}

inline bool PathExists(const std::string& path) {
  struct stat st;
  // lstat counts a link as present even when its target is gone.
  return lstat(path.c_str(), &st) == 0;
}

class CurrentDirGuard {
 public:
  CurrentDirGuard() {
    char* cwd = getcwd(nullptr, 0);
    if (cwd != nullptr) {
      m_saved = cwd;
      std::free(cwd);
    }
  }
  ~CurrentDirGuard() {
    // Aborts rather than let later tests run in the wrong directory.
    if (!m_saved.empty() && chdir(m_saved.c_str()) != 0) std::abort();
  }
  CurrentDirGuard(const CurrentDirGuard&) = delete;
  CurrentDirGuard& operator=(const CurrentDirGuard&) = delete;

 private:
  std::string m_saved;
};

inline std::string CurrentDir() {
  char* cwd = getcwd(nullptr, 0);
  std::string out = cwd != nullptr ? cwd : "";
  std::free(cwd);
  return out;
}

}  // namespace qv::test
