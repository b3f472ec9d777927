/*
 * postwick.h - the whole public interface of the Postwick mail library.
 *
 * Postwick sends mail over SMTP: Japanese text (Shift_JIS / code page 932 on
 * input) goes out as ISO-2022-JP with MIME encoded-word headers, and files go
 * out as base64 attachments of a multipart/mixed message. It fetches mail
 * over POP3 into files, and splits stored MIME messages into header lines,
 * body text and attachment files.
 *
 * Two layers of exports:
 *   - the plain layer (names beginning with B) takes NUL-terminated strings and
 *     a caller-owned error buffer, and returns an int;
 *   - the automation layer takes every string by reference (a pointer to a
 *     pointer to text) and returns a byte-length string that the library
 *     allocates and the caller frees with PwkFreeString().
 *
 * Calling convention: on x86-64 Linux there is a single calling convention
 * for C functions, so the plain layer ("cdecl") and the automation layer
 * ("stdcall") use the same one. POSTWICK_CALL exists only to mark the
 * functions; it expands to nothing here.
 *
 * All text is passed as bytes in code page 932 (Shift_JIS); plain ASCII is
 * fine. The one exception is the UTF-8 mode of BMIME() (the command words
 * "HEADU", "GETNOFU" and "GETU"), where every text, in and out, is UTF-8.
 * No export throws, and no export keeps state between calls, so several
 * threads may call them at once.
 */
#ifndef POSTWICK_H
#define POSTWICK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(POSTWICK_BUILDING)
#define POSTWICK_API __attribute__((visibility("default")))
#else
#define POSTWICK_API
#endif

#define POSTWICK_CALL

/*
 * Size of the error buffer that every plain-layer export needs, NUL included.
 * An export never writes more than this many bytes into the buffer; a longer
 * message (for example "File notfound  " followed by a long path) is cut.
 */
#define POSTWICK_ERROR_SIZE 1024

/*
 * Longest text, in bytes, that SendMail() and SendMailEx() return. A longer
 * failure text is cut to this length.
 */
#define POSTWICK_RESULT_MAX 79

/*
 * Byte-length string returned by the automation layer. The pointer points at
 * the first byte of the text; a 32-bit unsigned byte count sits in the four
 * bytes before it and a NUL byte follows the text, so it can also be read as
 * a C string. Free it with PwkFreeString(). NULL means the library could not
 * allocate the result; treat it as a failure.
 */
typedef char* PwkString;

/* Number of bytes in s, not counting the trailing NUL; 0 for NULL. */
POSTWICK_API unsigned int POSTWICK_CALL PwkStringLength(const char* s);

/* Frees a string returned by the automation layer. NULL is allowed. */
POSTWICK_API void POSTWICK_CALL PwkFreeString(PwkString s);

