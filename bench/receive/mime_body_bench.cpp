// A message with a 50 MiB text body: BMIME alone (in this process) against
// the postwick command splitting the same file (a child process, its
// output to /dev/null), in both modes, the repetitions interleaved. Then
// the peak memory of BMIME HEAD and GET on that body, each in a child
// process of its own: how far its resident memory grew above what it held
// before the call.
//
//   taskset -c 1 build/bin/bench_mime_body   (medians, ratios, memory)
//
// Two bodies: Japanese text in ISO-2022-JP (the command converts each line
// from code page 932, or BMIME from JIS, to UTF-8), and ASCII text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "median_reporter.h"
#include "postwick.h"

// Writes two message files with bodies of about 50 MiB once, then times the BMIME library call
// against a spawned postwick mime command on the same file, and finally measures how much each
// BMIME command word grows resident memory, each call in a forked child. The Fixture lives in a
// function-local static, so it is built on the first fixture() call and removed when the process
// exits. main registers one benchmark per body, mode and contender and runs them all through
// MedianReporter. It then looks the medians up by the registered names, so the names built in the
// printing loops must match the registration names exactly.
extern char** environ;
namespace fs = std::filesystem;

namespace {

// 50 << 20 is 52,428,800 bytes; only body lines count toward it, not the headers.
constexpr std::size_t kBody = 50u << 20;

struct Fixture {
  fs::path dir;
  std::string jis, ascii, out;

  Fixture() {
    // The pid in the directory name keeps concurrent runs from sharing files.
    dir = fs::temp_directory_path() / ("bench-mime-body-" + std::to_string(::getpid()));
    fs::create_directories(dir / "out");
    out = (dir / "out").string();
    jis = write("jis.eml", "ISO-2022-JP", [](std::size_t n) {
      // "No.0000001 温度が上昇しました。測定値を確認 abc": a run of JIS a line.
      static const char kRun[] = "\x1b$B29EY$,>e>:$7$^$7$\x3f!#B,DjCM$r3NG'\x1b(B";
      char line[96];
      // %07zu pads the index to seven digits, so n = 42 gives "No.0000042".
      std::snprintf(line, sizeof line, "No.%07zu %s abc\r\n", n, kRun);
      return std::string(line);
    });
    ascii = write("ascii.eml", "us-ascii", [](std::size_t n) {
      char line[96];
      std::snprintf(line, sizeof line, "Line %07zu of the measurement report: all values within limits.\r\n", n);
      return std::string(line);
    });
  }
  // The forked children leave through _exit, which skips static destructors, so only the parent
  // removes the directory.
  ~Fixture() { fs::remove_all(dir); }

  template <class Line>
  std::string write(const char* name, const char* charset, Line line) {
    const std::string path = (dir / name).string();
    std::ofstream f(path, std::ios::binary);
    f << "From: report@example.jp\r\nSubject: measurements\r\nMIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset="
      << charset << "\r\nContent-Transfer-Encoding: 7bit\r\n\r\n";
    std::size_t size = 0;
    // The loop stops once the running size reaches kBody, so the body overshoots by less than one
    // line.
    for (std::size_t n = 0; size < kBody; ++n) {
      const std::string l = line(n);
      f << l;
      size += l.size();
    }
    return path;
  }
};

const Fixture& fixture() {
  static Fixture f;
  return f;
}

void bmime(benchmark::State& state, const std::string& file, const char* command) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    PwkStringArray a;
    char error[POSTWICK_ERROR_SIZE];
    const int n = BMIME(command, file.c_str(), f.out.c_str(), &a, error);
    // Success is taken to be six result lines with the sixth holding at least half the body, 25
    // MiB. A failure marks the run, but the loop still frees the array.
    if (n != 6 || PwkStringLength(a.lines[5]) < kBody / 2) state.SkipWithError("BMIME failed");
    BFreeArray(&a);
  }
}

void command(benchmark::State& state, const std::string& file, bool utf8) {
  const Fixture& f = fixture();
  std::vector<std::string> args = {POSTWICK_CLI, "mime"};
  if (utf8) args.emplace_back("--utf8");
  args.push_back(file);
  args.push_back(f.out);
  std::vector<char*> argv;
  // The pointers into args stay valid because args is not changed after this point.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // stdout goes to /dev/null so that writing the output is not timed; stderr is still inherited.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    // The status stays -1 when the spawn fails, so the check below marks the run in that case too.
    int status = -1;
    // posix_spawn does not search PATH, so argv[0] must be a usable path.
    if (::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) ::waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&fa);
    if (status != 0) state.SkipWithError("postwick mime failed");
  }
}

