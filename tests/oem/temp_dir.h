// A fresh directory under /tmp for one test, removed with everything in it afterwards. With
// `enter` the test runs with it as the working directory, where the board and data files live.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

struct TempDir {
  explicit TempDir(bool enter = false) {
    char tmpl[] = "/tmp/rtu-oem-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    path = tmpl;
    if (enter) {
      old = std::filesystem::current_path();
      std::filesystem::current_path(path);
    }
  }
  ~TempDir() {
    if (!old.empty()) std::filesystem::current_path(old);
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  // An empty regular file <name> standing in for a device, which the board never creates.
  std::string Device(const std::string& name) const {
    std::string p = *this / name;
    int fd = open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    close(fd);
    return p;
  }

  std::string path;
  std::filesystem::path old;
};
