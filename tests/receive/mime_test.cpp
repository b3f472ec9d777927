// BMIME over small messages made here: header lines, the body line, part
// files and their names, the three commands, malformed and hostile input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <csignal>
#include <cstdio>
#include <fstream>

#include <sys/resource.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include "codec/base64.h"
#include "codec/jis.h"
#include "mime/mime.h"
#include "postwick.h"
#include "scratch.h"

using receivetest::readAll;
using receivetest::Scratch;

namespace {

// Holds one BMIME result as owned copies, so it stays readable after the array has been freed.
struct Split {
  int count = 0;
  std::string error;
  std::vector<std::string> lines;
};

// Runs BMIME, checks that the returned count matches the array's count, copies each line by its
// stored length so NUL bytes survive, then frees the array before returning.
Split bmime(const std::string& command, const std::string& path, const std::string& dir) {
  PwkStringArray a;
  char error[POSTWICK_ERROR_SIZE];
  Split s;
  s.count = BMIME(command.c_str(), path.c_str(), dir.c_str(), &a, error);
  s.error = error;
  EXPECT_EQ(a.count, s.count);
  for (int i = 0; i < a.count; ++i) {
    EXPECT_NE(a.lines[i], nullptr);
    s.lines.emplace_back(a.lines[i], PwkStringLength(a.lines[i]));
  }
  BFreeArray(&a);
  return s;
}

// The ISO-2022-JP escape sequences that switch into JIS X 0208 and back.
const std::string kEscB = "\x1b$B";
const std::string kEscJ = "\x1b(J";
const std::string kAiSjis = "\x82\xa0\x82\xa2";  // あい
// An encoded-word carrying the same two characters as kAiSjis in JIS; a header holding it should
// decode to kAiSjis.
const std::string kAiWord = "=?ISO-2022-JP?B?" + postwick::base64(kEscB + "\x24\x22\x24\x24" + kEscJ) + "?=";

// Puts a CR before every LF; text that already has CRLF would get a second CR, so it is only given
// LF text.
std::string crlf(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// A text part and two attachments called "report.txt".
std::string threeParts() {
  // One message with a preamble, an ISO-2022-JP text part, a base64 attachment, a second text part
  // carrying a name, and an epilogue; both named parts use the same file name, so the second must
  // be renamed.
  return crlf(
      "From: a@example.com\n"
      "Subject: " +
      kAiWord +
      "\n"
      "Date: Fri, 13 Dec 2024 09:08:07 +0900\n"
      "MIME-Version: 1.0\n"
      "Content-Type: multipart/mixed; boundary=\"XyZ\"\n"
      "\n"
      "preamble\n"
      "--XyZ\n"
      "Content-Type: text/plain; charset=ISO-2022-JP\n"
      "\n"
      "line one\n" +
      kEscB + "\x24\x22\x24\x24" + kEscJ +
      "\n"
      "--XyZ\n"
      "Content-Type: application/octet-stream; name=\"report.txt\"\n"
      "Content-Transfer-Encoding: base64\n"
      "\n"
      "Zmlyc3Q=\n"
      "--XyZ\n"
      "Content-Type: text/plain; name=report.txt\n"
      "\n"
      "second\n"
      "--XyZ--\n"
      "epilogue\n");
}

}  // namespace

// Folded Subject lines are joined with single spaces, the Date is rewritten as year/month/day, and
// the body keeps its CRLF line ends and dot lines as they are.
TEST(ReceiveMime, SinglePartGivesHeaderLinesAndBody) {
  Scratch dir;
  const auto mail = dir.write("m.eml", crlf("From: a@example.com\n"
                                            "Subject: long\n folded\n\tsubject\n"
                                            "Date: Fri, 13 Dec 2024 09:08:07 +0900\n"
                                            "\n"
                                            "Hello\n.\n..two dots\n"));
  // The command is matched without regard to case.
  const Split s = bmime("get", mail, dir.folder());
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(s.lines, (std::vector<std::string>{"From: a@example.com", "Subject: long folded subject",
                                               "Date: 2024/12/13 09:08:07", "Body: Hello\r\n.\r\n..two dots\r\n"}));
  // A single text part gives no file, so the folder holds only the message.
  EXPECT_EQ(dir.list(), std::vector<std::string>{"m.eml"});
}

TEST(ReceiveMime, PartsBecomeFilesWithUniqueNames) {
  Scratch dir;
  const auto mail = dir.write("m.eml", threeParts());
  dir.write("out/keep.txt", "mine");
  const std::string out = dir.folder() + "out/";
  const Split s = bmime("GET", mail, out);
  EXPECT_EQ(s.error, "");
  // Header lines come first, MIME ones included; then the first text part as the body, converted
  // to code page 932; then one File line for each named part.
  EXPECT_EQ(s.lines, (std::vector<std::string>{
                         "From: a@example.com", "Subject: " + kAiSjis, "Date: 2024/12/13 09:08:07", "MIME-Version: 1.0",
                         "Content-Type: multipart/mixed; boundary=\"XyZ\"", "Body: line one\r\n" + kAiSjis,
                         "File: " + out + "report.txt", "File: " + out + "report(1).txt"}));
  // The base64 part is decoded before it is written.
  EXPECT_EQ(readAll(out + "report.txt"), "first");
  // A part ends before the line end of the delimiter that follows it.
  EXPECT_EQ(readAll(out + "report(1).txt"), "second");

  // Again: nothing is replaced.
  const Split again = bmime("GET", mail, out);
  // report.txt and report(1).txt already exist, so this run makes report(2).txt and report(3).txt,
  // and the last File line names the latter.
  EXPECT_EQ(again.lines.back(), "File: " + out + "report(3).txt");
  EXPECT_EQ(dir.list("out"),
            (std::vector<std::string>{"keep.txt", "report(1).txt", "report(2).txt", "report(3).txt", "report.txt"}));
  // A file already in the folder keeps its contents.
  EXPECT_EQ(readAll(out + "keep.txt"), "mine");
}

TEST(ReceiveMime, HeadAndGetnofWriteNoFile) {
  Scratch dir;
  const auto mail = dir.write("m.eml", threeParts());
  dir.write("out/.keep", "");
  // HEAD gives sizes in place of contents: five header lines, one Body-Length and two File-Length
  // lines make 8.
  const Split head = bmime("head", mail, dir.folder() + "out");
  ASSERT_EQ(head.count, 8);
  const std::string body = "Body: line one\r\n" + kAiSjis;
  // Body-Length counts the whole Body line, its 6-byte "Body: " prefix included.
  EXPECT_EQ(head.lines[5], "Body-Length: " + std::to_string(body.size()));
  // File-Length gives the decoded size, 5 bytes for the base64 part, then the name as the message
  // gives it, before any renaming.
  EXPECT_EQ(head.lines[6], "File-Length: 5 report.txt");
  EXPECT_EQ(head.lines[7], "File-Length: 6 report.txt");

  // GETNOF gives the five header lines and the body, and writes no file.
  const Split nof = bmime("GETNOF", mail, dir.folder() + "out");
  ASSERT_EQ(nof.count, 6);
  EXPECT_EQ(nof.lines[5], body);
  EXPECT_EQ(dir.list("out"), std::vector<std::string>{".keep"});
}

// The first text part inside the nested alternative becomes the body; each later part becomes a
// file, decoded by its own transfer encoding.
TEST(ReceiveMime, PartsDecodeByTheirEncoding) {
  Scratch dir;
  std::string binary;
  // Every byte value from 0 to 255, to show the base64 part is written back byte for byte.
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  std::string b64;
  // The base64 is broken into lines, as a mailer sends it.
  postwick::base64AppendLines(b64, binary.data(), binary.size());
  const std::string jisText = kEscB + "\x24\x22" + kEscJ;
  const auto mail = dir.write(
      "m.eml",
      crlf("Content-Type: multipart/mixed; boundary=b\n\n"
           "--b\nContent-Type: multipart/alternative; boundary=\"inner b\"\n\n"
           "--inner b\nContent-Type: text/plain; charset=us-ascii\nContent-Transfer-Encoding: quoted-printable\n\n"
           "caf=E9 soft=\nbreak\n"
           "--inner b\nContent-Type: text/html\n\n<p>x</p>\n"
           "--inner b--\n"
           "--b\nContent-Type: application/x-bin; name=all.bin\nContent-Transfer-Encoding: base64\n\n") +
          b64 +
          crlf("--b\nContent-Type: application/octet-stream; name=uu.txt\nContent-Transfer-Encoding: X-uuencode\n\n"
               "begin 644 uu.txt\n#86)C\n`\nend\n"
               "--b\nContent-Type: application/octet-stream; name=raw.bin\nContent-Transfer-Encoding: 8bit\n\n") +
          jisText + crlf("\n--b\nContent-Type: text/plain; name=\"jis.txt\"\n\n") + jisText + crlf("\n--b--\n"));
  const Split s = bmime("GET", mail, dir.str());
  EXPECT_EQ(s.error, "");
  const std::string out = dir.folder();
  // The html part has no name, so it gets a generated name whose tail is not known in advance; the
  // expected line is built from the returned line itself, skipping 6 bytes of "File: ", the
  // folder, and 3 of "B21".
  EXPECT_EQ(s.lines, (std::vector<std::string>{"Content-Type: multipart/mixed; boundary=b", "Body: caf\xe9 softbreak",
                                               "File: " + out + "B21" + s.lines[2].substr(out.size() + 9),
                                               "File: " + out + "all.bin", "File: " + out + "uu.txt",
                                               "File: " + out + "raw.bin", "File: " + out + "jis.txt"}));
  EXPECT_EQ(s.lines[2].substr(0, 6 + out.size() + 3), "File: " + out + "B21");  // the html part has no name
  // Dropping the 6-byte "File: " prefix leaves the path of the part file.
  EXPECT_EQ(readAll(s.lines[2].substr(6)), "<p>x</p>");
  EXPECT_EQ(readAll(out + "all.bin"), binary);
  EXPECT_EQ(readAll(out + "uu.txt"), "abc");
  // A part that is not text keeps its JIS bytes as they are.
  EXPECT_EQ(readAll(out + "raw.bin"), jisText);     // not text: bytes kept
  EXPECT_EQ(readAll(out + "jis.txt"), "\x82\xa0");  // text: JIS made Shift_JIS
}

// The body is decoded from base64 first, then converted from JIS, and its CRLF end is kept.
TEST(ReceiveMime, BodyInBase64IsConvertedFromJis) {
  Scratch dir;
  const auto mail = dir.write("m.eml", crlf("Content-Type: text/plain; charset=\"iso-2022-jp\"\n"
                                            "Content-Transfer-Encoding: base64\n\n") +
                                           postwick::base64(kEscB + "\x24\x22\x24\x24" + kEscJ + "\r\n"));
  EXPECT_EQ(bmime("GET", mail, dir.str()).lines.back(), "Body: " + kAiSjis + "\r\n");
}

TEST(ReceiveMime, AdjacentEncodedWordsAcrossAFoldJoin) {
  Scratch dir;
  const auto mail = dir.write("m.eml", "Subject: " + kAiWord + "\r\n " + kAiWord + "\r\n\r\nx");
  // Two encoded-words separated only by a fold join with no space between them.
  EXPECT_EQ(bmime("GET", mail, dir.str()).lines[0], "Subject: " + kAiSjis + kAiSjis);
}

// A UTF-8 text body is outside the charsets the code page 932 mode accepts, so the whole message
// is refused.
TEST(ReceiveMime, BodyCharsetOutsideTheThreeFails) {
  Scratch dir;
  const auto mail = dir.write("m.eml", crlf("Content-Type: multipart/mixed; boundary=b\n\n"
                                            "--b\nContent-Type: application/pdf; name=a.pdf\n\nx\n"
                                            "--b\nContent-Type: text/plain; charset=UTF-8\n\nx\n--b--\n"));
  dir.write("out/.keep", "");
  const Split s = bmime("GET", mail, dir.folder() + "out");
  EXPECT_EQ(s.count, 0);
  EXPECT_EQ(s.error, "not us-ascii,iso-2022-jp,iso-8859-1");
  // The pdf part comes before the refused body, yet no file of it is left.
  EXPECT_EQ(dir.list("out"), std::vector<std::string>{".keep"});  // no file of the refused message
}

TEST(ReceiveMime, LineEndsOfAnyKindAndLookalikeBoundaries) {
  Scratch dir;
  // LF line ends, a boundary line with blanks after it, and a boundary
  // that only starts like the real one.
  const auto mail = dir.write("m.eml",
                              "Content-Type: multipart/mixed; boundary=ab\n\n"
                              "--ab  \nContent-Type: text/plain\n\nbody\n--abc\nstill body\n"
                              "--ab\nContent-Type: text/x; name=\"n.txt\"\n\nfile\n--ab--");
  // The message has three lines: the Content-Type line, the body and the one File line.
  const Split s = bmime("GET", mail, dir.str());
  EXPECT_EQ(s.error, "");
  ASSERT_EQ(s.count, 3);
  // "--abc" only starts like the boundary, so it stays in the body; the line end before the real
  // delimiter is dropped.
  EXPECT_EQ(s.lines[1], "Body: body\n--abc\nstill body");
  EXPECT_EQ(readAll(dir.folder() + "n.txt"), "file");
}

TEST(ReceiveMime, MalformedMessagesGiveParseError) {
  // The well-formed message is read first, so each failure below comes from the one defect its
  // case adds.
  const std::string ok = "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nx\r\n--b--\r\n";
  const struct {
    const char* name;
    std::string mail;
  } cases[] = {
      {"closing delimiter missing",
       "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nx\r\n--b\r\n\r\ny\r\n"},
      {"no delimiter at all", "Content-Type: multipart/mixed; boundary=b\r\n\r\nx\r\n"},
      {"no boundary", "Content-Type: multipart/mixed\r\n\r\n--b\r\n\r\nx\r\n--b--\r\n"},
      {"MIME-Version other than 1.0", "MIME-Version: 1.1\r\n\r\nx"},
      {"Content-Type without subtype", "Content-Type: text\r\n\r\nx"},
      {"unterminated quoted value", "Content-Type: text/plain; name=\"x\r\n\r\nx"},
      {"value that is no token", "Content-Type: text/plain; name=a/b\r\n\r\nx"},
      {"two encoding tokens", "Content-Transfer-Encoding: base64 x\r\n\r\nx"},
      {"malformed part header",
       "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nMIME-Version: 2\r\n\r\nx\r\n--b--\r\n"},
      {"boundary longer than 998", "Content-Type: multipart/mixed; boundary=" + std::string(999, 'b') + "\r\n\r\n"},
  };
  Scratch dir;
  EXPECT_EQ(bmime("GET", dir.write("ok.eml", ok), dir.str()).error, "");
  for (const auto& c : cases) {
    const Split s = bmime("GET", dir.write("bad.eml", c.mail), dir.str());
    // A parse error gives no lines at all, not those read so far.
    EXPECT_EQ(s.count, 0) << c.name;
    EXPECT_EQ(s.error, "parse error") << c.name;
  }
  // Lenient where it costs nothing: comments, a trailing ";", names in
  // any case, blanks before the colon.
  const auto lenient =
      dir.write("l.eml", "MIME-Version: 1.0 (made here)\r\ncontent-type : Text/Plain; CharSet=US-ASCII;\r\n\r\nx");
  // The trailing ";", the comment after the version, the blank before the colon and the mixed-case
  // names all pass.
  EXPECT_EQ(bmime("GET", lenient, dir.str()).lines.back(), "Body: x");
}

// Names from a message never reach outside the target folder.
TEST(ReceiveMime, AttachmentNamesStayInTheFolder) {
  // Each name is put in quotes in a Content-Type name parameter; doubled backslashes are one
  // quoted-pair, leaving one backslash in the name.
  const struct {
    std::string name;  // as the message gives it (inside quotes)
    std::string file;  // the file made; "" for a generated B21 name
  } cases[] = {
      {"../escape.txt", "escape.txt"},
      {"/etc/passwd-x", "passwd-x"},
      {"a/b\\\\c.txt", "c.txt"},
      {"C:\\\\Windows\\\\evil.exe", "evil.exe"},
      {"..", ""},
      {"...", ""},
      {"dir/", ""},
      {"", ""},
      {"tab\there", "tab_here"},
      {std::string("nul\0part.txt", 12), "nul"},
      {"\x95\\\\.txt", "\x95\\.txt"},  // 表.txt: the 0x5C is the second byte of a character
      {"\x95\x5c\x83\x5c"
       "2.txt",
       "\x95\x5c\x83\x5c"
       "2.txt"},  // 表ソ2.txt, no escapes: still whole
      {std::string(300, 'n'), ""},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case keeps the names of earlier cases from making this one's name
    // get a number.
    Scratch dir;
    dir.write("out/.keep", "");
    const auto mail = dir.write("m.eml", "Content-Type: application/x; name=\"" + c.name + "\"\r\n\r\ndata");
    const Split s = bmime("GET", mail, dir.folder() + "out");
    // Two lines: the Content-Type header line and the File line.
    ASSERT_EQ(s.count, 2) << testing::PrintToString(c.name) << " " << s.error;
    const std::string path = s.lines[1].substr(6);
    // The part after the last slash is the name that was made.
    const std::string made = path.substr(path.rfind('/') + 1);
    if (c.file.empty()) {
      EXPECT_EQ(made.substr(0, 3), "B21") << testing::PrintToString(c.name);
    } else {
      EXPECT_EQ(made, c.file) << testing::PrintToString(c.name);
    }
    // The path begins with the target folder plus "out/", 4 bytes more than the folder itself.
    EXPECT_EQ(path.substr(0, dir.folder().size() + 4), dir.folder() + "out/");
    const auto onDisk = dir.list("out");
    // .keep and the one part file: nothing else was made in the folder.
    EXPECT_EQ(onDisk.size(), 2u) << testing::PrintToString(c.name);
    // Nothing was written beside the target folder either.
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"m.eml", "out"}));
  }
  // A name in code page 932 names a UTF-8 file; the result line keeps the
  // caller's code page.
  Scratch dir;
  const std::string nihon = "\x93\xfa\x96\x7b";  // 日本
  const auto mail = dir.write("m.eml", "Content-Type: application/x; name=\"" + nihon + ".txt\"\r\n\r\ndata");
  const Split s = bmime("GET", mail, dir.str());
  // The File line keeps the message's code page 932 bytes, while the file on disk is named in
  // UTF-8.
  EXPECT_EQ(s.lines[1], "File: " + dir.folder() + nihon + ".txt");
  EXPECT_EQ(readAll(dir.folder() + "\xe6\x97\xa5\xe6\x9c\xac.txt"), "data");
}

