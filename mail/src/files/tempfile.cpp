/*
 * Creates a uniquely named file with mkostemp and, unless keep() was called, closes and deletes it
 * when the object is destroyed.
 */
#include "files/tempfile.h"

#include <filesystem>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace postwick {

TempFile::TempFile(const char* prefix) {
  std::error_code ec;
  std::string dir = std::filesystem::temp_directory_path(ec).string();
  create(ec || dir.empty() ? std::string("/tmp") : std::move(dir), prefix);
}

TempFile::TempFile(const std::string& folder, const char* prefix) {
  if (!folder.empty()) create(folder, prefix);
}

TempFile::~TempFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!keep_ && !path_.empty()) ::unlink(path_.c_str());
}

void TempFile::create(std::string folder, const char* prefix) {
  if (folder.back() != '/') folder += '/';
  path_ = folder + prefix + "XXXXXX";
  // mkostemp fills in the six X's inside path_, so path_ names the file it actually created.
  fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
  if (fd_ < 0) path_.clear();
}

}  // namespace postwick
