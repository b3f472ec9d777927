/*
 * Decides where the program keeps its settings and logs, creates those folders, and copies
 * template files between folders. When the program folder is the install folder, settings go under
 * the XDG config base and logs under the XDG state base, each in a "vantor" subfolder. Otherwise
 * both sit beside the program, as Folders::beside gives them. copyTemplates copies the ".msg"
 * files of one folder into another and leaves files that already exist.
 */
#include "vantor/core/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "vantor/base/textfile.h"

namespace vantor {

namespace {

namespace fs = std::filesystem;

std::string value(const EnvLookup& env, const char* name) {
  const char* v = env ? env(name) : nullptr;
  return v ? std::string(v) : std::string();
}

std::string homeFolder(const EnvLookup& env) {
  if (std::string home = value(env, "HOME"); !home.empty()) return home;
  // An unset or empty HOME falls back to the user database entry for the current user, then to the
  // root folder.
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  return "/";
}

// An XDG base folder: the variable's value when it is an absolute path,
// else the default below the home folder.
std::string baseFolder(const EnvLookup& env, const char* variable, const char* underHome) {
  // A relative value is ignored, so a value of "cfg" or an unset XDG_CONFIG_HOME both give
  // HOME/.config.
  if (std::string v = value(env, variable); !v.empty() && v[0] == '/') return v;
  return joinPath(homeFolder(env), underHome);
}

bool sameFolder(const std::string& a, const std::string& b) {
  std::error_code ec1, ec2;
  const fs::path x = fs::weakly_canonical(a, ec1), y = fs::weakly_canonical(b, ec2);
  // If either path cannot be resolved, only lexical normalisation is compared, so "a/./b" equals
  // "a/b" but a symlink does not equal its target.
  if (ec1 || ec2) return fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
  return x == y;
}

bool createFolder(const std::string& folder, std::string* error) {
  fs::path done;
  // The folder is built one component at a time, like mkdir -p, with owner-only permissions, and
  // an existing component (EEXIST) is accepted.
  for (const fs::path& part : fs::path(folder).lexically_normal()) {
    done /= part;
    if (part.empty() || part == "/") continue;
    if (::mkdir(done.c_str(), 0700) == 0 || errno == EEXIST) continue;
    if (error) *error = done.string() + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // EEXIST also comes back for a file of that name, so the final stat checks that the path really
  // is a folder.
  if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  if (error) *error = folder + ": not a folder";
  return false;
}

}  // namespace

Folders foldersFor(const std::string& programFolder, const std::string& installFolder, const EnvLookup& env) {
  if (installFolder.empty() || !sameFolder(programFolder, installFolder)) return Folders::beside(programFolder);
  Folders f;
  f.program = joinPath(baseFolder(env, "XDG_CONFIG_HOME", ".config"), "vantor");
  f.log = joinPath(baseFolder(env, "XDG_STATE_HOME", ".local/state"), "vantor");
  f.installed = true;
  return f;
}

bool createFolders(const Folders& folders, std::string* error) {
  bool ok = createFolder(folders.program, error);
  // When the program folder fails, the log folder is still tried, but its error is not written, so
  // the first message is the one kept.
  if (folders.log != folders.program) ok = createFolder(folders.log, ok ? error : nullptr) && ok;
  return ok;
}

void copyTemplates(const std::string& from, const std::string& to) {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(from, ec)) {
    if (e.path().extension() != ".msg" || !e.is_regular_file(ec)) continue;
    // Existing files are skipped, so a template already in the target keeps its contents, and copy
    // errors are swallowed through ec.
    fs::copy_file(e.path(), fs::path(to) / e.path().filename(), fs::copy_options::skip_existing, ec);
  }
}

}  // namespace vantor