TEST(ReceiveMime, HostileSizesEndCleanly) {
  Scratch dir;
  // A 10 MB header line: the message is read, the line cut to its limit.
  std::string huge = "X-Huge: " + std::string(10 * 1024 * 1024, 'h') + "\r\nSubject: after\r\n\r\nbody";
  // Three lines: the cut X-Huge line, the Subject line and the body line.
  Split s = bmime("GET", dir.write("huge.eml", huge), dir.str());
  ASSERT_EQ(s.count, 3) << s.error;
  // The header line comes back cut to exactly kMaxHeaderLine bytes.
  EXPECT_EQ(s.lines[0].size(), postwick::kMaxHeaderLine);
  EXPECT_EQ(s.lines[1], "Subject: after");
  huge.clear();

  // A MIME header that long is malformed.
  s = bmime("GET", dir.write("hugect.eml", "Content-Type: text/plain; x=" + std::string(100000, 'a') + "\r\n\r\nx"),
            dir.str());
  EXPECT_EQ(s.error, "parse error");

  // Base64 of garbage gives what it gives, and ends.
  std::string garbage;
  for (int i = 0; i < 100000; ++i) garbage += static_cast<char>((i * 7919) & 0xFF);
  s = bmime("GET",
            dir.write("garbage.eml",
                      "Content-Type: image/png; name=g.png\r\nContent-Transfer-Encoding: base64\r\n\r\n" + garbage),
            dir.str());
  // Content-Type, Content-Transfer-Encoding and the one File line, whatever the decoded bytes are.
  EXPECT_EQ(s.count, 3);

  // Multiparts inside multiparts: 30 levels are read, 100 are too deep.
  auto nested = [](int levels) {
    std::string m = "\r\nleaf";
    for (int i = levels - 1; i >= 0; --i) {
      const std::string b = "b" + std::to_string(i);
      m = "Content-Type: multipart/mixed; boundary=" + b + "\r\n\r\n--" + b + "\r\n" + m + "\r\n--" + b + "--\r\n";
    }
    return m;
  };
  s = bmime("GET", dir.write("nested.eml", nested(30)), dir.str());
  EXPECT_EQ(s.lines.back(), "Body: leaf");
  // 100 levels exceed the nesting limit and the message fails to parse.
  s = bmime("GET", dir.write("deep.eml", nested(100)), dir.str());
  EXPECT_EQ(s.error, "parse error");

  // More lines than the array holds: 256 lines, the first ones.
  std::string many;
  // Header lines X-N: 0 to X-N: 299; the array is full after 256 lines, so the last kept is X-N:
  // 255 and the body line is not reached.
  for (int i = 0; i < 300; ++i) many += "X-N: " + std::to_string(i) + "\r\n";
  s = bmime("GET", dir.write("many.eml", many + "\r\nbody"), dir.str());
  EXPECT_EQ(s.count, 256);
  EXPECT_EQ(s.lines.back(), "X-N: 255");
}

