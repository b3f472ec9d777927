// The POP3 dialogue against scripted servers: the exact commands, the
// result lines, saved files byte for byte, and every failure text.
#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>
#include <string>
#include <vector>

#include "pop3/pop3.h"
#include "pop3_script.h"
#include "scoped_env.h"
#include "scratch.h"

using postwick::Folder;
using postwick::ResultLines;
using receivetest::readAll;
using receivetest::Scratch;
using receivetest::ScriptedPop3;

namespace {

// Replies to the greeting, USER and PASS in that order; kSentLogin is the two commands the client
// is expected to write for them.
const std::string kLogin = "+OK ready\r\n+OK\r\n+OK logged in\r\n";
const std::string kQuit = "+OK bye\r\n";
const std::string kSentLogin = "USER user\r\nPASS pass\r\n";

// count is pop3Dialogue's return value, text its message and lines its result lines.
struct Session {
  int count = 0;
  std::string text;
  ResultLines lines;
  std::string sent;  // what the client wrote
};

using After = ScriptedPop3::After;

// Parses the command and runs one dialogue against a fresh ScriptedPop3, returning the results and
// the transcript. A command that fails to parse fails the test but still runs, with a default
// Pop3Command. Host and login are fixed, so every expected transcript starts with kSentLogin.
Session run(const std::string& script, const std::string& command, const Folder& folder = {"/nowhere/", "/nowhere/"},
            postwick::Timeouts t = {}, After after = After::Close, postwick::ReceiveLimits limits = {}) {
  const auto c = postwick::parsePop3Command(command);
  EXPECT_TRUE(c) << command;
  ScriptedPop3 server(script, after);
  Session r;
  r.count = postwick::pop3Dialogue(server, postwick::ServerAddress{{"mail.example", 110}}, "user", "pass",
                                   c.value_or(postwick::Pop3Command{}), folder, r.lines, r.text, t, limits);
  r.sent = server.transcript();
  return r;
}

Folder folderOf(const Scratch& s) { return {s.folder(), s.folder()}; }

// Wraps a body as a RETR or TOP reply: the +OK status, the body exactly as given (tests stuff
// their own dots), then the closing dot line.
std::string message(const std::string& body) { return "+OK message follows\r\n" + body + ".\r\n"; }

}  // namespace

TEST(ReceivePop3, StatGivesTheServersNumbers) {
  // The line holds STAT's numbers without the +OK, and one result counts as 1.
  const Session r = run(kLogin + "+OK 2 320\r\n" + kQuit, "stat");
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(r.lines, ResultLines{"2 320"});
  EXPECT_EQ(r.text, "");
  EXPECT_EQ(r.sent, kSentLogin + "STAT\r\nQUIT\r\n");

  // An -ERR to STAT gives count 0, but QUIT is still sent.
  const Session bad = run(kLogin + "-ERR busy\r\n" + kQuit, "STAT");
  EXPECT_EQ(bad.count, 0);
  EXPECT_EQ(bad.text, "POP3 error -ERR busy");
  EXPECT_EQ(bad.sent, kSentLogin + "STAT\r\nQUIT\r\n");
}

