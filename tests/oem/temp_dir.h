// A fresh directory under /tmp for one test, removed with everything in it afterwards. With
// `enter` the test runs with it as the working directory, where the board and data files live.
#pragma once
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

  std::string path;
  std::filesystem::path old;
};
