"""A folder of its own for a vantor under test: the program (a hard link,
or a copy across file systems) and an empty home, so that its settings,
event log and other files land there and nowhere else."""
import os
import shutil
import tempfile


class ProgramFolder:
    def __init__(self, vantor, prefix):
        self.dir = tempfile.mkdtemp(prefix=prefix)
        self.home = os.path.join(self.dir, "home")
        os.mkdir(self.home)
        self.exe = os.path.join(self.dir, "vantor")
        try:
            os.link(vantor, self.exe)
        except OSError:
            shutil.copy2(vantor, self.exe)

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)
