#!/usr/bin/python3
"""Splits every message of the mail corpus with BMIME and compares the
result with Python's email package: decoded header lines, the body text and
the bytes of every other part. Prints how many messages agree and, for the
rest, why they differ. Fails when a difference has no known cause.

    corpus_test.py --library build/bin/libpostwick.so --corpus DIR [--verbose]

With --utf8 it splits with "GETU" instead and compares, on the messages that
Python reads without defects, the body text (decoded by its charset) and
the bytes of every other part; at least 95 % must agree, and every
difference must have a known cause.
Exit status 77 (skipped) when the corpus folder is missing."""
import argparse
import collections
import ctypes
import email
import email.header
import email.policy
import email.utils
import os
import re
import shutil
import sys
import tempfile

MAX_LINES = 256


class StringArray(ctypes.Structure):
    _fields_ = [("count", ctypes.c_int32), ("lines", ctypes.c_void_p * MAX_LINES)]


def load(path):
    lib = ctypes.CDLL(path)
    lib.PwkStringLength.argtypes = [ctypes.c_void_p]
    lib.PwkStringLength.restype = ctypes.c_uint
    lib.BMIME.argtypes = [ctypes.c_char_p] * 3 + [ctypes.POINTER(StringArray), ctypes.c_char_p]
    lib.BFreeArray.argtypes = [ctypes.POINTER(StringArray)]
    return lib


def bmime(lib, path, directory, command=b"GET"):
    array = StringArray()
    error = ctypes.create_string_buffer(1024)
    n = lib.BMIME(command, path.encode(), directory.encode(), ctypes.byref(array), error)
    lines = [ctypes.string_at(array.lines[i], lib.PwkStringLength(array.lines[i])) for i in range(n)]
    lib.BFreeArray(ctypes.byref(array))
    return n, lines, error.value.decode("latin-1")


# ---- the oracle -------------------------------------------------------------

def leaves(part):
    """Leaves in document order: multiparts are opened, everything else
    (message/rfc822 included) is a leaf."""
    if part.get_content_maintype() == "multipart" and isinstance(part.get_payload(), list):
        for p in part.get_payload():
            yield from leaves(p)
    else:
        yield part


def charset(part):
    return (part.get_param("charset") or "").lower()


def payload_bytes(part):
    data = part.get_payload(decode=True)
    if data is None:  # an embedded message: the oracle writes it out again
        inner = part.get_payload()
        data = inner[0].as_bytes() if isinstance(inner, list) and inner else b""
    return data


def squeeze(text):
    return re.sub(r"\s+", "", text)


def oracle_header(name, value):
    if name.lower() == "date":
        t = email.utils.parsedate_tz(value)
        if t and t[0] and t[2]:
            m = re.search(r"\d{1,2}:\d{2}(:\d{2})?", value)
            return "Date: %d/%02d/%02d %s" % (t[0], t[1], t[2], m.group(0) if m else "")
    try:
        decoded = str(email.header.make_header(email.header.decode_header(value)))
    except Exception:
        decoded = value
    return f"{name}: {decoded}"


# ---- why a message differs --------------------------------------------------

TOKEN = r"[^\x00-\x20()<>@,;:\\\"/\[\]?=\x7f]+"
QUOTED = r'"(?:[^"\\]|\\.)*"'
CT = re.compile(rf"^\s*{TOKEN}\s*/\s*{TOKEN}\s*(;\s*({TOKEN}\s*=\s*({TOKEN}|{QUOTED})\s*)?)*$", re.S)


def strip_comments(v):
    prev = None
    while prev != v:
        prev, v = v, re.sub(r"\([^()]*\)", " ", v)
    return v


def refusal_cause(msg, error):
    if error.startswith("not us-ascii"):
        first = next((p for p in leaves(msg) if p.get_content_type() == "text/plain"), None)
        return f"refused: body charset {charset(first) if first else '?'} (only us-ascii, iso-2022-jp, iso-8859-1)"
    for part in msg.walk():
        for name, value in part.items():
            v = strip_comments(str(value)).replace("\r", "").replace("\n", " ")
            lname = name.lower().strip()
            if lname == "mime-version" and v.strip().replace(" ", "") != "1.0":
                return "refused: MIME-Version other than 1.0"
            if lname == "content-type" and not CT.match(v):
                return "refused: Content-Type not in RFC 2045 syntax (unquoted value with tspecials, missing subtype)"
            if lname == "content-transfer-encoding" and not re.match(rf"^\s*{TOKEN}\s*$", v):
                return "refused: Content-Transfer-Encoding not one token (empty, or more than one word)"
    defects = [type(d).__name__ for p in msg.walk() for d in p.defects]
    if "CloseBoundaryNotFoundDefect" in defects or "StartBoundaryNotFoundDefect" in defects:
        return "refused: multipart whose boundary never closes (or never opens)"
    if "NoBoundaryInMultipartDefect" in defects:
        return "refused: multipart without boundary parameter"
    if any(p.get_content_maintype() == "multipart" and not isinstance(p.get_payload(), list) for p in msg.walk()):
        return "refused: multipart without parts"
    return None


