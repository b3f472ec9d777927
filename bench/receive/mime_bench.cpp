// BMIME splitting a 50 MB message with attachments, against GMime 3
// splitting the same message into files in the same way (header values
// decoded, the first text/plain part into memory, every other leaf decoded
// into a file of its own). Both read the same file from the page cache and
// write into a fresh folder; clearing the folder is not timed.
//
//   bench_receive   (prints the medians, BMIME's MB/s and its ratio to GMime)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#ifdef HAVE_GMIME
#include <gmime/gmime.h>
#endif

#include "median_reporter.h"
#include "postwick.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kAttachments[] = {16u << 20, 12u << 20, 8u << 20};  // decoded bytes

struct Fixture {
  fs::path dir, mail, out;
  std::size_t bytes = 0;

  Fixture() {
    dir = fs::temp_directory_path() / ("bench-receive-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    mail = dir / "big.eml";
    out = dir / "out";
    std::ofstream f(mail, std::ios::binary);
    std::string head =
        "From: =?ISO-2022-JP?B?GyRCOzNFRBsoSg==?= <yamada@example.com>\r\n"
        "To: suzuki@example.com\r\n"
        "Subject: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhK?= big message\r\n"
        "Date: Fri, 13 Dec 2024 09:08:07 +0900\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"=_bench_boundary_0123456789\"\r\n\r\n"
        "--=_bench_boundary_0123456789\r\n"
        "Content-Type: text/plain; charset=ISO-2022-JP\r\n"
        "Content-Transfer-Encoding: 7bit\r\n\r\n";
    for (int i = 0; i < 4000; ++i)
      head += "Line of the body text, number " + std::to_string(i) + ", \x1b$B$\"$$$&\x1b(J.\r\n";
    f << head;
    std::mt19937 rng(42);
    static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    int n = 0;
    for (std::size_t size : kAttachments) {
      f << "\r\n--=_bench_boundary_0123456789\r\n"
           "Content-Type: application/octet-stream; name=\"part"
        << ++n
        << ".bin\"\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n";
      // Random data: 76 characters a line, as mailers write it.
      std::string line(78, '\0');
      for (std::size_t done = 0; done < size; done += 57) {
        const std::size_t chunk = std::min<std::size_t>(57, size - done);
        const std::size_t chars = (chunk + 2) / 3 * 4;
        for (std::size_t k = 0; k < chars; ++k) line[k] = kB64[rng() & 63];
        if (chunk % 3) line[chars - 1] = '=';
        if (chunk % 3 == 1) line[chars - 2] = '=';
        line[chars] = '\r';
        line[chars + 1] = '\n';
        f.write(line.data(), static_cast<std::streamsize>(chars + 2));
      }
    }
    f << "\r\n--=_bench_boundary_0123456789--\r\n";
    f.close();
    bytes = fs::file_size(mail);
  }
  ~Fixture() { fs::remove_all(dir); }

  void freshOut() const {
    fs::remove_all(out);
    fs::create_directories(out);
  }
};

const Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_BMIME(benchmark::State& state) {
  const Fixture& f = fixture();
  const std::string mail = f.mail.string(), out = f.out.string();
  for (auto _ : state) {
    state.PauseTiming();
    f.freshOut();
    state.ResumeTiming();
    PwkStringArray a;
    char error[POSTWICK_ERROR_SIZE];
    const int n = BMIME("GET", mail.c_str(), out.c_str(), &a, error);
    if (n != 10 || error[0]) state.SkipWithError("BMIME failed");
    BFreeArray(&a);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
}

#ifdef HAVE_GMIME
struct GmimeSplit {
  std::string out;
  bool bodyTaken = false;
  std::size_t bodySize = 0;
  int files = 0;
};

void splitPart(GMimeObject*, GMimeObject* part, gpointer data) {
  auto* s = static_cast<GmimeSplit*>(data);
  if (!GMIME_IS_PART(part)) return;
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
  GMimeContentType* type = g_mime_object_get_content_type(part);
  if (!s->bodyTaken && g_mime_content_type_is_type(type, "text", "plain")) {
    s->bodyTaken = true;
    GMimeStream* mem = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(content, mem);
    s->bodySize = g_mime_stream_length(mem);
    g_object_unref(mem);
    return;
  }
  const char* name = g_mime_part_get_filename(GMIME_PART(part));
  const std::string path = s->out + "/" + (name ? name : "part" + std::to_string(s->files));
  GError* err = nullptr;
  GMimeStream* file = g_mime_stream_fs_open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644, &err);
  if (!file) {
    g_clear_error(&err);
    return;
  }
  g_mime_data_wrapper_write_to_stream(content, file);
  g_mime_stream_flush(file);
  g_object_unref(file);
  ++s->files;
}

void BM_GMime(benchmark::State& state) {
  const Fixture& f = fixture();
  const std::string mail = f.mail.string();
  for (auto _ : state) {
    state.PauseTiming();
    f.freshOut();
    state.ResumeTiming();
    GError* err = nullptr;
    GMimeStream* stream = g_mime_stream_fs_open(mail.c_str(), O_RDONLY, 0, &err);
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    g_object_unref(stream);
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    if (!message) {
      state.SkipWithError("GMime could not parse");
      break;
    }
    GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(message));
    std::size_t headerBytes = 0;
    for (int i = 0; i < g_mime_header_list_get_count(headers); ++i) {
      char* text = g_mime_utils_header_decode_text(
          nullptr, g_mime_header_get_value(g_mime_header_list_get_header_at(headers, i)));
      headerBytes += std::strlen(text);
      g_free(text);
    }
    benchmark::DoNotOptimize(headerBytes);
    GmimeSplit split{f.out.string()};
    g_mime_message_foreach(message, splitPart, &split);
    g_object_unref(message);
    if (split.files != 3 || !split.bodyTaken) state.SkipWithError("GMime split differs");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
}
#endif

}  // namespace

BENCHMARK(BM_BMIME)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true)->UseRealTime();
#ifdef HAVE_GMIME
BENCHMARK(BM_GMime)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true)->UseRealTime();
#endif

int main(int argc, char** argv) {
#ifdef HAVE_GMIME
  g_mime_init();
#endif
  benchmark::Initialize(&argc, argv);
  vantor::bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double mb = static_cast<double>(fixture().bytes) / 1e6;
  const auto ours = reporter.medians.find("BM_BMIME");
  if (ours != reporter.medians.end() && ours->second > 0) {
    std::printf("\nmessage: %.1f MB; BMIME median %.1f ms = %.0f MB/s\n", mb, ours->second,
                mb / (ours->second / 1000.0));
#ifdef HAVE_GMIME
    const auto theirs = reporter.medians.find("BM_GMime");
    if (theirs != reporter.medians.end() && theirs->second > 0)
      std::printf("GMime median %.1f ms = %.0f MB/s; ratio BMIME/GMime (time) = %.2f\n", theirs->second,
                  mb / (theirs->second / 1000.0), ours->second / theirs->second);
#endif
  }
  benchmark::Shutdown();
  return 0;
}
