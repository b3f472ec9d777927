#pragma once
// The menu commands 読込 (Load) and 保存 (Save), the program's own settings
// file written at exit, and loading or exporting a file without a dialog
// (command line, headless runner). Plugs into App as its SettingsPort.
//
// Every file is written to a temporary file in the same folder and renamed
// over the old one, so a failed write never destroys the previous file; a
// failed write or an unreadable file shows a message through App::ui().
#include <string>

#include "vantor/core/app.h"

namespace vantor {

inline constexpr const char* kSettingsFilter = "*.pnm|*.pnm";

class SettingsCommands final : public SettingsPort {
 public:
  explicit SettingsCommands(App& app) : app_(app) {}

  // Start-up: reads a settings file (normally Vantor.ini) into the live
  // state. A file that cannot be read changes nothing and shows nothing.
  void load(const std::string& path) override;

  // Writes "<program folder>/Vantor.ini" from the live state. On failure the
  // old file stays and a message is shown; the caller goes on either way.
  void writeProgramSettings() override;

  // 保存: asks for a .pnm name (filter "*.pnm|*.pnm", initial name the
  // current settings file name, or "<program folder>/*.pnm" when that is
  // empty) and saves to it. The chosen name becomes the current settings
  // file name. False when the dialog was cancelled (nothing written) or the
  // .pnm could not be written. A current file inside the read-only folder
  // (the installed demo) is offered under its own name in the program
  // folder, and a name chosen inside it is refused with a message.
  bool saveCommand() override;

  // The folder nothing is ever saved into (an installed program's prefix);
  // empty for none.
  void setReadOnlyFolder(std::string folder) { readOnly_ = std::move(folder); }

  // 読込: asks for a file with the open dialog and loads it as loadFile()
  // does. Does nothing when cancelled, when the wildcard name itself comes
  // back, or when the unchanged name of a missing file comes back. True when
  // a file was loaded.
  bool loadCommand();

  // Loads a .pnm (or any settings file) without a dialog: its objects are
  // appended after those on the sheet, its settings replace the live ones,
  // then the sheet is redrawn and the main window laid out. On success the
  // path becomes the current settings file name. A file that does not exist
  // or cannot be read shows a message, changes nothing and returns false.
  bool loadFile(const std::string& path);

  // Save to file: writes Vantor.ini, then the .pnm `path` (the same bytes
  // followed by the object section). A failure of either shows a message;
  // the .pnm is written even when Vantor.ini cannot be. True when the .pnm
  // was written.
  bool saveToFile(const std::string& path);

  // Writes only the .pnm bytes that saveToFile() would write, leaving
  // Vantor.ini and the current settings file name untouched (headless
  // "--save OUT"). Shows a message and returns false on failure.
  bool exportFile(const std::string& path);

  // The bytes saveToFile() writes for the current state.
  std::string fileBytes() const;

  // "<program folder>/Vantor.tmp", which exists only while a file loads.
  std::string tempPath() const;
  // "<program folder>/*.pnm", the dialogs' initial name before any choice.
  std::string wildcardName() const;

 private:
  bool writeFile(const std::string& path, const std::string& bytes);
  bool isReadOnly(const std::string& path) const;

  App& app_;
  std::string readOnly_;
};

}  // namespace vantor