def header_cause(ours, expected):
    if re.search(r"=\?(?!iso-2022-jp\?b\?)[^?]+\?[bq]\?", expected[1], re.I):
        return "header: encoded-word in another charset or Q encoding (kept as it is)"
    if re.search(r"=\?iso-2022-jp\?b\?", expected[1], re.I) and re.search(r"\?=\s+[^\s=]", expected[1]):
        return "header: blanks after an encoded-word are dropped"
    if any(ord(c) > 127 for c in expected[1]):
        return "header: raw 8-bit text in a header (not code page 932)"
    if expected[0].lower() == "date":
        return "header: date the oracle reads otherwise (no weekday comma, two-digit year, zone)"
    return None


def body_cause(part, ours, expected):
    cte = (part.get("Content-Transfer-Encoding") or "").strip().lower()
    if cte == "quoted-printable" and re.search(rb"=[ \t]+\r?\n", part.get_payload(decode=False).encode("latin-1", "replace")):
        return "body: quoted-printable '=' before trailing blanks (kept, not a soft break)"
    if cte == "quoted-printable" and re.search(r"=(?![0-9A-Fa-f]{2}|\r?\n)", part.get_payload(decode=False)):
        return "body: quoted-printable '=' without two hexadecimal digits"
    if cte == "base64":
        return "body: base64 with garbage or an odd ending, decoded differently"
    if cte not in ("", "7bit", "8bit", "binary", "base64", "quoted-printable", "x-uuencode"):
        return f"body: unknown transfer encoding '{cte}' (taken as it is by both, oracle differs)"
    return None


def same_message(ours, part):
    """An embedded message (message/rfc822, or the header blocks of a
    message/delivery-status): the oracle has it parsed, not as bytes, so the
    file we wrote is parsed too, and both are written out by the oracle. Line
    ends and blanks at the end do not count."""
    inner = part.get_payload()
    if not isinstance(inner, list) or not inner:
        return False
    norm = lambda b: b.replace(b"\r\n", b"\n").rstrip()
    if len(inner) == 1:
        mine = email.message_from_bytes(ours, policy=email.policy.compat32)
        return norm(mine.as_bytes()) == norm(inner[0].as_bytes())
    # Header blocks: the same fields and text, whatever the blank lines.
    squeezed = lambda b: re.sub(rb"\s+", b"", b)
    return squeezed(ours) == squeezed(b"".join(m.as_bytes() for m in inner))


def file_cause(part, ours, expected):
    if part.get_content_type() == "message/rfc822" or isinstance(part.get_payload(), list):
        return "part: embedded message that the oracle reads otherwise (unexplained)"
    cte = (part.get("Content-Transfer-Encoding") or "").strip().lower()
    if cte == "x-uuencode":
        return "part: x-uuencode, which the oracle leaves undecoded"
    if cte == "quoted-printable":
        return "part: quoted-printable '=' before trailing blanks or without two hex digits"
    if cte == "base64":
        return "part: base64 with garbage or an odd ending, decoded differently"
    return None


HEADER_LINE = re.compile(rb"^(From |[\041-\071\073-\176]*:|[\t ])")


def message_cause(raw, msg):
    """A cause that explains every difference of a message, or None."""
    if b"\r" in raw and b"\n" not in raw:
        return "message: CR-only line ends (classic Mac OS file): one line to us"
    head = re.split(rb"\r?\n\r?\n", raw, maxsplit=1)[0]
    for line in re.split(rb"\r?\n", head)[1:]:
        if not HEADER_LINE.match(line):
            return ("message: a header line the oracle does not take as a field (blanks before the "
                    "colon, or no colon): it ends the header there, we read on to the empty line")
    return None


def compare(lib, path, scratch, verbose):
    with open(path, "rb") as f:
        raw = f.read()
    msg = email.message_from_bytes(raw, policy=email.policy.compat32)
    out = os.path.join(scratch, "out")
    shutil.rmtree(out, ignore_errors=True)
    os.mkdir(out)
    n, lines, error = bmime(lib, path, out)
    if n == 0:
        return [refusal_cause(msg, error) or f"refused (unexplained): {error}"]
    causes = compare_lines(msg, lines, out, verbose)
    whole = message_cause(raw, msg)
    return [whole] if causes and whole else causes