// Each visited message costs one TOP n 1; answering each with -ERR keeps count at the number
// visited, with every line empty. Against a mailbox of 3 the table traces the range rules. No
// range means all messages and one number means itself. An end of 0 keeps only the start, and a
// start of 0 begins at 1. An end past 3 is cut to 3, a start after the end visits nothing, and
// LISTX acts as LIST.
TEST(ReceivePop3, ListVisitsTheRange) {
  const std::string stat3 = "+OK 3 900\r\n";
  const struct {
    std::string command;
    std::vector<int> visited;
  } cases[] = {
      {"LIST", {1, 2, 3}},  {"LIST 2", {2}},  {"LIST 2-0", {2}},    {"LIST 0-2", {1, 2}},
      {"LIST 2-9", {2, 3}}, {"list 3-1", {}}, {"LISTX", {1, 2, 3}},
  };
  for (const auto& c : cases) {
    // STAT always comes first, since the message count is taken from its reply.
    std::string script = kLogin + stat3, sent = kSentLogin + "STAT\r\n";
    for (int m : c.visited) {
      script += "-ERR no top\r\n";
      sent += "TOP " + std::to_string(m) + " 1\r\n";
    }
    const Session r = run(script + kQuit, c.command);
    EXPECT_EQ(r.sent, sent + "QUIT\r\n") << c.command;
    EXPECT_EQ(r.count, static_cast<int>(c.visited.size())) << c.command;
    EXPECT_EQ(r.lines, ResultLines(c.visited.size())) << c.command;  // no header: no line
  }
  // A start beyond the 3 messages sends no TOP, and the text carries the STAT reply after the
  // label.
  const Session over = run(kLogin + stat3 + kQuit, "LIST 5");
  EXPECT_EQ(over.count, 0);
  EXPECT_EQ(over.text, "Over Message number+OK 3 900");
  EXPECT_EQ(over.sent, kSentLogin + "STAT\r\nQUIT\r\n");

  // An empty mailbox, an unreadable STAT reply and a refused STAT each end LIST with their own
  // text.
  EXPECT_EQ(run(kLogin + "+OK 0 0\r\n" + kQuit, "LIST").text, "No Message+OK 0 0");
  EXPECT_EQ(run(kLogin + "+OK lots\r\n" + kQuit, "LIST").text, "POP3 error +OK lots");
  EXPECT_EQ(run(kLogin + "-ERR\r\n" + kQuit, "LIST").text, "POP3 error -ERR");
}

// Five TOP replies test header picking. Folded and encoded words are joined, and a folded From is
// unfolded. Dates are rewritten as year/month/day. Headers after the blank line are ignored, and
// no wanted header gives an empty line. Names match in any case even after 80 other headers, and a
// long Subject is cut.
TEST(ReceivePop3, ListLinesHoldSubjectFromAndDate) {
  const std::string word = "=?ISO-2022-JP?B?GyRCJCIbKEo=?=";  // あ
  std::string received;
  for (int i = 0; i < 80; ++i) received += "Received: hop " + std::to_string(i) + "\r\n";
  const std::string tops[] = {
      "Subject: " + word + "\r\n " + word +
          "\r\nFrom: Ann\r\n <ann@example.com>\r\nDate: Fri, 13 Dec 2024 09:08:07 +0900\r\n\r\nbody\r\n",
      "From: b@example.com\r\nX-Other: y\r\n\r\nSubject: not a header\r\n",
      "X-Only: nothing wanted\r\n\r\n",
      received + "date: 1 Jan 2025 00:00:01 +0000\r\nSUBJECT: late\r\n\r\n..dotted\r\n",
      "Subject: " + std::string(9000, 's') + "\r\n\r\n",
  };
  std::string script = kLogin + "+OK 5 5000\r\n";
  for (const auto& t : tops) script += message(t);
  const Session r = run(script + kQuit, "LIST");
  ASSERT_EQ(r.count, 5);
  EXPECT_EQ(r.lines[0], "Subject: \x82\xa0\x82\xa0\tFrom: Ann <ann@example.com>\tDate: 2024/12/13 09:08:07");
  EXPECT_EQ(r.lines[1], "From: b@example.com");
  EXPECT_EQ(r.lines[2], std::nullopt);
  // Date precedes SUBJECT in the message, yet the line puts Subject first, so the fields follow a
  // fixed order; the name keeps its case as sent.
  EXPECT_EQ(r.lines[3], "SUBJECT: late\tDate: 2025/01/01 00:00:01");
  // 9 characters of "Subject: " plus 7991 's' give a line of exactly 8000 characters.
  EXPECT_EQ(r.lines[4], "Subject: " + std::string(8000 - 9, 's'));
}