/*
 * Sends one message.
 *
 *   server       host name or address, optionally a TAB and a port (default
 *                25): plain SMTP with HELO, no TLS, no login. Or a submission
 *                server as a URL:
 *                  smtp://[user@]host[:port]   EHLO, then STARTTLS, which the
 *                                              server must offer (port 587)
 *                  smtps://[user@]host[:port]  TLS from the first byte (465)
 *                The host may be an IPv6 address in brackets; an "@" in user
 *                may be written %40. The password is never part of the URL:
 *                it comes from the netrc file (the file named by the NETRC
 *                variable, else ~/.netrc; one that its group or others may
 *                access is refused), "machine host login user password pass"
 *                or "default ...". With a login, AUTH PLAIN or AUTH LOGIN is
 *                used, only over TLS. The server's certificate must be valid
 *                for host and come from a CA in the system's trust store or
 *                in the PEM file named by the POSTWICK_CA_FILE variable.
 *   to           TAB-separated recipient items:
 *                  an address                "Name <user@host>" or "user@host"
 *                  the keywords              "cc", "bcc", "reply-to" (set the
 *                                            kind of the items after them)
 *                  the prefixes              ">to:", ">cc:", ">bcc:" (set the
 *                                            kind of this item and later ones)
 *                  a header line             ">Name: value" (Name in printable
 *                                            ASCII without spaces; other
 *                                            items that begin with '>' give
 *                                            "TO filed invalid " + the item)
 *   from         sender, "Name <user@host>" or "user@host"; may be NULL
 *   subject      may be NULL
 *   body         may be NULL
 *   attachments  TAB-separated file paths; may be NULL or empty. A path is
 *                code page 932 text like the rest: it names the file whose
 *                name is those characters in UTF-8, or else the file whose
 *                name is the path's own bytes. The part is named after the
 *                path's last component, as MIME encoded-words when Japanese.
 *   error        caller buffer of at least POSTWICK_ERROR_SIZE bytes
 *
 * Returns 1 when the message was handed to the server; the buffer then holds
 * the server's last reply line (79 characters at most). Returns 0 on failure
 * with the reason in the buffer. Without a buffer it returns 0 at once.
 * With a URL every reply is read whole and must carry the code its step
 * expects: a message that the server refuses after its data gives 0.
 *
 * Waits at most 30 seconds for the connection, 30 seconds for a TLS
 * handshake and 60 seconds for each reply.
 */
POSTWICK_API int POSTWICK_CALL BSendMail(const char* server, const char* to, const char* from, const char* subject,
                                         const char* body, const char* attachments, char* error);

/*
 * BSendMail() for callers that pass strings by reference. A NULL reference or
 * a reference to NULL counts as an absent string. Returns an empty string on
 * success, else the failure text cut to POSTWICK_RESULT_MAX bytes.
 */
POSTWICK_API PwkString POSTWICK_CALL SendMail(const char* const* server, const char* const* to, const char* const* from,
                                              const char* const* subject, const char* const* body,
                                              const char* const* attachments);

/*
 * Hands a message to the background sender instead of sending it: writes a
 * job file with the prefix "BAS" in the temporary directory and starts the
 * program "Relaysend.exe", found on PATH, with the arguments "/d" and the
 * file's path, without waiting for it. Every text but the body becomes one
 * line of the job file, so a CR or LF in any of them is refused. Returns an
 * empty string when the program started, else the failure text.
 */
POSTWICK_API PwkString POSTWICK_CALL SendMailEx(const char* const* firstLine, const char* const* server,
                                                const char* const* to, const char* const* from,
                                                const char* const* subject, const char* const* body,
                                                const char* const* attachments);

/* ------------------------------------------------------------------------
 * Receiving
 * ------------------------------------------------------------------------ */

/* Most lines that BPOP3() and BMIME() return. */
#define POSTWICK_MAX_LINES 256

/*
 * The result lines of BPOP3() and BMIME(), in an array that the caller
 * provides. The library sets the count (also the function's result) and
 * the first count pointers, and sets the others to NULL. Each line is a
 * PwkString allocated by the library: a C string whose byte count
 * PwkStringLength() gives (a "Body: " line may hold NUL bytes). A line may
 * be NULL ("no line", for example a message that SAVEALL could not save).
 * Give the lines back with BFreeArray().
 */
typedef struct PwkStringArray {
  int32_t count;
  PwkString lines[POSTWICK_MAX_LINES];
} PwkStringArray;