// Today's mail in the UTF-8 mode: any body charset, encoded-words of any
// charset and encoding, names of RFC 2231 and of Content-Disposition, raw
// names in UTF-8 and in Shift_JIS, every part's bytes as they are.
TEST(ReceiveMime, Utf8ModeReadsTodaysMail) {
  const std::string nihon = "\xe6\x97\xa5\xe6\x9c\xac";                              // 日本
  const std::string hyoso = "\xe8\xa1\xa8\xe3\x82\xbd";                              // 表ソ
  const std::string body = nihon + "\xe8\xaa\x9e\r\n2\xe8\xa1\x8c\xe7\x9b\xae\r\n";  // 日本語, 2行目
  const std::string data = "\x01\x02\xff binary";
  const std::string jis = kEscB + "\x24\x22\x24\x24" + kEscJ;
  const std::string mail =
      crlf(
          "From: =?UTF-8?B?5bGx55Sw?= <yamada@example.jp>\n"
          "Subject: =?utf-8?q?caf=C3=A9?= =?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=\n"
          "Date: Fri, 13 Dec 2024 09:08:07 +0900\n"
          "MIME-Version: 1.0\n"
          "Content-Type: multipart/mixed; boundary=\"b\"\n"
          "\n"
          "--b\n"
          "Content-Type: text/plain; charset=UTF-8\n"
          "Content-Transfer-Encoding: base64\n"
          "\n" +
          postwick::base64(body) +
          "\n"
          "--b\n"
          "Content-Type: application/octet-stream; name*0*=UTF-8''%E6%97%A5; name*1*=%E6%9C%AC.bin\n"
          "Content-Transfer-Encoding: base64\n"
          "\n" +
          postwick::base64(data) +
          "\n"
          "--b\n"
          "Content-Type: text/plain; charset=ISO-2022-JP; name=\"other.txt\"\n"
          "Content-Disposition: attachment;\n filename=\"" +
          nihon +
          "3.txt\"\n"
          "\n") +
      jis +
      crlf(
          "\n--b\n"
          "Content-Type: application/pdf; name=\"\x95\x5c\x83\x5c"
          "2.pdf\"\n"
          "\n"
          "pdf\n"
          "--b--\n");
  // In the UTF-8 modes encoded-words of any charset and encoding come back as UTF-8 text.
  const std::vector<std::string> header = {"From: \xe5\xb1\xb1\xe7\x94\xb0 <yamada@example.jp>",
                                           "Subject: caf\xc3\xa9" + nihon, "Date: 2024/12/13 09:08:07",
                                           "MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=\"b\""};
  Scratch dir;
  const auto path = dir.write("m.eml", mail);
  const std::string out = dir.folder() + "out";
  dir.write("out/.keep", "");

  // The RFC 2231 name is joined from its two pieces, the Content-Disposition filename is used over
  // the Content-Type name, and the raw Shift_JIS name becomes a UTF-8 file name.
  Split s = bmime("GETU", path, out);
  auto expected = header;
  expected.push_back("Body: " + body);
  for (const std::string& name : {nihon + ".bin", nihon + "3.txt", hyoso + "2.pdf"})
    expected.push_back("File: " + out + "/" + name);
  EXPECT_EQ(s.lines, expected) << s.error;
  EXPECT_EQ(readAll(out + "/" + nihon + ".bin"), data);
  EXPECT_EQ(readAll(out + "/" + nihon + "3.txt"), jis);  // a part's bytes as they are
  EXPECT_EQ(readAll(out + "/" + hyoso + "2.pdf"), "pdf");

  s = bmime("headu", path, out);
  expected = header;
  // As in the code page 932 mode, Body-Length counts the 6-byte "Body: " prefix.
  expected.push_back("Body-Length: " + std::to_string(6 + body.size()));
  expected.push_back("File-Length: " + std::to_string(data.size()) + " " + nihon + ".bin");
  expected.push_back("File-Length: " + std::to_string(jis.size()) + " " + nihon + "3.txt");
  expected.push_back("File-Length: 3 " + hyoso + "2.pdf");
  EXPECT_EQ(s.lines, expected);

  s = bmime("GETNOFU", path, out);
  expected = header;
  expected.push_back("Body: " + body);
  EXPECT_EQ(s.lines, expected);
  // .keep and the three files from GETU: GETNOFU and HEADU made none.
  EXPECT_EQ(dir.list("out").size(), 4u);  // no more files

  // The code page 932 mode stays as it was: a UTF-8 body is refused.
  EXPECT_EQ(bmime("GET", path, out).error, "not us-ascii,iso-2022-jp,iso-8859-1");
  EXPECT_EQ(bmime("HEADX", path, out).error, "not us-ascii,iso-2022-jp,iso-8859-1");  // another GET
}