// STAT claims 300 messages, but only 255 are fetched: QUIT follows RETR 255 and RETR 256 is never
// sent.
TEST(ReceivePop3, SaveAllKeepsEveryByteAndStopsAt255) {
  Scratch dir;
  // Dot-stuffed lines, an empty line, a lone CR inside a line, eight-bit bytes.
  const std::string wire = "Subject: dots\r\n\r\n..\r\n...x\r\n.x\r\n\r\nCR\rinside\r\n\x82\xa0\xff\r\n";
  // Each line loses exactly one leading dot ("..", "...x", ".x" become ".", "..x", "x"); the lone
  // CR and eight-bit bytes stay.
  const std::string saved = "Subject: dots\r\n\r\n.\r\n..x\r\nx\r\n\r\nCR\rinside\r\n\x82\xa0\xff\r\n";
  std::string script = kLogin + "+OK 300 90000\r\n" + message(wire);
  for (int m = 2; m <= 255; ++m) script += message("Subject: " + std::to_string(m) + "\r\n\r\nbody\r\n");
  const Session r = run(script + kQuit, "SAVEALL", folderOf(dir));
  EXPECT_EQ(r.count, 255);
  EXPECT_EQ(r.text, "");
  ASSERT_EQ(r.lines.size(), 255u);
  EXPECT_EQ(readAll(*r.lines[0]), saved);
  EXPECT_EQ(r.lines[0]->substr(0, dir.folder().size() + 3), dir.folder() + "B21");
  EXPECT_EQ(readAll(*r.lines[254]), "Subject: 255\r\n\r\nbody\r\n");
  EXPECT_EQ(dir.list().size(), 255u);
  EXPECT_NE(r.sent.find("RETR 255\r\nQUIT\r\n"), std::string::npos);
  EXPECT_EQ(r.sent.find("RETR 256"), std::string::npos);
}

TEST(ReceivePop3, SaveStopsAtTheFirstFailureAndSavdDeletesWhatWasSaved) {
  Scratch dir;
  // RETR 3 fails, so RETR 4 is never sent; the one file saved counts, and QUIT still follows.
  const Session save = run(kLogin + message("a\r\n") + "-ERR gone\r\n" + kQuit, "SAVE 2-4", folderOf(dir));
  EXPECT_EQ(save.count, 1);
  EXPECT_EQ(save.text, "POP3 error -ERR gone");
  EXPECT_EQ(save.sent, kSentLogin + "RETR 2\r\nRETR 3\r\nQUIT\r\n");

  // SAVD fetches the whole range first and deletes afterwards, one DELE for each saved message.
  const Session savd =
      run(kLogin + message("a\r\n") + message("b\r\n") + "+OK\r\n+OK\r\n" + kQuit, "savd 3-4", folderOf(dir));
  EXPECT_EQ(savd.count, 2);
  EXPECT_EQ(savd.sent, kSentLogin + "RETR 3\r\nRETR 4\r\nDELE 3\r\nDELE 4\r\nQUIT\r\n");
  EXPECT_EQ(readAll(*savd.lines[1]), "b\r\n");

  // A single number is a range of one.
  const Session one = run(kLogin + message("c\r\n") + "+OK\r\n" + kQuit, "SAVD 7", folderOf(dir));
  EXPECT_EQ(one.sent, kSentLogin + "RETR 7\r\nDELE 7\r\nQUIT\r\n");
}

TEST(ReceivePop3, SaveAllDeleteKeepsMessagesThatWereNotSaved) {
  Scratch dir;
  // Unlike SAVE, SAVEALLD goes past the refused RETR 2; only the saved messages 1 and 3 are
  // deleted, and message 2's line is empty.
  const Session r =
      run(kLogin + "+OK 3 30\r\n" + message("1\r\n") + "-ERR locked\r\n" + message("3\r\n") + "+OK\r\n+OK\r\n" + kQuit,
          "SAVEALLD", folderOf(dir));
  EXPECT_EQ(r.count, 3);
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_TRUE(r.lines[0] && r.lines[2]);
  EXPECT_EQ(r.lines[1], std::nullopt);
  EXPECT_EQ(r.text, "POP3 error -ERR locked");
  EXPECT_EQ(r.sent, kSentLogin + "STAT\r\nRETR 1\r\nRETR 2\r\nRETR 3\r\nDELE 1\r\nDELE 3\r\nQUIT\r\n");

  // STAT refused: the session ends at once, without QUIT.
  const Session refused = run(kLogin + "-ERR no\r\n", "SAVEALL", folderOf(dir));
  EXPECT_EQ(refused.count, 0);
  EXPECT_EQ(refused.text, "POP3 error -ERR no");
  EXPECT_EQ(refused.sent, kSentLogin + "STAT\r\n");
}

