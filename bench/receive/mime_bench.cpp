// BMIME splitting a 52 MB message with attachments, against GMime 3
// splitting the same message into files in the same way: header values
// decoded and converted to Shift_JIS, the first text/plain part decoded into
// memory as Shift_JIS, every other leaf decoded into a file of its own.
// Neither side syncs its files (BMIME does not; GMime's stream flush would
// fsync, so it is not called: closing the stream writes everything). Both
// read the same file from the page cache and write into a fresh folder;
// making the folder is not timed.
//
// Both run in every repetition, the one that goes first changing each time.
// One untimed split of each is compared byte for byte (the body and every
// file); every timed split is checked by its lines, file names and sizes
// after its time was taken.
//
//   taskset -c 1 build/bin/bench_receive
//     prints both medians, their MB/s and the median of the ratio per
//     repetition
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#ifdef HAVE_GMIME
#include <gmime/gmime.h>
#endif

#include "postwick.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kAttachments[] = {16u << 20, 12u << 20, 8u << 20};  // decoded bytes

// What one split gave: the body (Shift_JIS) and each file's name and bytes
// (the bytes only when asked for).
struct Split {
  std::string body;
  std::map<std::string, std::string> files;  // name -> content (or empty)
  std::map<std::string, std::uintmax_t> sizes;
};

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
  // The files in the output folder.
  void collect(Split& s, bool content) const {
    for (const auto& e : fs::directory_iterator(out)) {
      const std::string name = e.path().filename().string();
      s.sizes[name] = e.file_size();
      if (content) {
        std::ifstream in(e.path(), std::ios::binary);
        s.files[name].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
    }
  }
};

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// BMIME "GET" into the fresh output folder; the time of the call alone.
double splitWithBmime(const Fixture& f, Split& s, bool content) {
  f.freshOut();
  const std::string mail = f.mail.string(), out = f.out.string();
  PwkStringArray a;
  char error[POSTWICK_ERROR_SIZE];
  const auto t0 = std::chrono::steady_clock::now();
  const int n = BMIME("GET", mail.c_str(), out.c_str(), &a, error);
  const double t = seconds(t0);
  bool body = false;
  for (int i = 0; i < n; ++i)
    if (a.lines[i] && std::strncmp(a.lines[i], "Body: ", 6) == 0) {
      s.body.assign(a.lines[i] + 6, PwkStringLength(a.lines[i]) - 6);
      body = true;
    }
  BFreeArray(&a);
  if (n != 10 || error[0] || !body) throw std::runtime_error("BMIME failed: " + std::string(error));
  f.collect(s, content);
  return t;
}

#ifdef HAVE_GMIME
struct GmimeSplit {
  std::string out;
  std::string body;
  bool bodyTaken = false;
  int files = 0;
};

void splitPart(GMimeObject*, GMimeObject* part, gpointer data) {
  auto* s = static_cast<GmimeSplit*>(data);
  if (!GMIME_IS_PART(part)) return;
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
  GMimeContentType* type = g_mime_object_get_content_type(part);
  if (!s->bodyTaken && g_mime_content_type_is_type(type, "text", "plain")) {
    // Decoded and converted from its charset to Shift_JIS, as BMIME gives it.
    s->bodyTaken = true;
    GByteArray* array = g_byte_array_new();
    GMimeStream* mem = g_mime_stream_mem_new_with_byte_array(array);
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(mem), FALSE);
    GMimeStream* filtered = g_mime_stream_filter_new(mem);
    const char* charset = g_mime_content_type_get_parameter(type, "charset");
    GMimeFilter* convert = g_mime_filter_charset_new(charset ? charset : "us-ascii", "shift_jis");
    if (convert) {
      g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered), convert);
      g_object_unref(convert);
    }
    g_mime_data_wrapper_write_to_stream(content, filtered);
    g_mime_stream_flush(filtered);  // a memory stream: no sync
    g_object_unref(filtered);
    g_object_unref(mem);
    s->body.assign(reinterpret_cast<const char*>(array->data), array->len);
    g_byte_array_free(array, TRUE);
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
  // Writes through to the descriptor; g_mime_stream_flush() would fsync it,
  // which BMIME does not do.
  g_mime_data_wrapper_write_to_stream(content, file);
  g_object_unref(file);
  ++s->files;
}

