// Load and Save of a .pnm with 5,000 items and 5,000 objects, against the
// bare cost of the same bytes: reading the file and converting it from code
// page 932 (for Load), converting to code page 932 and writing the file the
// same safe way (for Save). Printed: each median (ms) and the two ratios.
//
//   build-settings/bin/settings_bench
#include <benchmark/benchmark.h>

#include "median_reporter.h"
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "vantor/base/cp932.h"
#include "vantor/base/textfile.h"
#include "vantor/core/app.h"
#include "vantor/settings/settings_commands.h"

namespace {

constexpr int kItems = 5000;
constexpr int kObjects = 5000;

struct QuietUi final : vantor::Ui {
  vantor::Answer message(const std::string& text, const std::string&, vantor::Icon, vantor::Buttons) override {
    std::fprintf(stderr, "message: %s\n", text.c_str());
    return vantor::Answer::Ok;
  }
  std::optional<std::string> openFile(const std::string&, const std::string&) override { return std::nullopt; }
  std::optional<std::string> saveFile(const std::string&, const std::string&) override { return std::nullopt; }
  std::optional<std::uint32_t> chooseColour(std::uint32_t) override { return std::nullopt; }
  void setBusy(bool) override {}
  void yield() override {}
};

struct Folder {
  std::string path;
  Folder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vantor-settings-bench-XXXXXX").string();
    path = ::mkdtemp(tmpl.data()) ? tmpl : std::string("/tmp");
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string file(const char* name) const { return path + "/" + name; }
};

QuietUi ui;
vantor::SystemClock clock;
Folder folder;

// Writes the test file once: items of every kind, conditions, objects.
const std::string& sourceFile() {
  static const std::string path = [] {
    vantor::PlainSheetObjects objects;
    vantor::App app(folder.path, ui, clock);
    app.setObjects(&objects);
    app.items.resize(kItems);
    for (int i = 1; i <= kItems; ++i) {
      std::string n = std::to_string(i);
      switch (i % 4) {
        case 0:
          app.items.setRecord(i, vantor::ItemRecord::parse(n + "\tPort0 電圧" + n + "\tPicNic\tA" + n +
                                                           "\t2.512\t127.0.0.1\tPort0 電圧(PinNumber:1-26)"));
          break;
        case 1:
          app.items.setRecord(i, vantor::ItemRecord::parse(n + "\t合計" + n + "\t式\tS" + n + "\t12.5\t[A1]+[A2]*2\t"));
          break;
        case 2:
          app.items.setRecord(i, vantor::ItemRecord::parse(n + "\t入力" + n + "\t数値入力\tN" + n + "\t42\t\t"));
          break;
        default:
          app.items.setRecord(i, vantor::ItemRecord::parse(n + "\t気温" + n + "\tWebText\tW" + n +
                                                           "\t21\thttp://127.0.0.1:8080/\t気温\t3\t5"));
          break;
      }
    }
    for (int i = 0; i < 20; ++i)
      app.options.mailConditions.push_back("条件" + std::to_string(i) + ",温度,30,以上,高温");
    for (int i = 0; i < kObjects; ++i) {
      std::string n = std::to_string(i % 500);
      switch (i % 3) {
        case 0: objects.lines.push_back("Line f#" + n + ",f#0,f#" + n + ",f#100,FF"); break;
        case 1: objects.lines.push_back("Box f#" + n + ",f#0,a合計" + n + "#10,f#40,FF0000,F"); break;
        default: objects.lines.push_back("Text 12,ＭＳ ゴシック,0," + n + ",200,i,温度" + n); break;
      }
    }
    vantor::SettingsCommands commands(app);
    std::string p = folder.file("big.pnm");
    commands.saveToFile(p);
    return p;
  }();
  return path;
}

void BM_Load(benchmark::State& state) {
  const std::string& path = sourceFile();
  for (auto _ : state) {
    vantor::PlainSheetObjects objects;
    vantor::App app(folder.path, ui, clock);
    app.setObjects(&objects);
    vantor::SettingsCommands commands(app);
    if (!commands.loadFile(path) || app.items.itemCount() != kItems || objects.lines.size() != kObjects)
      state.SkipWithError("load failed");
    benchmark::DoNotOptimize(app.items.revision());
  }
}

void BM_ReadAndDecode(benchmark::State& state) {
  const std::string& path = sourceFile();
  for (auto _ : state) {
    auto bytes = vantor::readBytes(path);
    std::string text = vantor::fromCp932(*bytes);
    benchmark::DoNotOptimize(text.data());
  }
}

void BM_Save(benchmark::State& state) {
  vantor::PlainSheetObjects objects;
  vantor::App app(folder.path, ui, clock);
  app.setObjects(&objects);
  vantor::SettingsCommands commands(app);
  commands.loadFile(sourceFile());
  const std::string out = folder.file("saved.pnm");
  for (auto _ : state)
    if (!commands.saveToFile(out)) state.SkipWithError("save failed");
}

void BM_EncodeAndWrite(benchmark::State& state) {
  const std::string text = vantor::fromCp932(*vantor::readBytes(sourceFile()));
  const std::string out = folder.file("written.pnm");
  for (auto _ : state)
    if (!vantor::writeBytesAtomic(out, vantor::toCp932(text))) state.SkipWithError("write failed");
}

#define SETTINGS_BENCH(f) \
  BENCHMARK(f)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true)->UseRealTime()
SETTINGS_BENCH(BM_ReadAndDecode);
SETTINGS_BENCH(BM_Load);
SETTINGS_BENCH(BM_EncodeAndWrite);
SETTINGS_BENCH(BM_Save);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vantor::bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* what, const char* ref, const char* label) {
    auto a = reporter.medians.find(what), b = reporter.medians.find(ref);
    if (a == reporter.medians.end() || b == reporter.medians.end() || b->second <= 0) return;
    std::printf("%s: %.2f ms median, %s %.2f ms, ratio %.2f (target <= 5)\n", what, a->second, ref, b->second,
                a->second / b->second);
    (void)label;
  };
  std::printf("file: %ju bytes, %d items, %d objects\n",
              static_cast<std::uintmax_t>(std::filesystem::file_size(sourceFile())), kItems, kObjects);
  ratio("BM_Load", "BM_ReadAndDecode", "load");
  ratio("BM_Save", "BM_EncodeAndWrite", "save");
  benchmark::Shutdown();
  return 0;
}