// Peak resident memory of one BMIME call above what the child held before
// it, in KiB; the length of its last line.
struct Peak {
  // -1 is kept when the child sent nothing.
  long grewKb = -1;
  std::size_t lastLine = 0;
};

Peak peakOf(const std::string& file, const char* command) {
  int p[2];
  if (::pipe(p) != 0) return {};
  const pid_t pid = ::fork();
  // The child is a copy of the parent, with the fixture already built, so only BMIME's own growth
  // is added on top.
  if (pid == 0) {
    long pages = 0, resident = 0;
    // The second field of statm is resident pages. Multiplying by page size / 1024 gives KiB: with
    // 4096-byte pages, that is ×4.
    std::ifstream("/proc/self/statm") >> pages >> resident;
    const long before = resident * (::sysconf(_SC_PAGESIZE) / 1024);
    PwkStringArray a;
    char error[POSTWICK_ERROR_SIZE];
    const int n = BMIME(command, file.c_str(), fixture().out.c_str(), &a, error);
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    // On Linux ru_maxrss is in KiB, the same unit as before.
    Peak r{u.ru_maxrss - before, n > 0 ? PwkStringLength(a.lines[n - 1]) : 0};
    // The struct travels as raw bytes; both ends are the same binary.
    if (::write(p[1], &r, sizeof r) != sizeof r) _exit(1);
    _exit(0);
  }
  ::close(p[1]);
  Peak r;
  // A short read, such as from a child that exited early, leaves the defaults with grewKb at -1.
  if (::read(p[0], &r, sizeof r) != sizeof r) r = {};
  ::close(p[0]);
  ::waitpid(pid, nullptr, 0);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (!vantor::bench::initialiseInterleaved(argc, argv)) return 1;
  // Building the fixture here keeps its file writing out of the first benchmark's timing.
  const Fixture& f = fixture();
  struct Case {
    const char* body;
    const std::string& file;
  };
  for (const Case& c : {Case{"jis", f.jis}, Case{"ascii", f.ascii}}) {
    for (bool utf8 : {false, true}) {
      const std::string mode = utf8 ? "_utf8" : "";
      const char* word = utf8 ? "GETU" : "GET";
      benchmark::RegisterBenchmark(("BMIME" + mode + "_" + c.body).c_str(),
                                   [&c, word](benchmark::State& s) { bmime(s, c.file, word); })
          ->Unit(benchmark::kMillisecond)
          ->Repetitions(9)
          ->ReportAggregatesOnly(true)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("postwick_mime" + mode + "_" + c.body).c_str(),
                                   [&c, utf8](benchmark::State& s) { command(s, c.file, utf8); })
          ->Unit(benchmark::kMillisecond)
          ->Repetitions(9)
          ->ReportAggregatesOnly(true)
          ->UseRealTime();
    }
  }
  vantor::bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  // kBody >> 20 prints 50.
  std::printf("\nbody: %zu MiB; medians in ms, ratio postwick mime / BMIME (target <= 1.5):\n", kBody >> 20);
  for (const char* body : {"jis", "ascii"})
    for (const char* mode : {"", "_utf8"}) {
      const auto lib = reporter.medians.find(std::string("BMIME") + mode + "_" + body);
      const auto cli = reporter.medians.find(std::string("postwick_mime") + mode + "_" + body);
      // A missing median, or a zero BMIME median that would be divided by, skips the row.
      if (lib == reporter.medians.end() || cli == reporter.medians.end() || lib->second <= 0) continue;
      std::printf("  %-5s %-4s BMIME %7.1f  postwick mime %7.1f  ratio %.2f\n", body, *mode ? "utf8" : "cp932",
                  lib->second, cli->second, cli->second / lib->second);
    }
  std::printf(
      "\npeak memory above what the process held before the call (target <= 16 MiB;\n"
      "GET's own result line, the body, is also shown):\n");
  for (const char* body : {"jis", "ascii"})
    for (const char* word : {"HEAD", "GET", "HEADU", "GETU"}) {
      // A fresh child per call keeps one call's peak from hiding the next one's.
      const Peak p = peakOf(std::string(body) == "jis" ? f.jis : f.ascii, word);
      const bool get = word[0] == 'G';
      std::printf("  %-5s %-5s grew %7.1f MiB", body, word, p.grewKb / 1024.0);
      if (get)
        std::printf("  (result line %.1f MiB; beyond it %.1f MiB)", p.lastLine / 1048576.0,
                    p.grewKb / 1024.0 - p.lastLine / 1048576.0);
      std::printf("\n");
    }
  benchmark::Shutdown();
  return 0;
}