// Headers out of RFC 2045 syntax, which the code page 932 mode refuses,
// read as the mailers that write them mean them.
TEST(ReceiveMime, Utf8ModeReadsHeadersAsMailersWriteThem) {
  // Each part header is out of RFC 2045 syntax except the one case whose data is "xA"; the code
  // page 932 mode refuses those, the UTF-8 mode reads them.
  const struct {
    std::string head;        // of a part named by its headers
    std::string name, data;  // the file made, and its bytes
  } cases[] = {
      {"Content-Type: text/plain; name=This is a test.txt", "This is a test.txt", "x=41"},
      {"Content-Type: application/pdf; name==?utf-8?B?VGhpcyBpcyBhIHRlc3QucGRm?=", "This is a test.pdf", "x=41"},
      {"Content-Type: image/jpg\r\nContent-Disposition: \r\nMIME-Version: ", "", "x=41"},
      {"Content-Type: text/html; name=q.html\r\nContent-Transfer-Encoding: quoted printable", "q.html", "x=41"},
      {"Content-Type: text/html; name=s.html\r\nContent-Transfer-Encoding: quoted-printable;", "s.html", "x=41"},
      {"Content-Type: text/html; name=e.html\r\nContent-Transfer-Encoding: ", "e.html", "x=41"},
      {"Content-Type: text/html; name=p.html\r\nContent-Transfer-Encoding: quoted-printable", "p.html", "xA"},
      {"Content-Type: image; name=t.bin", "t.bin", "x=41"},  // no subtype: text/plain, named
      // A quoted string that ends on a backslash, with the header.
      {"Content-Type: text/plain; name=\"u.txt\\", "u.txt", "x=41"},
  };
  for (const auto& c : cases) {
    Scratch dir;
    dir.write("out/.keep", "");
    const auto mail = dir.write("m.eml",
                                "MIME-Version: 1.0 (Apple)\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
                                "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n--b\r\n" +
                                    c.head + "\r\n\r\nx=41\r\n--b--\r\n");
    const bool wellFormed = c.data == "xA";  // the one in RFC 2045 syntax
    EXPECT_EQ(bmime("GETNOF", mail, dir.str()).error, wellFormed ? "" : "parse error") << c.head;
    // Four lines: the MIME-Version and Content-Type header lines, the body and the one File line.
    const Split s = bmime("GETU", mail, dir.folder() + "out");
    ASSERT_EQ(s.count, 4) << c.head << ": " << s.error;
    EXPECT_EQ(s.lines[2], "Body: body") << c.head;
    const std::string made = s.lines[3].substr(s.lines[3].rfind('/') + 1);
    if (c.name.empty()) EXPECT_EQ(made.substr(0, 3), "B21") << c.head;
    else EXPECT_EQ(made, c.name) << c.head;
    // The part's bytes are "x=41" unless quoted-printable decoding applies, which gives "xA".
    EXPECT_EQ(readAll(s.lines[3].substr(6)), c.data) << c.head;
  }
}