/*
 * Runs one POP3 session: logs in, carries out the command, logs out.
 *
 *   server     host name or address, optionally a TAB and a port (default
 *              110): plain POP3, USER and PASS in clear text. Or a URL:
 *                pop3s://[user@]host[:port]  TLS from the first byte (995)
 *                pop3://[user@]host[:port]   STLS, which the server must
 *                                            accept (110)
 *              with the host and user as BSendMail() takes them. The
 *              server's certificate is checked as BSendMail() checks it
 *              (the system's trust store and POSTWICK_CA_FILE). The login
 *              is the URL's user, else user; the password is password,
 *              else the netrc file's for that login (as BSendMail() finds
 *              it: with neither a user nor a password given, the netrc
 *              entry for host gives both).
 *   user, password
 *              must not be empty with the plain form; may be with a URL
 *   command    in any case, at most 63 characters:
 *                "STAT"          one line: message count and size as the
 *                                server gave them
 *                "LIST"          one line per message: its Subject, From and
 *                "LIST N"        Date header lines (encoded-words decoded to
 *                "LIST N-M"      Shift_JIS, the date as "Date: yyyy/mm/dd
 *                                time") joined by TABs; NULL when the message
 *                                has none of them. At most 256 messages.
 *                "SAVE N[-M]"    saves messages N to M, each into a new file
 *                                "B21xxxxxx" in directory, until one fails;
 *                                one line per file: its path
 *                "SAVD N[-M]"    SAVE, then deletes the saved messages
 *                "SAVEALL"       saves messages 1 to 255 at most; one line
 *                                per message, NULL for one that failed
 *                "SAVEALLD"      SAVEALL, then deletes the saved messages
 *                "DELE N[-M]"    deletes; returns 0 with the text
 *                                "N message(s) deleted" in error
 *   directory  where saved messages go; NULL or a text beginning with a space
 *              means the system temporary folder (TMPDIR, else /tmp)
 *   result     the lines
 *   error      caller buffer of at least POSTWICK_ERROR_SIZE bytes
 *
 * Returns the number of lines, 0 on failure with the reason in error (texts
 * of save and delete failures are added one after another). A saved file
 * holds the message as the server sent it, each line ended by CR LF, dots
 * undone; lines of any length are saved whole, and a message never goes
 * through memory whole.
 *
 * A message larger than POSTWICK_MAX_MESSAGE_SIZE bytes (the variable:
 * a number of bytes, or of KiB, MiB or GiB with the suffix K, M or G;
 * default 256M) is not saved and stays on the server: SAVEALL and SAVEALLD
 * ask the server for the sizes when the mailbox is larger than that and
 * pass such messages over ("message N of S bytes larger than the limit of
 * L bytes: not saved"; its line is NULL).
 *
 * Waits at most 30 seconds for the connection, 30 seconds for a TLS
 * handshake and 60 seconds for each reply; a message must also come at
 * 4 KiB a second on average after its first 60 seconds. The first time the
 * server fails (a wait runs out, the connection breaks, or a reply grows
 * beyond the size limit) ends the session at once: no further command is
 * sent on that connection, not even QUIT, so the server deletes nothing;
 * the files saved so far stay and are the lines (SAVEALL's count then ends
 * at the last message saved), and error says what failed, for example
 * "POP3 error no data (time-out)". DELE then gives "0 message(s) deleted: "
 * and that text.
 */
POSTWICK_API int POSTWICK_CALL BPOP3(const char* server, const char* user, const char* password, const char* command,
                                     const char* directory, PwkStringArray* result, char* error);