// Deleting adds nothing to count; the number deleted is given in the text instead.
TEST(ReceivePop3, DeleteReportsTheNumberDeleted) {
  const Session r = run(kLogin + "+OK\r\n+OK\r\n" + kQuit, "DELE 1-2");
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(r.text, "2 message(s) deleted");
  EXPECT_EQ(r.sent, kSentLogin + "DELE 1\r\nDELE 2\r\nQUIT\r\n");

  // The first refused DELE stops the range, so DELE 6 is never sent, but QUIT is.
  const Session partly = run(kLogin + "+OK\r\n-ERR locked\r\n" + kQuit, "DELE 4-6");
  EXPECT_EQ(partly.text, "1 message(s) deleted");
  EXPECT_EQ(partly.sent, kSentLogin + "DELE 4\r\nDELE 5\r\nQUIT\r\n");
}

TEST(ReceivePop3, LoginFailuresStillSayQuit) {
  // A refused PASS still sends QUIT.
  const Session password = run("+OK ready\r\n+OK\r\n-ERR [AUTH] Authentication failed.\r\n" + kQuit, "STAT");
  EXPECT_EQ(password.count, 0);
  EXPECT_EQ(password.text, "POP3 error -ERR [AUTH] Authentication failed.");
  EXPECT_EQ(password.sent, kSentLogin + "QUIT\r\n");

  // A refused USER skips PASS and goes straight to QUIT.
  const Session user = run("+OK ready\r\n-ERR who\r\n" + kQuit, "STAT");
  EXPECT_EQ(user.text, "POP3 error -ERR who");
  EXPECT_EQ(user.sent, "USER user\r\nQUIT\r\n");

  // Greeting, USER, PASS and QUIT replies are cut to 60 characters.
  const std::string longNo = "-ERR " + std::string(100, 'x');
  // longNo is 105 characters, so the text keeps only its first 60. A refused greeting means
  // nothing is sent, not even QUIT.
  const Session greeting = run(longNo + "\r\n", "STAT");
  EXPECT_EQ(greeting.text, "POP3 error " + longNo.substr(0, 60));
  EXPECT_EQ(greeting.sent, "");

  // A failing QUIT after a good STAT discards the count and the lines.
  const Session quit = run(kLogin + "+OK 1 1\r\n" + longNo + "\r\n", "STAT");
  EXPECT_EQ(quit.count, 0);
  EXPECT_EQ(quit.lines, ResultLines{});
  EXPECT_EQ(quit.text, "POP3 error " + longNo.substr(0, 60));
}

TEST(ReceivePop3, LinesOfAnyLengthAreSavedWhole) {
  Scratch dir;
  const std::string fits(8191, 'f');
  const std::string longer(8192, 'L');
  // The script adds one stuffing dot before huge, so the saved copy must lose exactly that dot,
  // even though the line spans many pieces.
  const std::string huge = "." + std::string(300000, 'h') + "\r.";  // dot-stuffed, a CR inside, longer than a piece
  // What would be the end of the message, and what would look like a
  // dot-stuffed line, after the 8191st byte of a line.
  const std::string trap = std::string(8191, 'L') + ".\r\n";
  // The 8191- and 8192-byte lines sit on either side of the boundary that the trap comment relies
  // on.
  const Session r = run(kLogin + "+OK 3 99999\r\n" + message(fits + "\r\n") +
                            message("a\r\n" + longer + "\r\n." + huge + "\r\nb\r\n") + message(trap + "c\r\n") + kQuit,
                        "SAVEALL", folderOf(dir));
  EXPECT_EQ(r.count, 3);
  EXPECT_EQ(r.text, "");
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_EQ(readAll(*r.lines[0]), fits + "\r\n");
  EXPECT_EQ(readAll(*r.lines[1]), "a\r\n" + longer + "\r\n" + huge + "\r\nb\r\n");
  EXPECT_EQ(readAll(*r.lines[2]), trap + "c\r\n");
  EXPECT_EQ(r.sent, kSentLogin + "STAT\r\nRETR 1\r\nRETR 2\r\nRETR 3\r\nQUIT\r\n");
}

