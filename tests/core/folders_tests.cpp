/*
 * Checks how the program chooses and prepares its folders. foldersFor takes the program's folder,
 * the install folder and an environment lookup, and returns the settings and log folders. These
 * are beside the program unless it runs from the install folder; then they are XDG folders under
 * the home folder. createFolders makes the missing folders with mode 0700 and says what is in the
 * way. copyTemplates fills a folder with the template files it lacks.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "fakes.h"
#include "vantor/base/textfile.h"
#include "vantor/core/folders.h"

using namespace vantor;

namespace {

// The map is moved into the lambda, so the c_str pointers it hands out stay valid for as long as
// the lookup lives; an unknown name gives nullptr, the way getenv does.
EnvLookup envOf(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> const char* {
    auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  };
}

}  // namespace

TEST(Folders, InstalledProgramUsesTheUsersFoldersElseItsOwn) {
  test::TempDir dir;
  const std::string bin = dir.file("usr/bin"), build = dir.file("build/bin");
  // Both folder sets are created, so the paths compared below exist on disk.
  ASSERT_TRUE(createFolders(Folders::beside(bin), nullptr));
  ASSERT_TRUE(createFolders(Folders::beside(build), nullptr));
  struct Case {
    std::string exe, install;
    std::map<std::string, std::string> env;
    Folders expected;
  } cases[] = {
      // A build tree, or a program built without an install folder: beside it.
      {build, bin, {{"HOME", "/home/u"}}, Folders::beside(build)},
      {bin, "", {{"HOME", "/home/u"}}, Folders::beside(bin)},
      // Installed: the XDG defaults under the home folder.
      {bin, bin, {{"HOME", "/home/u"}}, {"/home/u/.config/vantor", "/home/u/.local/state/vantor", "", true}},
      // The same folder written another way still counts as installed.
      {dir.file("usr/./bin/"),
       bin,
       {{"HOME", "/home/u"}},
       {"/home/u/.config/vantor", "/home/u/.local/state/vantor", "", true}},
      {bin,
       dir.file("usr/lib/../bin"),
       {{"HOME", "/home/u"}},
       {"/home/u/.config/vantor", "/home/u/.local/state/vantor", "", true}},
      // The variables, when they hold absolute paths; relative ones do not count.
      {bin,
       bin,
       {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/srv/conf"}, {"XDG_STATE_HOME", "/srv/state"}},
       {"/srv/conf/vantor", "/srv/state/vantor", "", true}},
      {bin,
       bin,
       {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "conf"}, {"XDG_STATE_HOME", ""}},
       {"/home/u/.config/vantor", "/home/u/.local/state/vantor", "", true}},
  };
  // Each row compares the whole Folders value, the installed flag included.
  for (const Case& c : cases)
    EXPECT_EQ(foldersFor(c.exe, c.install, envOf(c.env)), c.expected) << c.exe << " " << c.install;

  // Without HOME the password database names the home folder.
  Folders f = foldersFor(bin, bin, envOf({}));
  EXPECT_TRUE(f.installed);
  EXPECT_TRUE(f.program.ends_with("/.config/vantor")) << f.program;
  // The result must not fall back to the program's own folder.
  EXPECT_EQ(f.program.find(bin), std::string::npos);
}

TEST(Folders, CreatesMissingFoldersPrivatelyAndSaysWhatIsInTheWay) {
  test::TempDir dir;
  Folders f{dir.file("conf/vantor"), dir.file("state/deep/vantor"), "", true};
  ASSERT_TRUE(createFolders(f, nullptr));
  for (const std::string& folder : {f.program, f.log, dir.file("state/deep")}) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    // The mode is checked on the intermediate folder state/deep as well as on the two target
    // folders.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
  EXPECT_TRUE(createFolders(f, nullptr));  // again: nothing to do

  ASSERT_TRUE(writeBytesAtomic(dir.file("file"), "x"));
  std::string error;
  // The settings folder would have to sit under a regular file, so the call fails and the error
  // names that path.
  EXPECT_FALSE(createFolders({dir.file("file/vantor"), dir.file("ok"), "", true}, &error));
  EXPECT_NE(error.find(dir.file("file/vantor")), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("ok")));  // the other one is made all the same
  // Folders beside a regular file: the message must say "not a folder".
  EXPECT_FALSE(createFolders(Folders::beside(dir.file("file")), &error));
  EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
}

TEST(Folders, CopiesTheTemplatesThatTheFolderLacks) {
  test::TempDir from, to;
  ASSERT_TRUE(writeBytesAtomic(from.file("警報.msg"), "demo"));
  ASSERT_TRUE(writeBytesAtomic(from.file("own.msg"), "demo"));
  ASSERT_TRUE(writeBytesAtomic(from.file("demo.pnm"), "x"));
  ASSERT_TRUE(writeBytesAtomic(to.file("own.msg"), "mine"));
  // own.msg already exists with other content and must keep it; demo.pnm must not be copied.
  copyTemplates(from.path(), to.path());
  EXPECT_EQ(test::slurp(to.file("警報.msg")), "demo");
  EXPECT_EQ(test::slurp(to.file("own.msg")), "mine");
  EXPECT_FALSE(fileExists(to.file("demo.pnm")));
  copyTemplates(from.file("missing"), to.path());  // nothing to copy: nothing happens
}
