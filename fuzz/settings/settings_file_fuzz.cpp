// Any bytes as a settings file: split off the objects, look the settings up,
// run the reader on a live state, then write the state back and read that
// again. Nothing may crash, whatever the file holds.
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

  auto parts =
      vantor::splitSettingsFile(vantor::fromCp932(std::string_view(reinterpret_cast<const char*>(data), size)));
  objects.loadFileLines(parts.objectLines);
  vantor::readSettings(app, vantor::Profile::parse(parts.settingsText));

  std::string bytes = vantor::pnmBytes(vantor::settingsBytes(app), objects.fileLines());
  auto again = vantor::splitSettingsFile(vantor::fromCp932(bytes));
  vantor::readSettings(app, vantor::Profile::parse(again.settingsText));
  return 0;
}