/*
 * Splits a stored MIME message.
 *
 *   command    "GET", "GETNOF" or "HEAD", in any case, at most 63 characters
 *              (another text that begins with "GET" or "HEAD" counts as
 *              "GET"); or "GETU", "GETNOFU" or "HEADU" for the same in the
 *              UTF-8 mode (below)
 *   path       the mail file
 *   directory  where attachment files go; NULL or a text beginning with a
 *              space means the system temporary folder
 *
 * The lines: the message's header lines (folded lines joined, encoded-words
 * decoded to Shift_JIS, the Date line as "Date: yyyy/mm/dd time"), then for
 * the parts in document order:
 *   - the first text/plain part: "Body: " followed by its decoded text, line
 *     ends included (HEAD: "Body-Length: N", N counting "Body: " too);
 *   - every other part, "File: " followed by the path of the file it was
 *     saved to (HEAD: "File-Length: N name"; GETNOF: nothing, no file).
 * A part's file is named after its "name" parameter: only the name's last
 * path component counts, and when an entry of that name exists, "name(1).ext",
 * "name(2).ext", ... is used; no existing file is ever replaced. A part
 * without a usable name gets a new name "B21xxxxxx". A body in a charset
 * other than US-ASCII, ISO-2022-JP or ISO-8859-1 fails with "not
 * us-ascii,iso-2022-jp,iso-8859-1".
 *
 * The UTF-8 mode ("GETU", "GETNOFU", "HEADU") reads mail in any charset and
 * gives every text in UTF-8, and takes path and directory as UTF-8 (the
 * file system's own bytes):
 *   - header lines: encoded-words of any charset, "B" or "Q", decoded;
 *   - the body: from its charset (any that iconv knows; Shift_JIS as code
 *     page 932); without a charset, in US-ASCII or ISO-2022-JP, or in one
 *     that iconv does not know, each line is read as JIS when it holds an
 *     ESC, else as UTF-8 when it is valid UTF-8, else as code page 932.
 *     Bytes that are not text of the charset become U+FFFD;
 *   - file names: the Content-Disposition "filename", else the Content-Type
 *     "name", with RFC 2231 charsets and continuations and encoded-words
 *     decoded; raw 8-bit names are read as UTF-8 when they are valid UTF-8,
 *     else as code page 932;
 *   - every other part's file holds its bytes as they are (decoded from
 *     base64, quoted-printable or uuencode only).
 *
 * The body is read in pieces: HEAD holds none of it, GET and GETNOF hold it
 * once, as the line they return.
 */
POSTWICK_API int POSTWICK_CALL BMIME(const char* command, const char* path, const char* directory,
                                     PwkStringArray* result, char* error);

/*
 * Frees the lines of an array filled by BPOP3() or BMIME() and sets their
 * pointers to NULL, so a second call frees nothing. Returns the count; a
 * count outside 0-256 frees nothing. NULL returns 0.
 */
POSTWICK_API int POSTWICK_CALL BFreeArray(PwkStringArray* array);

/*
 * Result of RcvMail() and ReadMail(): either one text or an array of texts.
 * Texts are UTF-8 (converted from code page 932; bytes that are not code
 * page 932 become U+FFFD), each a PwkString owned by the variant. Created
 * only by the library; free it with PwkFreeVariant().
 */
#define PWK_VARIANT_STRING 8     /* text holds the text */
#define PWK_VARIANT_ARRAY 0x200C /* elements holds count texts, index 0 first */

typedef struct PwkVariant {
  int32_t type;
  int32_t count;
  PwkString text;
  PwkString* elements;
} PwkVariant;

POSTWICK_API void POSTWICK_CALL PwkFreeVariant(PwkVariant* v);

/*
 * BPOP3() for callers that pass strings by reference. An array of the lines
 * (a NULL line becomes an empty text) when the count is above 0, else a
 * string: the error text (for DELE "N message(s) deleted"). NULL only when
 * not even that could be allocated.
 */
POSTWICK_API PwkVariant* POSTWICK_CALL RcvMail(const char* const* server, const char* const* user,
                                               const char* const* password, const char* const* command,
                                               const char* const* directory);

/*
 * BMIME() "GET" for callers that pass strings by reference ("GETNOF" when
 * fields holds "nofile:" in any case). An empty directory means the system
 * temporary folder. With empty fields, every line; otherwise the fields'
 * first 64 characters are names each ended by ':' (such as "From:Subject:"),
 * and the result holds, for each name in turn, the lines that begin with it
 * (in any case), then the first "Body:" line, then every "File:" line. A
 * string with the error text when there is no line, "invalid file name"
 * when path names no file.
 */
POSTWICK_API PwkVariant* POSTWICK_CALL ReadMail(const char* const* path, const char* const* fields,
                                                const char* const* directory);

#ifdef __cplusplus
}
#endif

#endif /* POSTWICK_H */