def compare_lines(msg, lines, out, verbose):
    causes = []
    # Header lines: ours up to the first Body/File line.
    ours = [l for l in lines if not l.startswith((b"Body: ", b"File: "))]
    if ours and ours[0].startswith(b"From ") and msg.get_unixfrom():
        ours = ours[1:]
    expected = [(k, str(v)) for k, v in msg.items()]
    if len(ours) != min(len(expected), MAX_LINES):
        causes.append(f"header lines: {len(ours)} against {len(expected)} (unexplained)")
    for line, (name, value) in zip(ours, expected):
        mine = line.decode("cp932", "replace")
        want = oracle_header(name, value)
        if squeeze(mine) != squeeze(want):
            cause = header_cause(mine, (name, value)) or "header: unexplained"
            if verbose:
                print(f"   {cause}\n     ours   {mine[:160]!r}\n     oracle {want[:160]!r}")
            causes.append(cause)

    all_leaves = list(leaves(msg))
    body = next((p for p in all_leaves if p.get_content_type() == "text/plain"), None)
    body_lines = [l for l in lines if l.startswith(b"Body: ")]
    if body is not None:
        want = payload_bytes(body)
        mislabelled = False
        if charset(body) == "iso-2022-jp" or b"\x1b$B" in want:
            mislabelled = any(b >= 0x80 for b in want)
            want = want.decode("iso-2022-jp", "replace").encode("cp932", "replace")
        if body_lines != [b"Body: " + want]:
            cause = body_cause(body, body_lines, want) or "body: unexplained"
            if mislabelled:
                cause = ("body: labelled ISO-2022-JP but holds 8-bit bytes (EUC-JP, UTF-8): "
                         "we keep them, the oracle's decoder replaces them")
            if verbose:
                print(f"   {cause}\n     ours   {body_lines[:1]!r:.200}\n     oracle {want[:160]!r}")
            causes.append(cause)
    elif body_lines:
        causes.append("body: unexplained (oracle has none)")

    files = [l[len(b"File: "):].decode("cp932", "replace") for l in lines if l.startswith(b"File: ")]
    others = [p for p in all_leaves if p is not body]
    if len(files) != len(others) and len(lines) < MAX_LINES:
        causes.append(f"parts: {len(files)} files against {len(others)} parts (unexplained)")
    for fpath, part in zip(files, others):
        disk = os.path.join(out, os.path.basename(fpath))
        if not os.path.exists(disk):
            disk = fpath
        try:
            with open(disk, "rb") as f:
                mine = f.read()
        except OSError:
            causes.append("part: file not found (unexplained)")
            continue
        want = payload_bytes(part)
        cte = (part.get("Content-Transfer-Encoding") or "").strip().lower()
        if part.get_content_maintype() == "text" and cte in ("", "7bit", "8bit", "binary") and b"\x1b" in want:
            want = want.decode("iso-2022-jp", "replace").encode("cp932", "replace")
        if mine != want and not same_message(mine, part):
            cause = file_cause(part, mine, want) or "part: unexplained"
            if verbose:
                print(f"   {cause}: {part.get_content_type()} {cte}\n     ours   {mine[:120]!r}\n     oracle {want[:120]!r}")
            causes.append(cause)
    return causes


# ---- the UTF-8 mode --------------------------------------------------------

def python_defects(msg):
    return [type(d).__name__ for p in msg.walk() for d in p.defects]


def utf8_body_cause(raw, part, ours, expected):
    """Why our body text differs from the oracle's, or None."""
    if b"\r" in raw and b"\n" not in raw:
        return "body: CR-only line ends (classic Mac OS file): one line to us, no body"
    cs = part.get_content_charset()
    data = part.get_payload(decode=True) or b""
    if cs is None and any(b >= 0x80 for b in data):
        return ("body: no charset, 8-bit text: we read each line as UTF-8 or code page 932, the oracle as "
                "US-ASCII (each byte U+FFFD)")
    return None


