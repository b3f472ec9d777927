"""What the Python checks against real mail peers share: a list of
failures with check(), a free port on 127.0.0.1, an SMTP sink for Debian's
aiosmtpd, and report() for the exit status.

    sys.path.insert(0, os.path.join(HERE, "..", "support"))
    from mailpeers import Sink, check, failures, free_port, report
"""
import os
import socket

failures = []


def check(what, got, expected):
    """Records a failure when got is not expected (long values cut)."""
    if got != expected:
        failures.append(f"{what}:\n   got      {got!r:.500}\n   expected {expected!r:.500}")


def free_port():
    """A TCP port on 127.0.0.1 that was free a moment ago."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Sink:
    """An aiosmtpd handler that keeps every envelope and, with a folder,
    also writes each message there as 1.eml, 2.eml, ... (whole files only:
    written beside, then renamed)."""

    def __init__(self, folder=None):
        self.envelopes = []
        self.folder = folder

    async def handle_DATA(self, server, session, envelope):
        self.envelopes.append(envelope)
        if self.folder:
            path = os.path.join(self.folder, f"{len(self.envelopes)}.eml")
            with open(path + ".part", "wb") as f:
                f.write(envelope.original_content or envelope.content)
            os.rename(path + ".part", path)
        return "250 OK stored"


def report(passed):
    """Prints the failures, or passed when there were none; the exit status."""
    if failures:
        print("\n".join(failures))
        return 1
    print(passed)
    return 0
