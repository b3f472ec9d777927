/*
 * Carries out the 読込 and 保存 commands and the file loads and saves behind them, all through App.
 * Every write goes through writeFile(), which uses writeBytesAtomic and shows a message when it
 * fails. A load reads at most kMaxSettingsFileBytes and decodes the bytes. It splits off the
 * object section and writes the settings text to Vantor.tmp for the length of the load. It then
 * appends the objects, parses and applies the settings, and reports unread lines before redrawing.
 * App's settingsFileName is shared state: it gives both dialogs their initial name, and each
 * command updates it.
 */
#include "vantor/settings/settings_commands.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "vantor/base/cp932.h"
#include "vantor/base/textfile.h"
#include "vantor/settings/settings_file.h"

namespace vantor {

namespace fs = std::filesystem;

namespace {

constexpr const char* kWriteErrorTitle = "ファイル保存エラー";
constexpr const char* kReadErrorTitle = "ファイル読込エラー";

bool endsWith(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Removes the temporary file when the load ends, however it ends.
struct RemoveOnExit {
  std::string path;
  // This runs even when fopen failed; unlinking a file that is not there simply fails.
  ~RemoveOnExit() { ::unlink(path.c_str()); }
};

}  // namespace

std::string SettingsCommands::tempPath() const {
  return joinPath(app_.programFolder(), std::string(App::kTitle) + ".tmp");
}

std::string SettingsCommands::wildcardName() const { return joinPath(app_.programFolder(), "*.pnm"); }

void SettingsCommands::load(const std::string& path) { readSettingsFile(app_, path); }

bool SettingsCommands::writeFile(const std::string& path, const std::string& bytes) {
  std::string error;
  if (writeBytesAtomic(path, bytes, &error)) return true;
  app_.ui().message("設定ファイルを保存できませんでした。\r\n" + error, kWriteErrorTitle, Icon::Error, Buttons::Ok);
  return false;
}

void SettingsCommands::writeProgramSettings() { writeFile(app_.programSettingsPath(), settingsBytes(app_)); }

std::string SettingsCommands::fileBytes() const { return pnmBytes(settingsBytes(app_), app_.objects().fileLines()); }

bool SettingsCommands::saveToFile(const std::string& path) {
  std::string ini = settingsBytes(app_);
  // The result is ignored, so that the .pnm is still written. The same ini bytes open the .pnm.
  writeFile(app_.programSettingsPath(), ini);
  return writeFile(path, pnmBytes(ini, app_.objects().fileLines()));
}

bool SettingsCommands::exportFile(const std::string& path) { return writeFile(path, fileBytes()); }

bool SettingsCommands::isReadOnly(const std::string& path) const {
  if (readOnly_.empty()) return false;
  std::error_code ec;
  const fs::path folder = fs::weakly_canonical(fs::absolute(readOnly_, ec), ec);
  const fs::path file = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) return false;
  // Components are compared one by one, so "/opt/vantorx/a" is not inside "/opt/vantor".
  auto [f, p] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
  // The second case covers a folder with a trailing separator: "/opt/vantor/" ends in an empty
  // component that meets "demo.pnm".
  return f == folder.end() || (std::next(f) == folder.end() && f->empty());
}

bool SettingsCommands::saveCommand() {
  // The wildcard name stays current even when the dialog is cancelled.
  if (app_.settingsFileName.empty()) app_.settingsFileName = wildcardName();
  std::string initial = app_.settingsFileName;
  if (isReadOnly(initial)) initial = joinPath(app_.programFolder(), fs::path(initial).filename().string());
  auto chosen = app_.ui().saveFile(kSettingsFilter, initial);
  if (!chosen) return false;
  if (isReadOnly(*chosen)) {
    app_.ui().message("インストール先のフォルダーには保存できません。\r\n" + *chosen, kWriteErrorTitle, Icon::Error,
                      Buttons::Ok);
    return false;
  }
  // The name is set before the write, so it stays current when the write fails.
  app_.settingsFileName = *chosen;
  return saveToFile(*chosen);
}

bool SettingsCommands::loadCommand() {
  if (app_.settingsFileName.empty()) app_.settingsFileName = wildcardName();
  const std::string previous = app_.settingsFileName;
  auto chosen = app_.ui().openFile(kSettingsFilter, app_.settingsFileName);
  if (!chosen) return false;
  // The chosen name becomes current before the checks below, even when they end the command.
  app_.settingsFileName = *chosen;
  // Returns without a message; a different missing name goes on to loadFile(), which shows one.
  if (*chosen == previous && !fileExists(*chosen)) return false;
  if (endsWith(*chosen, "*.pnm")) return false;
  return loadFile(*chosen);
}

bool SettingsCommands::loadFile(const std::string& path) {
  bool tooLarge = false;
  auto bytes = readBytes(path, kMaxSettingsFileBytes, &tooLarge);
  if (!bytes) {
    app_.ui().message(tooLarge ? settingsFileTooLargeMessage(path) : "設定ファイルを読み込めませんでした。\r\n" + path,
                      kReadErrorTitle, Icon::Error, Buttons::Ok);
    return false;
  }
  SettingsFileText file = decodeSettingsFile(*bytes);
  // The bytes and the decoded text are released as soon as they have been used, which lowers the
  // peak memory for large files.
  bytes.reset();
  SettingsFileParts parts = splitSettingsFile(file.text);
  file.text.clear();
  file.text.shrink_to_fit();
  // The temporary copy gets a final line end, and the parse does not change, since empty lines are
  // skipped.
  parts.settingsText += "\r\n";

  // The settings part lives in Vantor.tmp while the file loads. The reader
  // takes it from memory: the same text, parsed once, and a program folder
  // that cannot be written does not stop the load.
  RemoveOnExit tmp{tempPath()};
  {
    std::FILE* f = std::fopen(tmp.path.c_str(), "wb");
    if (f) {
      std::string enc = toCp932(parts.settingsText);
      std::fwrite(enc.data(), 1, enc.size(), f);
      std::fclose(f);
    }
  }
  // Objects are appended before the settings are applied.
  app_.objects().loadFileLines(parts.objectLines);
  const Profile profile = Profile::parse(parts.settingsText);
  readSettings(app_, profile);
  // Here file.text is already empty; only longLines and lastLineOpen are used.
  sayWhatWasNotRead(app_, path, file, profile);
  app_.settingsFileName = path;

  MainView& main = app_.mainView();
  main.redraw();
  main.layout();
  app_.showState();
  return true;
}

}  // namespace vantor
