/* Calls SendMail from C the way a by-reference caller does.
 * Usage: postwick_c_caller HOST PORT [ATTACHMENT]
 * Prints the result text; exits 0 when the result is empty (sent). */
#include <stdio.h>
#include <string.h>

#include "postwick.h"

int main(int argc, char** argv) {
  char server[300];
  const char* serverText = server;
  /* Shift_JIS: "テスト" subject, "山田 <...>" sender, "日本語の本文" body */
  const char* to = "suzuki@example.com\tcc\tsato@example.com";
  const char* from = "\x8e\x52\x93\x63 <yamada@example.com>";
  const char* subject = "C \x83\x65\x83\x58\x83\x67";
  const char* body = "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x96\x7b\x95\xb6\r\n.dot\r\n";
  const char* files = argc > 3 ? argv[3] : "";
  PwkString result;
  unsigned int length;

  if (argc < 3) {
    fprintf(stderr, "usage: %s HOST PORT [ATTACHMENT]\n", argv[0]);
    return 2;
  }
  snprintf(server, sizeof server, "%s\t%s", argv[1], argv[2]);
  result = SendMail(&serverText, &to, &from, &subject, &body, &files);
  if (!result) {
    fprintf(stderr, "no result\n");
    return 1;
  }
  length = PwkStringLength(result);
  printf("result(%u): %s\n", length, result);
  PwkFreeString(result);
  return length == 0 ? 0 : 1;
}