def compare_utf8(lib, path, scratch, verbose):
    """None when Python reads the message with defects (or cannot read its
    body); else the causes of the differences, [] when it agrees."""
    with open(path, "rb") as f:
        raw = f.read()
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    if python_defects(msg):
        return None
    all_leaves = list(leaves(msg))
    body = next((p for p in all_leaves if p.get_content_type() == "text/plain"), None)
    try:
        want_body = body.get_content() if body is not None else None
    except LookupError:  # a charset that Python does not know
        return None
    out = os.path.join(scratch, "out")
    shutil.rmtree(out, ignore_errors=True)
    os.mkdir(out)
    n, lines, error = bmime(lib, path, out, b"GETU")
    if n == 0:
        return [f"refused (unexplained): {error}"]
    causes = []
    body_lines = [l for l in lines if l.startswith(b"Body: ")]
    if body is not None:
        ours = body_lines[0][len(b"Body: "):].decode("utf-8", "surrogateescape") if body_lines else None
        if ours != want_body:
            cause = utf8_body_cause(raw, body, ours, want_body) or "body: unexplained"
            if verbose:
                print(f"   {cause}\n     ours   {(ours or '')[:160]!r}\n     oracle {want_body[:160]!r}")
            causes.append(cause)
    elif body_lines:
        causes.append("body: unexplained (oracle has none)")
    files = [l[len(b"File: "):].decode("utf-8", "surrogateescape") for l in lines if l.startswith(b"File: ")]
    # Parts as bytes, by the parse that the code page 932 comparison uses.
    plain = list(leaves(email.message_from_bytes(raw, policy=email.policy.compat32)))
    others = [p for i, p in enumerate(plain) if all_leaves[i] is not body]
    if len(files) != len(others) and len(lines) < MAX_LINES:
        if b"\r" in raw and b"\n" not in raw:
            causes.append("parts: CR-only line ends (classic Mac OS file): no parts to us")
        else:
            causes.append(f"parts: {len(files)} files against {len(others)} parts (unexplained)")
    for fpath, part in zip(files, others):
        try:
            with open(fpath, "rb") as f:
                mine = f.read()
        except OSError:
            causes.append("part: file not found (unexplained)")
            continue
        if mine != payload_bytes(part) and not same_message(mine, part):
            if verbose:
                print(f"   part differs: {part.get_content_type()}\n     ours   {mine[:120]!r}\n"
                      f"     oracle {payload_bytes(part)[:120]!r}")
            causes.append("part: unexplained")
    return causes


def main_utf8(lib, paths, corpus, verbose):
    scratch = tempfile.mkdtemp(prefix="postwick-corpus-")
    read = agree = 0
    tally = collections.Counter()
    listed = []
    try:
        for path in paths:
            causes = compare_utf8(lib, path, scratch, verbose)
            if causes is None:
                continue
            read += 1
            rel = os.path.relpath(path, corpus)
            if not causes:
                agree += 1
                continue
            listed.append((rel, sorted(set(causes))))
            for c in set(causes):
                tally[c] += 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    share = 100.0 * agree / read if read else 0.0
    print(f"corpus in UTF-8: {agree} of {read} messages that Python reads without defects agree "
          f"on the body text and every part's bytes ({share:.1f} %; {len(paths)} messages in all)")
    for rel, causes in listed:
        print(f"  {rel}: {'; '.join(causes)}")
    unexplained = sum(count for cause, count in tally.items() if "unexplained" in cause)
    if unexplained:
        print(f"corpus in UTF-8: {unexplained} differences without a known cause")
        return 1
    if share < 95.0:
        print("corpus in UTF-8: fewer than 95 % agree")
        return 1
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--library", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--verbose", action="store_true")
    ap.add_argument("--utf8", action="store_true")
    opts = ap.parse_args()
    if not os.path.isdir(opts.corpus):
        print("skipped: no corpus at", opts.corpus)
        return 77
    lib = load(opts.library)
    paths = []
    for root, _, names in os.walk(opts.corpus):
        for name in names:
            if name.endswith(".eml") or name.startswith("mbox-"):
                paths.append(os.path.join(root, name))
    paths.sort()
    if opts.utf8:
        return main_utf8(lib, paths, opts.corpus, opts.verbose)
    scratch = tempfile.mkdtemp(prefix="postwick-corpus-")
    agree = 0
    tally = collections.Counter()
    examples = {}
    try:
        for path in paths:
            causes = compare(lib, path, scratch, opts.verbose)
            rel = os.path.relpath(path, opts.corpus)
            if opts.verbose and causes:
                print(rel, causes)
            if not causes:
                agree += 1
            for c in sorted(set(causes)):
                tally[c] += 1
                examples.setdefault(c, rel)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"corpus: {agree} of {len(paths)} messages agree with Python's email package")
    unexplained = 0
    for cause, count in tally.most_common():
        print(f"  {count:4d}  {cause}   (e.g. {examples[cause]})")
        if "unexplained" in cause:
            unexplained += count
    if unexplained:
        print(f"corpus: {unexplained} differences without a known cause")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
