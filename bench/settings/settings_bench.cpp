// Load and Save of a .pnm with 5,000 items and 5,000 objects as the program
// does them (the engine's settings commands with the sheet's object store:
// Load converts every object line into the sheet's code line, Save converts
// them back; the redraw that follows a Load is the sheet bench's), each
// against a floor that does the same I/O:
//  - Load: reads the file, decodes it from code page 932, and writes and
//    removes the same Vantor.tmp bytes (made beforehand) as Load does;
//  - Save: encodes the same two texts (Vantor.ini and the .pnm, made
//    beforehand) to code page 932 and writes both files as Save does, each
//    to a temporary name in the folder, fsync, rename.
// The program and its floor alternate in every repetition, the one that
// goes first changing each time; their results are checked outside the
// timed part (the loaded counts and the file that Save would write; the
// floor's files against the program's, byte for byte). Each is timed in
// wall time and in the thread's CPU time.
//
//   taskset -c 1 build/bin/settings_bench
//     prints the medians and the median of the ratio per repetition
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "vantor/base/cp932.h"
#include "vantor/base/textfile.h"
#include "vantor/engine/engine.h"
#include "vantor/settings/settings_file.h"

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

struct StillTimer final : vantor::Timer {
  void start(std::int64_t) override {}
  void stop() override {}
};

struct Folder {
  std::string path;
  Folder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vantor-settings-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a folder");
    path = tmpl;
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string file(const char* name) const { return path + "/" + name; }
};

QuietUi ui;
vantor::SystemClock clock;
StillTimer timer;
Folder folder;       // the program's folder
Folder floorFolder;  // the floor's

std::unique_ptr<vantor::Engine> newEngine() { return std::make_unique<vantor::Engine>(folder.path, ui, clock, timer); }

// The test file, written once by the program itself: items of every kind,
// conditions, objects of three kinds.
const std::string& sourceFile() {
  static const std::string path = [] {
    auto e = newEngine();
    vantor::App& app = e->app;
    app.items.resize(kItems);
    for (int i = 1; i <= kItems; ++i) {
      std::string n = std::to_string(i);
      switch (i % 4) {
        case 0:
          app.items.set(i - 1, vantor::ItemRecord::parse(n + "\tPort0 電圧" + n + "\tPicNic\tA" + n +
                                                         "\t2.512\t127.0.0.1\tPort0 電圧(PinNumber:1-26)"));
          break;
        case 1:
          app.items.set(i - 1, vantor::ItemRecord::parse(n + "\t合計" + n + "\t式\tS" + n + "\t12.5\t[A1]+[A2]*2\t"));
          break;
        case 2:
          app.items.set(i - 1, vantor::ItemRecord::parse(n + "\t入力" + n + "\t数値入力\tN" + n + "\t42\t\t"));
          break;
        default:
          app.items.set(i - 1, vantor::ItemRecord::parse(n + "\t気温" + n + "\tWebText\tW" + n +
                                                         "\t21\thttp://127.0.0.1:8080/\t気温\t3\t5"));
          break;
      }
    }
    for (int i = 0; i < 20; ++i)
      app.options.mailConditions.push_back("条件" + std::to_string(i) + ",温度,30,以上,高温");
    std::vector<std::string> lines;
    for (int i = 0; i < kObjects; ++i) {
      std::string n = std::to_string(i % 500);
      switch (i % 3) {
        case 0: lines.push_back("Line f#" + n + ",f#0,f#" + n + ",f#100,FF"); break;
        case 1: lines.push_back("Box f#" + n + ",f#0,a合計" + n + "#10,f#40,FF0000,F"); break;
        default: lines.push_back("Text 12,ＭＳ ゴシック,0," + n + ",200,i,温度" + n); break;
      }
    }
    app.objects().loadFileLines(lines);
    std::string p = folder.file("big.pnm");
    if (!e->settings.exportFile(p)) throw std::runtime_error("cannot write the test file");
    return p;
  }();
  return path;
}

// What the floors write, made before the timing from the program's own
// output, and what the program's results are checked against.
struct Expected {
  std::string source;       // the test file's bytes
  std::string tmpBytes;     // Vantor.tmp while a load runs
  std::string iniText;      // Vantor.ini, decoded
  std::string objectsText;  // the rest of the .pnm, decoded
};

const Expected& expected() {
  static const Expected x = [] {
    Expected e;
    e.source = *vantor::readBytes(sourceFile());
    vantor::SettingsFileParts parts = vantor::splitSettingsFile(vantor::fromCp932(e.source));
    e.tmpBytes = vantor::toCp932(parts.settingsText + "\r\n");
    auto engine = newEngine();
    if (!engine->settings.loadFile(sourceFile())) throw std::runtime_error("cannot load the test file");
    const std::string ini = vantor::settingsBytes(engine->app);
    const std::string pnm = engine->settings.fileBytes();
    if (pnm.compare(0, ini.size(), ini) != 0) throw std::runtime_error("the .pnm does not begin with Vantor.ini");
    e.iniText = vantor::fromCp932(ini);
    e.objectsText = vantor::fromCp932(pnm.substr(ini.size()));
    return e;
  }();
  return x;
}

