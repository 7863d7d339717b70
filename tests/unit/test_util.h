// Small helpers for unit tests that need real files. Tests are not product
// code, so POSIX calls are used here directly.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#include <random>
#else
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace halvo::test {

#ifdef _WIN32
// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes. Paths are UTF-8 with the system's separator.
class TempDir {
 public:
  // base chooses the volume (a drive root or a folder on it).
  explicit TempDir(const std::string& base = {}) {
    std::filesystem::path root = base.empty() ? std::filesystem::temp_directory_path() : fsPath(base);
    std::random_device rd;
    for (int i = 0; i < 100 && path_.empty(); ++i) {
      auto p = root / ("halvo-test-" + std::to_string(rd()));
      std::error_code ec;
      if (std::filesystem::create_directory(p, ec)) path_ = utf8(std::filesystem::absolute(p));
    }
    if (path_.empty()) throw std::runtime_error("cannot make a temporary folder in " + utf8(root));
  }
  ~TempDir() { removeTree(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The full path of rel ('/' or '\\' between its parts) inside the folder.
  std::string operator/(std::string_view rel) const {
    std::string r(rel);
    for (char& c : r)
      if (c == '/') c = '\\';
    return path_ + "\\" + r;
  }
  std::string dir(std::string_view rel) const {
    std::string full = *this / rel;
    makeDirs(full);
    return full;
  }
  std::string file(std::string_view rel, std::string_view content = {}) const {
    std::string full = *this / rel;
    makeDirs(full.substr(0, full.rfind('\\')));
    std::ofstream out(fsPath(full), std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + full);
    return full;
  }
  std::string link(std::string_view rel, const std::string& target) const {
    std::string full = *this / rel;
    makeDirs(full.substr(0, full.rfind('\\')));
    std::error_code ec;
    std::filesystem::create_hard_link(fsPath(target), fsPath(full), ec);
    if (ec) throw std::runtime_error("cannot link " + full);
    return full;
  }
  static void makeDirs(const std::string& p) {
    std::error_code ec;
    std::filesystem::create_directories(fsPath(p), ec);
    if (ec) throw std::runtime_error("cannot mkdir " + p);
  }
  static void removeTree(const std::string& p) {
    std::error_code ec;
    // Read-only files (the owner-write bit cleared) would stop the removal.
    for (auto it = std::filesystem::recursive_directory_iterator(fsPath(p), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    std::filesystem::remove_all(fsPath(p), ec);
  }
  static std::filesystem::path fsPath(const std::string& utf8Path) {
    return std::filesystem::path(std::u8string(utf8Path.begin(), utf8Path.end()));
  }
  static std::string utf8(const std::filesystem::path& p) {
    auto u = p.u8string();
    return std::string(u.begin(), u.end());
  }

 private:
  std::string path_;
};

// Sets (or, with nullopt, unsets) an environment variable for the life of the object.
class EnvVar {
 public:
  EnvVar(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~EnvVar() { set(old_); }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  // Both the C library's copy and the system's, which Halvo reads.
  void set(const std::optional<std::string>& v) {
    _putenv_s(name_.c_str(), v ? v->c_str() : "");
    std::wstring wname(name_.begin(), name_.end());
    if (v) {
      int n = MultiByteToWideChar(CP_UTF8, 0, v->data(), static_cast<int>(v->size()), nullptr, 0);
      std::wstring w(static_cast<size_t>(n), L'\0');
      MultiByteToWideChar(CP_UTF8, 0, v->data(), static_cast<int>(v->size()), w.data(), n);
      SetEnvironmentVariableW(wname.c_str(), w.c_str());
    } else {
      SetEnvironmentVariableW(wname.c_str(), nullptr);
    }
  }
  std::string name_;
  std::optional<std::string> old_;
};
#else
// A fresh folder under /tmp, removed with everything in it when the object
// goes (folders made unreadable by a test are opened up again first).
class TempDir {
 public:
  // base chooses the file system, e.g. "/dev/shm" for a second volume.
  explicit TempDir(const std::string& base = "/tmp") {
    std::string tmpl = base + "/halvo-test-XXXXXX";
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed in " + base);
    path_ = tmpl;
  }
  ~TempDir() { removeTree(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The full path of rel inside the folder (nothing is created).
  std::string operator/(std::string_view rel) const { return path_ + "/" + std::string(rel); }

  // Creates the folder rel and its missing parents; returns its full path.
  std::string dir(std::string_view rel) const {
    std::string full = *this / rel;
    makeDirs(full);
    return full;
  }
  // Creates (or replaces) the file rel with the content, making parents;
  // returns its full path.
  std::string file(std::string_view rel, std::string_view content = {}) const {
    std::string full = *this / rel;
    size_t slash = full.rfind('/');
    makeDirs(full.substr(0, slash));
    int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + full);
    size_t done = 0;
    while (done < content.size()) {
      ssize_t w = ::write(fd, content.data() + done, content.size() - done);
      if (w <= 0) {
        ::close(fd);
        throw std::runtime_error("cannot write " + full);
      }
      done += static_cast<size_t>(w);
    }
    ::close(fd);
    return full;
  }
  // Creates a symbolic link rel pointing at target; returns its full path.
  std::string symlink(std::string_view rel, const std::string& target) const {
    std::string full = *this / rel;
    if (::symlink(target.c_str(), full.c_str()) != 0) throw std::runtime_error("cannot link " + full);
    return full;
  }

  // Creates a hard link rel to the existing file target; returns its full path.
  std::string link(std::string_view rel, const std::string& target) const {
    std::string full = *this / rel;
    makeDirs(full.substr(0, full.rfind('/')));
    if (::link(target.c_str(), full.c_str()) != 0) throw std::runtime_error("cannot link " + full);
    return full;
  }

  static void makeDirs(const std::string& p) {
    if (p.empty()) return;
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) return;
    size_t slash = p.rfind('/');
    if (slash != std::string::npos && slash > 0) makeDirs(p.substr(0, slash));
    if (::mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) throw std::runtime_error("cannot mkdir " + p);
  }

  // Removes a tree without following links.
  static void removeTree(const std::string& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
      ::chmod(p.c_str(), 0700);
      if (DIR* d = ::opendir(p.c_str())) {
        while (struct dirent* e = ::readdir(d)) {
          std::string n = e->d_name;
          if (n == "." || n == "..") continue;
          removeTree(p + "/" + n);
        }
        ::closedir(d);
      }
      ::rmdir(p.c_str());
    } else {
      ::unlink(p.c_str());
    }
  }

 private:
  std::string path_;
};

// Sets (or, with nullopt, unsets) an environment variable for the life of the object.
class EnvVar {
 public:
  EnvVar(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvVar() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// While it lives, file permissions bind this thread and the threads it starts
// even under root: the two capabilities that override them leave the thread's
// effective set (they stay permitted) and come back at the end. Capabilities
// are per thread, so the rest of the test binary is untouched.
class PermissionsApply {
 public:
  PermissionsApply() {
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    changed_ = ::syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~PermissionsApply() {
    if (changed_) ::syscall(SYS_capset, &header_, saved_);
  }
  PermissionsApply(const PermissionsApply&) = delete;
  PermissionsApply& operator=(const PermissionsApply&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool changed_ = false;
};

#endif  // _WIN32

#ifdef _WIN32
// True when the tests run under Wine rather than Windows (its ntdll says so).
inline bool underWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#endif

// Repeatable bytes that look random and differ with the seed.
inline std::string noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

// A whole file's bytes; empty when it cannot be read.
inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace halvo::test