TEST(ReceivePop3, BrokenConnectionsAndFoldersLeaveNoFile) {
  Scratch dir;
  // The server hangs up inside the message: nothing more is sent.
  const Session cut = run(kLogin + "+OK message follows\r\npart of it\r\n", "SAVE 1", folderOf(dir));
  EXPECT_EQ(cut.count, 0);
  EXPECT_EQ(cut.text, "POP3 error no data");
  EXPECT_EQ(cut.sent, kSentLogin + "RETR 1\r\n");
  EXPECT_TRUE(dir.list().empty());

  // A folder that is gone: the message is read and dropped, and the
  // session goes on in step.
  const Session gone = run(kLogin + message("x\r\ny\r\n") + kQuit, "SAVE 1", {dir.folder() + "gone/", "g/"});
  EXPECT_EQ(gone.count, 0);
  EXPECT_EQ(gone.text, "file can't create");
  EXPECT_EQ(gone.sent, kSentLogin + "RETR 1\r\nQUIT\r\n");

  // A server that says nothing: each wait ends, and the session with it.
  const Session silent = run("", "STAT", folderOf(dir), {1000, 200}, After::Silent);
  EXPECT_EQ(silent.text, "POP3 error no data (time-out)");
  const Session late = run(kLogin, "STAT", folderOf(dir), {1000, 200}, After::Silent);
  EXPECT_EQ(late.text, "POP3 error no data (time-out)");
  EXPECT_EQ(late.sent, kSentLogin + "STAT\r\n");
}

// The first failure of the server ends the session: no later command on
// that connection (so no QUIT, and the server deletes nothing), the files
// saved so far stay and are the lines.
TEST(ReceivePop3, AFailingServerEndsTheSessionAtOnce) {
  // In every case and command, message 1 is saved and stays the only file, and RETR 2 is the last
  // thing sent. Trickle sends about 50 bytes a second, far under the 4096 set here, and is
  // expected to end in a time-out. Endless keeps data coming until the 200000-byte limit ends it.
  const std::string first = message("Subject: 1\r\n\r\none\r\n");
  const struct {
    const char* what;
    std::string rest;  // after the first message
    After after;
    std::string text;
  } cases[] = {
      {"closes inside a message", "+OK\r\nSubject: 2\r\n", After::Close, "POP3 error no data"},
      {"silent inside a message", "+OK\r\nSubject: 2\r\n", After::Silent, "POP3 error no data (time-out)"},
      {"trickles a message", "+OK\r\n", After::Trickle, "POP3 error no data (time-out)"},
      {"never ends a message", "+OK\r\n", After::Endless, "message 2 larger than the limit of 200000 bytes: not saved"},
      {"silent after a message", "", After::Silent, "POP3 error no data (time-out)"},
  };
  postwick::ReceiveLimits limits;
  limits.maxMessage = 200000;
  limits.minBytesPerSecond = 4096;
  for (const auto& c : cases) {
    for (const std::string command : {"SAVEALL", "SAVEALLD", "SAVD 1-3"}) {
      Scratch dir;
      const bool all = command.starts_with("SAVEALL");
      // Only the SAVEALL forms ask STAT first; SAVD 1-3 goes straight to RETR.
      const std::string script = kLogin + (all ? "+OK 3 3000\r\n" : "") + first + c.rest;
      const Session r = run(script, command, folderOf(dir), {1000, 300}, c.after, limits);
      EXPECT_EQ(r.count, 1) << c.what << ", " << command;
      ASSERT_EQ(r.lines.size(), 1u) << c.what << ", " << command;
      EXPECT_EQ(readAll(*r.lines[0]), "Subject: 1\r\n\r\none\r\n") << c.what;
      EXPECT_EQ(r.text, c.text) << c.what << ", " << command;
      EXPECT_EQ(r.sent, kSentLogin + (all ? "STAT\r\n" : "") + "RETR 1\r\nRETR 2\r\n") << c.what << ", " << command;
      EXPECT_EQ(dir.list().size(), 1u) << c.what << ", " << command;
    }
  }

  // Late in the listing, the sizes and the deleting alike.
  const Session list =
      run(kLogin + "+OK 2 20\r\n" + message("Subject: a\r\n\r\n"), "LIST", {}, {1000, 300}, After::Silent);
  EXPECT_EQ(list.count, 1);
  EXPECT_EQ(list.lines, ResultLines{"Subject: a"});
  EXPECT_EQ(list.text, "POP3 error no data (time-out)");
  EXPECT_EQ(list.sent, kSentLogin + "STAT\r\nTOP 1 1\r\nTOP 2 1\r\n");
  const Session sizes =
      run(kLogin + "+OK 2 500000\r\n+OK\r\n1 20\r\n", "SAVEALL", {}, {1000, 300}, After::Silent, limits);
  EXPECT_EQ(sizes.count, 0);
  EXPECT_EQ(sizes.text, "POP3 error no data (time-out)");
  EXPECT_EQ(sizes.sent, kSentLogin + "STAT\r\nLIST\r\n");
  // The accepted DELE 1 is not counted, since without QUIT a POP3 server removes nothing.
  const Session dele = run(kLogin + "+OK\r\n", "DELE 1-3", {}, {1000, 300}, After::Silent);
  EXPECT_EQ(dele.text, "0 message(s) deleted: POP3 error no data (time-out)");
  EXPECT_EQ(dele.sent, kSentLogin + "DELE 1\r\nDELE 2\r\n");
}