// Wall time and this thread's CPU time (which a core shared with other
// work stretches less; waiting for the disk is not in it).
struct Times {
  double wall = 0, cpu = 0;
};
class Stopwatch {
 public:
  Stopwatch() : wall_(std::chrono::steady_clock::now()), cpu_(cpuNow()) {}
  Times stop() const {
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count(), cpuNow() - cpu_};
  }

 private:
  static double cpuNow() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  }
  std::chrono::steady_clock::time_point wall_;
  double cpu_;
};

// The floors' I/O: the whole file read as readBytes reads it, a file written
// and closed (as Load writes Vantor.tmp), and a file replaced as Save does.
std::string readFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("floor: cannot open " + path);
  std::string out;
  char buf[1 << 16];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}
void writeFile(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
    throw std::runtime_error("floor: cannot write " + path);
}
void replaceFile(const std::string& path, const std::string& bytes) {
  std::string tmp = path + ".tmp-XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0 || ::fchmod(fd, 0644) != 0 ||
      ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(fd) != 0 ||
      ::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0)
    throw std::runtime_error("floor: cannot write " + path);
}

struct Pair {
  std::vector<double> program, floor, ratios;           // wall time
  std::vector<double> programCpu, floorCpu, cpuRatios;  // CPU time
};
Pair loads, saves;

// One program step and its floor per repetition, in turns.
template <typename Program, typename Floor>
void alternate(benchmark::State& state, Pair& pair, Program program, Floor floor) {
  try {
    for (auto _ : state) {
      Times p, f;
      if (pair.ratios.size() % 2) {
        f = floor();
        p = program();
      } else {
        p = program();
        f = floor();
      }
      state.SetIterationTime(p.wall);
      pair.program.push_back(p.wall);
      pair.floor.push_back(f.wall);
      pair.ratios.push_back(p.wall / f.wall);
      pair.programCpu.push_back(p.cpu);
      pair.floorCpu.push_back(f.cpu);
      pair.cpuRatios.push_back(p.cpu / f.cpu);
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void BM_Load(benchmark::State& state) {
  const Expected& x = expected();
  const std::string& path = sourceFile();
  const std::string floorTmp = floorFolder.file("Vantor.tmp");
  alternate(
      state, loads,
      [&] {
        auto e = newEngine();
        const Stopwatch w;
        const bool ok = e->settings.loadFile(path);
        const Times t = w.stop();
        if (!ok || e->app.items.size() != kItems || e->sheet.objects.size() != kObjects ||
            e->settings.fileBytes() != x.source)
          throw std::runtime_error("Load: the loaded file differs");
        return t;
      },
      [&] {
        const Stopwatch w;
        const std::string text = vantor::fromCp932(readFile(path));
        writeFile(floorTmp, x.tmpBytes);
        ::unlink(floorTmp.c_str());
        const Times t = w.stop();
        if (text.size() != x.iniText.size() + x.objectsText.size()) throw std::runtime_error("floor: read differs");
        return t;
      });
}

void BM_Save(benchmark::State& state) {
  const Expected& x = expected();
  auto e = newEngine();
  if (!e->settings.loadFile(sourceFile())) state.SkipWithError("cannot load the test file");
  const std::string out = folder.file("saved.pnm"), ini = e->app.programSettingsPath();
  const std::string floorOut = floorFolder.file("saved.pnm"), floorIni = floorFolder.file("Vantor.ini");
  alternate(
      state, saves,
      [&] {
        const Stopwatch w;
        const bool ok = e->settings.saveToFile(out);
        const Times t = w.stop();
        if (!ok || vantor::readBytes(out) != x.source) throw std::runtime_error("Save: the file differs");
        return t;
      },
      [&] {
        const Stopwatch w;
        const std::string iniBytes = vantor::toCp932(x.iniText);
        replaceFile(floorIni, iniBytes);
        replaceFile(floorOut, iniBytes + vantor::toCp932(x.objectsText));
        const Times t = w.stop();
        if (vantor::readBytes(floorOut) != x.source || vantor::readBytes(floorIni) != vantor::readBytes(ini))
          throw std::runtime_error("floor: the files differ from the program's");
        return t;
      });
}

#define SETTINGS_BENCH(f)             \
  BENCHMARK(f)                        \
      ->Iterations(1)                 \
      ->Repetitions(21)               \
      ->UseManualTime()               \
      ->Unit(benchmark::kMillisecond) \
      ->ReportAggregatesOnly(true)
SETTINGS_BENCH(BM_Load);
SETTINGS_BENCH(BM_Save);

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("file: %zu bytes, %d items, %d objects\n", expected().source.size(), kItems, kObjects);
  benchmark::RunSpecifiedBenchmarks();
  auto print = [](const char* what, const char* floor, const Pair& p) {
    if (p.ratios.empty()) return;
    std::printf(
        "%s: median %.2f ms; %s %.2f ms; ratio (median per repetition) %.2f\n"
        "  in CPU time: %.2f ms; floor %.2f ms; ratio %.2f\n",
        what, median(p.program) * 1e3, floor, median(p.floor) * 1e3, median(p.ratios), median(p.programCpu) * 1e3,
        median(p.floorCpu) * 1e3, median(p.cpuRatios));
  };
  std::printf("\n");
  print("Load", "read + decode + Vantor.tmp", loads);
  print("Save", "encode + two files written and synced", saves);
  benchmark::Shutdown();
  return 0;
}
