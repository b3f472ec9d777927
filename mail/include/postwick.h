/*
 * postwick.h - the whole public interface of the Postwick mail library.
 *
 * Postwick sends mail over SMTP: Japanese text (Shift_JIS / code page 932 on
 * input) goes out as ISO-2022-JP with MIME encoded-word headers, and files go
 * out as base64 attachments of a multipart/mixed message.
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
 * fine. No export throws, and no export keeps state between calls, so several
 * threads may call them at once.
 */
#ifndef POSTWICK_H
#define POSTWICK_H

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
 *   server       host name or address, optionally a TAB and a port (default 25)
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
 *
 * Waits at most 30 seconds for the connection and 60 seconds for each reply.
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

#ifdef __cplusplus
}
#endif

#endif /* POSTWICK_H */