// The same over TCP, by the library's own socket.
TEST(ReceivePop3Socket, HostileServersEndTheSession) {
  const struct {
    const char* what;
    After way;
    std::string text;
  } cases[] = {
      {"closes inside a message", After::Close, "POP3 error no data"},
      {"silent inside a message", After::Silent, "POP3 error no data (time-out)"},
      {"trickles a message", After::Trickle, "POP3 error no data (time-out)"},
      {"never ends a message", After::Endless, "message 2 larger than the limit of 300000 bytes: not saved"},
  };
  // Only replyMs is shortened. HostilePop3's STAT total of 300 is under the 300000 limit, so no
  // LIST comes before RETR 1.
  postwick::Timeouts quick;
  quick.replyMs = 300;
  postwick::ReceiveLimits limits;
  limits.maxMessage = 300000;
  for (const auto& c : cases) {
    Scratch dir;
    receivetest::HostilePop3 server(c.way);
    const std::string text = server.server(), folder = dir.folder();
    postwick::Pop3Input in;
    in.server = text.c_str();
    in.user = "u";
    in.password = "p";
    in.command = "SAVEALLD";
    in.directory = folder.c_str();
    ResultLines lines;
    std::string error;
    // This overload connects by itself to the address in in.server, which is the host and port
    // separated by a tab.
    const int n = postwick::receiveMail(in, lines, error, quick, limits);
    EXPECT_EQ(n, 1) << c.what;
    EXPECT_EQ(error, c.text) << c.what;
    ASSERT_EQ(lines.size(), 1u) << c.what;
    EXPECT_EQ(readAll(*lines[0]), "Subject: 1\r\n\r\none\r\n") << c.what;
    EXPECT_EQ(dir.list().size(), 1u) << c.what;
    // commands() joins the server thread, so the record is complete; SAVEALLD sent neither DELE
    // nor QUIT.
    EXPECT_EQ(server.commands(), "USER u\r\nPASS p\r\nSTAT\r\nRETR 1\r\nRETR 2\r\n") << c.what;
  }
}

TEST(ReceivePop3, MessagesOverTheLimitStayOnTheServer) {
  Scratch dir;
  postwick::ReceiveLimits limits;
  limits.maxMessage = 1000;
  // The mailbox is larger than the limit: the sizes tell which message to leave.
  const Session r = run(kLogin + "+OK 3 5000\r\n+OK 3 messages\r\n1 20\r\n2 4900\r\n3 80\r\n.\r\n" +
                            message("one\r\n") + message("three\r\n") + "+OK\r\n+OK\r\n" + kQuit,
                        "SAVEALLD", folderOf(dir), {}, After::Close, limits);
  EXPECT_EQ(r.count, 3);
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_EQ(readAll(*r.lines[0]), "one\r\n");
  EXPECT_EQ(r.lines[1], std::nullopt);
  EXPECT_EQ(readAll(*r.lines[2]), "three\r\n");
  EXPECT_EQ(r.text, "message 2 of 4900 bytes larger than the limit of 1000 bytes: not saved");
  EXPECT_EQ(r.sent, kSentLogin + "STAT\r\nLIST\r\nRETR 1\r\nRETR 3\r\nDELE 1\r\nDELE 3\r\nQUIT\r\n");

  // A message that is larger than the server said ends the session.
  const Session liar = run(kLogin + message(std::string(600, 'a') + "\r\n" + std::string(600, 'b') + "\r\n") + kQuit,
                           "SAVD 1", folderOf(dir), {}, After::Close, limits);
  EXPECT_EQ(liar.count, 0);
  EXPECT_EQ(liar.text, "message 1 larger than the limit of 1000 bytes: not saved");
  EXPECT_EQ(liar.sent, kSentLogin + "RETR 1\r\n");
  // The failed read leaves no file of its own.
  EXPECT_EQ(dir.list().size(), 2u);  // the two saved before
}