double splitWithGmime(const Fixture& f, Split& s, bool content) {
  f.freshOut();
  const std::string mail = f.mail.string();
  GmimeSplit split{f.out.string(), {}};
  const auto t0 = std::chrono::steady_clock::now();
  GError* err = nullptr;
  GMimeStream* stream = g_mime_stream_fs_open(mail.c_str(), O_RDONLY, 0, &err);
  if (!stream) {
    g_clear_error(&err);
    throw std::runtime_error("GMime cannot open the message");
  }
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  g_object_unref(stream);
  GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
  g_object_unref(parser);
  if (!message) throw std::runtime_error("GMime could not parse");
  GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(message));
  std::size_t headerBytes = 0;
  for (int i = 0; i < g_mime_header_list_get_count(headers); ++i) {
    char* text =
        g_mime_utils_header_decode_text(nullptr, g_mime_header_get_value(g_mime_header_list_get_header_at(headers, i)));
    gsize written = 0;
    char* sjis = g_convert_with_fallback(text, -1, "SHIFT_JIS", "UTF-8", "?", nullptr, &written, nullptr);
    headerBytes += written;
    g_free(sjis);
    g_free(text);
  }
  benchmark::DoNotOptimize(headerBytes);
  g_mime_message_foreach(message, splitPart, &split);
  g_object_unref(message);
  const double t = seconds(t0);
  if (split.files != 3 || !split.bodyTaken) throw std::runtime_error("GMime split differs");
  s.body = std::move(split.body);
  f.collect(s, content);
  return t;
}
#endif

const Fixture& fixture() {
  static Fixture f;
  return f;
}

std::vector<double> bmimeSeconds, gmimeSeconds, ratios;

void BM_BMIME_vs_GMime(benchmark::State& state) {
  const Fixture& f = fixture();
  try {
    // One untimed split of each, compared in full; the names and sizes are
    // then the check of every timed split.
    static const Split expected = [&] {
      Split ours;
      splitWithBmime(f, ours, true);
      if (ours.files.size() != std::size(kAttachments)) throw std::runtime_error("BMIME: files missing");
      for (std::size_t i = 0; i < std::size(kAttachments); ++i) {
        const std::string name = "part" + std::to_string(i + 1) + ".bin";
        if (!ours.files.contains(name) || ours.files[name].size() != kAttachments[i])
          throw std::runtime_error("BMIME: " + name + " missing or short");
      }
#ifdef HAVE_GMIME
      Split theirs;
      splitWithGmime(f, theirs, true);
      if (theirs.files != ours.files) throw std::runtime_error("GMime's files differ from BMIME's");
      if (theirs.body != ours.body) throw std::runtime_error("GMime's body differs from BMIME's");
#endif
      ours.files.clear();
      return ours;
    }();
    for (auto _ : state) {
      Split ours;
      double t = 0, theirs = 0;
#ifdef HAVE_GMIME
      Split other;
      const bool gmimeFirst = bmimeSeconds.size() % 2 == 1;
      if (gmimeFirst) theirs = splitWithGmime(f, other, false);
      t = splitWithBmime(f, ours, false);
      if (!gmimeFirst) theirs = splitWithGmime(f, other, false);
      if (other.sizes != expected.sizes || other.body != expected.body) throw std::runtime_error("GMime: output lost");
#else
      t = splitWithBmime(f, ours, false);
#endif
      if (ours.sizes != expected.sizes || ours.body != expected.body) throw std::runtime_error("BMIME: output lost");
      state.SetIterationTime(t);
      bmimeSeconds.push_back(t);
      if (theirs > 0) {
        gmimeSeconds.push_back(theirs);
        ratios.push_back(t / theirs);
      }
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

BENCHMARK(BM_BMIME_vs_GMime)
    ->Iterations(1)
    ->Repetitions(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
#ifdef HAVE_GMIME
  g_mime_init();
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  const double mb = static_cast<double>(fixture().bytes) / 1e6;
  if (!bmimeSeconds.empty()) {
    const double ours = median(bmimeSeconds);
    std::printf("\nmessage: %.1f MB, %zu splits each; BMIME median %.1f ms = %.0f MB/s\n", mb, bmimeSeconds.size(),
                ours * 1e3, mb / ours);
    if (!ratios.empty()) {
      const double theirs = median(gmimeSeconds);
      std::printf("GMime median %.1f ms = %.0f MB/s; BMIME ÷ GMime (median of the ratio per repetition) %.2f\n",
                  theirs * 1e3, mb / theirs, median(ratios));
    }
  }
  benchmark::Shutdown();
  return 0;
}