namespace {

// The second field of /proc/self/statm is the count of resident pages; it is multiplied by the
// page size in KiB.
long residentKb() {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

// The body goes by in pieces: HEAD holds none of it, GET holds it once
// (the line it returns), whatever its size. Measured in a child process:
// its peak resident memory against what it held before.
TEST(ReceiveMime, BodiesOfAnySizeInBoundedMemory) {
  Scratch dir;
  const std::size_t lines = 600000;  // 46 MB
  const std::string line = std::string(76, 'x') + "\r\n";
  {
    std::ofstream f(dir.folder() + "big.eml", std::ios::binary);
    f << "Content-Type: text/plain; charset=us-ascii\r\n\r\n";
    for (std::size_t i = 0; i < lines; ++i) f << line;
  }
  const std::string path = dir.folder() + "big.eml";
  // 600000 lines of 78 bytes make 46800000 bytes, about 45703 KiB.
  const long bodyKb = static_cast<long>(lines * line.size() / 1024);
  for (const std::string command : {"HEAD", "GET", "HEADU", "GETU"}) {
    const bool head = command.starts_with("HEAD");
    // HEAD may hold none of the body and GET the one line it returns; both get 16 MiB on top for
    // everything else.
    const long allowedKb = (head ? 0 : bodyKb) + 16 * 1024;
    // Each command runs in a child process, so ru_maxrss there is the peak of that process alone;
    // on Linux it is in KiB, the unit residentKb uses, and grew is that peak minus what was
    // resident before the call.
    EXPECT_EXIT(
        {
          const long before = residentKb();
          PwkStringArray a;
          char error[POSTWICK_ERROR_SIZE];
          const int n = BMIME(command.c_str(), path.c_str(), dir.str().c_str(), &a, error);
          rusage u{};
          ::getrusage(RUSAGE_SELF, &u);
          const long grew = u.ru_maxrss - before;
          const std::size_t length = n == 2 ? PwkStringLength(a.lines[1]) : 0;
          const bool right = head ? std::string(a.lines[1]) == "Body-Length: " + std::to_string(6 + lines * line.size())
                                  : length == 6 + lines * line.size();
          std::fprintf(stderr, "%s grew %ld KiB\n", command.c_str(), grew);
          std::_Exit(n == 2 && right && grew < allowedKb ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << command;
  }
}

TEST(ReceiveMime, LongLinesComeBackWhole) {
  Scratch dir;
  // A 5000-byte header line and a 20000-byte body line stay whole; only a line past
  // kMaxHeaderLine, as in the 10 MB test, is cut.
  const std::string subject = "Subject: " + std::string(5000, 's');
  const std::string line(20000, 'b');
  const Split s = bmime("GET", dir.write("m.eml", subject + "\r\n\r\n" + line + "\r\n"), dir.str());
  ASSERT_EQ(s.count, 2);
  EXPECT_EQ(s.lines[0], subject);
  EXPECT_EQ(s.lines[1], "Body: " + line + "\r\n");
}

TEST(ReceiveMime, FileThatCannotBeMadeStopsWithTheLinesSoFar) {
  Scratch dir;
  const auto mail = dir.write("m.eml", threeParts());
  postwick::ResultLines lines;
  std::string error;
  // A folder that is gone by the time the files are made.
  const std::string gone = dir.folder() + "gone/";
  // The folder does not exist, so the first part file cannot be made; the five header lines and
  // the body read before that stay, giving 6.
  EXPECT_EQ(postwick::readMime(postwick::MimeCommand::Get, mail, {gone, gone}, lines, error), 6);
  EXPECT_EQ(error, "file can't create");
  EXPECT_EQ(lines.back(), "Body: line one\r\n" + kAiSjis);

  // A write that falls short (the file size limit): no part file is left.
  std::string big(100000, 'x');
  const auto bigMail = dir.write("big.eml", "Content-Type: application/x; name=big.bin\r\n\r\n" + big);
  dir.write("out/.keep", "");
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // 4096 bytes is well under the 100000-byte part, so its write falls short.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const int n = postwick::readMime(postwick::MimeCommand::Get, bigMail, {dir.folder() + "out/", "x/"}, lines, error);
  ::setrlimit(RLIMIT_FSIZE, &old);
  // Only the Content-Type line was made before the failed part file.
  EXPECT_EQ(n, 1);
  EXPECT_EQ(error, "file can't create");
  // The partly written part file was removed again.
  EXPECT_EQ(dir.list("out"), std::vector<std::string>{".keep"});
}

TEST(ReceiveMime, OnlyRegularFilesAreRead) {
  Scratch dir;
  const std::string fifo = dir.folder() + "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A fifo would block a reader until a writer came, and /dev/zero never ends; both are refused as
  // not regular files.
  for (const std::string& path : {fifo, std::string("/dev/zero")}) {
    const Split s = bmime("GET", path, dir.str());  // must not wait for a writer
    EXPECT_EQ(s.count, 0) << path;
    EXPECT_EQ(s.error, "parse error") << path;
  }
}

// Checks run as command present, path present, array present, command words, file exists and is a
// file, then target folder.
TEST(ReceiveMime, ChecksInOrder) {
  Scratch dir;
  const auto mail = dir.write("m.eml", "Subject: x\r\n\r\nbody");
  const std::string missing = dir.folder() + "missing.eml";
  const std::string folder = dir.str();
  const std::string notFolder = mail;
  const std::string cmd64(64, 'G');
  // A 63-character command that begins with GET is read as GET, giving the Subject and body lines.
  const std::string cmd63 = "GET" + std::string(60, 'X');
  const struct {
    const char* name;
    const char *command, *path, *dir;
    bool array;
    std::string error;
    int count;
  } cases[] = {
      {"no command", nullptr, mail.c_str(), folder.c_str(), true, "Invalid COMMAND field", 0},
      {"empty command", "", nullptr, folder.c_str(), true, "Invalid COMMAND field", 0},
      {"no path", "GET", nullptr, folder.c_str(), false, "Invalid NAME field", 0},
      {"empty path", "GET", "", folder.c_str(), false, "Invalid NAME field", 0},
      {"no array", "GET", mail.c_str(), folder.c_str(), false, "Invalid RETARRAY field", 0},
      {"command of 64", cmd64.c_str(), missing.c_str(), "nowhere", true, "Invalid COMMAND field", 0},
      {"command of 63 beginning with GET", cmd63.c_str(), mail.c_str(), folder.c_str(), true, "", 2},
      {"other command", "PUT", missing.c_str(), folder.c_str(), true, "Invalid COMMAND field", 0},
      {"missing file", "GET", missing.c_str(), "nowhere", true, "File not exist", 0},
      {"folder as file", "GET", folder.c_str(), folder.c_str(), true, "File not exist", 0},
      {"target not a folder", "GET", mail.c_str(), notFolder.c_str(), true, "Path is not Directory", 0},
      {"empty target", "GET", mail.c_str(), "", true, "Path is not Directory", 0},
      {"target beginning with a space: temporary folder", "head", mail.c_str(), " x", true, "", 2},
      {"no target: temporary folder", "getnof", mail.c_str(), nullptr, true, "", 2},
  };
  for (const auto& c : cases) {
    PwkStringArray a;
    // The buffer starts as "old" so the check proves a successful call clears it to "".
    char error[POSTWICK_ERROR_SIZE] = "old";
    const int n = BMIME(c.command, c.path, c.dir, c.array ? &a : nullptr, error);
    EXPECT_EQ(n, c.count) << c.name;
    EXPECT_EQ(std::string(error), c.error) << c.name;
    if (c.array) BFreeArray(&a);
  }
  PwkStringArray a;
  // A null error buffer is accepted: the call still returns 0 lines.
  EXPECT_EQ(BMIME("GET", mail.c_str(), folder.c_str(), &a, nullptr), 0);
}