TEST(ReceivePop3, MessageSizeLimitFromTheEnvironment) {
  const struct {
    const char* text;
    std::optional<std::uint64_t> size;
  } cases[] = {{"1000", 1000},      {"64K", 64ull << 10},   {"512m", 512ull << 20},         {" 2G ", 2ull << 30},
               {"0", std::nullopt}, {"", std::nullopt},     {"12X", std::nullopt},          {"-5", std::nullopt},
               {"K", std::nullopt}, {"1.5M", std::nullopt}, {"9999999999999", std::nullopt}};
  // K, M and G, in either case, are binary multiples, and surrounding spaces are allowed. Zero, an
  // empty text, an unknown or bare suffix, a sign, a fraction and the 13-digit number all give no
  // value.
  for (const auto& c : cases) EXPECT_EQ(postwick::parseMessageSize(c.text), c.size) << c.text;
  // With no setting, the limit is 256 MiB.
  EXPECT_EQ(postwick::ReceiveLimits{}.maxMessage, 256ull << 20);
}

// The URL forms: TLS from the first byte or after STLS, and the login
// from the URL, the arguments and the netrc file.
TEST(ReceivePop3, UrlFormsRunOverTlsWithTheNetrcLogin) {
  Scratch dir;
  // The password holds a space, so the netrc entry quotes it; ScopedEnv points NETRC at this file
  // for the test's duration.
  const std::string netrc = dir.write("netrc", "machine mail.example.jp login taro password \"p4ss word\"\n");
  ::chmod(netrc.c_str(), 0600);
  ScopedEnv env("NETRC", netrc);
  const std::string greeting = "+OK ready\r\n";
  const std::string login = "+OK\r\n+OK logged in\r\n+OK 2 320\r\n" + kQuit;
  const std::string statOk = "USER taro\r\nPASS p4ss word\r\nSTAT\r\nQUIT\r\n";
  const struct {
    std::string server, user, password;
    std::string script;
    std::string tlsFailure;
    int port;
    // pop3s starts TLS at once on port 995. A plain URL sends STLS first, on port 110 or the port
    // given. A user in the URL wins over the argument. Failures found before connecting leave port
    // 0 and an empty transcript. A password without a user is rejected, and a password echoed back
    // is masked.
    std::string sent, text;
  } cases[] = {
      {"pop3s://mail.example.jp", "", "", greeting + login, "", 995, "<TLS mail.example.jp>" + statOk, ""},
      {"POP3://mail.example.jp:1110", "", "", greeting + "+OK begin TLS\r\n" + login, "", 1110,
       "STLS\r\n<TLS mail.example.jp>" + statOk, ""},
      {"pop3s://taro@mail.example.jp", "ignored", "", greeting + login, "", 995, "<TLS mail.example.jp>" + statOk, ""},
      // A password given is used; the netrc file is not asked.
      {"pop3s://mail.example.jp", "hanako", "given", greeting + login, "", 995,
       "<TLS mail.example.jp>USER hanako\r\nPASS given\r\nSTAT\r\nQUIT\r\n", ""},
      // Failures before any login.
      {"pop3://mail.example.jp", "", "", greeting + "-ERR not here\r\n", "", 110, "STLS\r\nQUIT\r\n",
       "STLS refused: -ERR not here"},
      {"pop3://mail.example.jp", "", "", greeting + "+OK begin TLS\r\n", "TLS: certificate not trusted", 110,
       "STLS\r\n<TLS mail.example.jp>", "TLS: certificate not trusted"},
      {"pop3s://mail.example.jp", "", "", "", "TLS: no handshake in time (time-out)", 995, "<TLS mail.example.jp>",
       "TLS: no handshake in time (time-out)"},
      {"pop3s://other.example.jp", "", "", "", "", 0, "", "netrc: no login for other.example.jp"},
      {"pop3s://jiro@mail.example.jp", "", "", "", "", 0, "", "netrc: no password for jiro at mail.example.jp"},
      {"pop3s://mail.example.jp", "", "pw", "", "", 0, "", "Invalid NAME field"},
      {"pop3s://mail.example.jp:0", "", "", "", "", 0, "", "Invalid port number"},
      // A server that repeats the password does not put it into the text.
      {"pop3s://mail.example.jp", "", "", greeting + "+OK\r\n-ERR bad PASS p4ss word\r\n" + kQuit, "", 995,
       "<TLS mail.example.jp>USER taro\r\nPASS p4ss word\r\nQUIT\r\n", "POP3 error -ERR bad PASS ***"},
  };
  const std::string folder = dir.str();
  for (const auto& c : cases) {
    ScriptedPop3 server(c.script);
    server.tlsFailure = c.tlsFailure;
    postwick::Pop3Input in;
    in.server = c.server.c_str();
    in.user = c.user.c_str();
    in.password = c.password.c_str();
    in.command = "STAT";
    in.directory = folder.c_str();
    ResultLines lines;
    std::string text;
    // This overload runs the same dialogue over the scripted server instead of a real connection.
    const int n = postwick::receiveMail(in, server, lines, text);
    EXPECT_EQ(text, c.text) << c.server;
    EXPECT_EQ(server.transcript(), c.sent) << c.server;
    EXPECT_EQ(server.port, c.port) << c.server;
    // A clean STAT returns 1; any failure returns 0.
    EXPECT_EQ(n, c.text.empty() ? 1 : 0) << c.server;
  }
}

