// Temporary files, in the system temporary folder or in a folder the caller names.
#pragma once

#include <string>

namespace postwick {

// A new file, open for reading and writing (mode 0600), that is closed and
// deleted when it goes out of scope unless keep() was called. Its name is the
// prefix plus six characters. When it cannot be created, fd() is -1 and
// path() is empty.
class TempFile {
 public:
  // In the system temporary folder (TMPDIR, else /tmp).
  explicit TempFile(const char* prefix);

  // In folder; an empty folder text creates nothing.
  TempFile(const std::string& folder, const char* prefix);

  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  int fd() const { return fd_; }
  // The file's path: the folder as given, a '/' unless it ends with one,
  // and the name.
  const std::string& path() const { return path_; }
  // Leaves the file in place when this object goes away.
  void keep() { keep_ = true; }

 private:
  void create(std::string folder, const char* prefix);

  std::string path_;
  int fd_ = -1;
  bool keep_ = false;
};

}  // namespace postwick
