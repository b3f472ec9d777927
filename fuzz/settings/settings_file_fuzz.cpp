// Any bytes as a settings file: decode it (long lines left out), split off
// the objects, look the settings up, run the reader on a live state and say
// what was not read, then write the state back and read that again. Nothing may crash, whatever the file holds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "vantor/base/cp932.h"
#include "vantor/core/app.h"
#include "vantor/settings/settings_file.h"

namespace {

struct QuietUi final : vantor::Ui {
  vantor::Answer message(const std::string&, const std::string&, vantor::Icon, vantor::Buttons) override {
    return vantor::Answer::Ok;
  }
  std::optional<std::string> openFile(const std::string&, const std::string&) override { return std::nullopt; }
  std::optional<std::string> saveFile(const std::string&, const std::string&) override { return std::nullopt; }
  std::optional<std::uint32_t> chooseColour(std::uint32_t) override { return std::nullopt; }
  void setBusy(bool) override {}
  void yield() override {}
};

struct FixedClock final : vantor::Clock {
  vantor::DateTime now() override { return {2024, 3, 5, 7, 8, 9}; }
  std::int64_t uptimeMs() override { return 1000; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietUi ui;
  FixedClock clock;
  vantor::PlainSheetObjects objects;
  // A folder that does not exist: the reader never writes, and nothing else may.
  vantor::App app("/nonexistent/vantor-fuzz", ui, clock);
  app.setObjects(&objects);

  // Now and then with lines of more than 64 bytes left out, as longer ones
  // are from a real file.
  const std::size_t maxLine = size > 0 && data[0] % 4 == 0 ? 64 : vantor::kMaxSettingsLineBytes;
  const vantor::SettingsFileText file =
      vantor::decodeSettingsFile(std::string_view(reinterpret_cast<const char*>(data), size), maxLine);
  auto parts = vantor::splitSettingsFile(file.text);
  objects.loadFileLines(parts.objectLines);
  const vantor::Profile profile = vantor::Profile::parse(parts.settingsText);
  vantor::readSettings(app, profile);
  vantor::sayWhatWasNotRead(app, "fuzz.pnm", file, profile);

  std::string bytes = vantor::pnmBytes(vantor::settingsBytes(app), objects.fileLines());
  auto again = vantor::splitSettingsFile(vantor::fromCp932(bytes));
  vantor::readSettings(app, vantor::Profile::parse(again.settingsText));
  return 0;
}