// Names match in any case. STAT matches by prefix, so STATUS parses as Other, while SAVEALL must
// match whole. A range needs 1 ≤ first ≤ last, and the LIST argument is not checked. The whole
// text may be at most 63 characters: "LIST " plus 58 digits passes, plus 59 fails.
TEST(ReceivePop3, CommandsParse) {
  using K = postwick::Pop3Command::Kind;
  const struct {
    std::string text;
    std::optional<K> kind;
    long first = 0, last = 0;
  } cases[] = {
      {"STAT", K::Stat},
      {"stat", K::Stat},
      {"STATUS", K::Other},  // matched by "STAT", then does nothing
      {"LIST", K::List},
      {"LIST 5", K::List, 5},  // not checked
      {"list x", K::List},
      {"SAVEALL", K::SaveAll},
      {"SaveAllD", K::SaveAllDelete},
      {"SAVEALLX", K::Other},
      {"SAVE 1", K::Save, 1, 1},
      {"SAVE 2-5", K::Save, 2, 5},
      {"SAVE  3 - 4 ", K::Save, 3, 4},
      {"SAVD 7", K::SaveDelete, 7, 7},
      {"DELE 1-2", K::Delete, 1, 2},
      {"DELE 2-2", K::Delete, 2, 2},
      {"SAVE 0", std::nullopt},
      {"DELE 3-2", std::nullopt},
      {"SAVE", std::nullopt},
      {"SAVE ", std::nullopt},
      {"SAVE 1-", std::nullopt},
      {"SAVE 1x", std::nullopt},
      {"SAVE -1", std::nullopt},
      {"SAVE 1234567890", std::nullopt},
      {"RETR 1", std::nullopt},
      {"", std::nullopt},
      {"LIST " + std::string(58, '1'), K::List},
      {"LIST " + std::string(59, '1'), std::nullopt},  // 64 characters
  };
  for (const auto& c : cases) {
    const auto p = postwick::parsePop3Command(c.text);
    ASSERT_EQ(p.has_value(), c.kind.has_value()) << c.text;
    if (!p) continue;
    EXPECT_EQ(p->kind, *c.kind) << c.text;
    // A first of 0 means the case checks only the kind.
    if (c.first) {
      EXPECT_EQ(p->first, c.first) << c.text;
      // For LIST, only first is compared.
      if (p->kind != K::List) {
        EXPECT_EQ(p->last, c.last ? c.last : c.first) << c.text;
      }
    }
  }
}
