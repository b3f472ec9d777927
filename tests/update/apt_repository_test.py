"""vantor-update against a local APT repository in a folder.

Two versions of a package "vantor" (1.0.0 and 1.1.0) in a flat repository,
APT pointed at it through a configuration file of its own (APT_CONFIG: its
own sources list, lists, caches and status file; the machine's sources and
settings are not read) and dpkg through a database of its own
(DPKG_ADMINDIR), which says which version is installed and which files it
owns. The updater then gives each of its three answers.

  apt_repository_test.py UPDATER            the test
  apt_repository_test.py UPDATER --setup DIR  only builds the repository in DIR
                                              and prints the environment to use
"""
import os
import shutil
import subprocess
import sys
import tempfile


def build_package(work, version):
    root = os.path.join(work, "pkg-" + version)
    os.makedirs(os.path.join(root, "DEBIAN"))
    with open(os.path.join(root, "DEBIAN", "control"), "w") as f:
        f.write("Package: vantor\nVersion: %s\nArchitecture: all\n"
                "Maintainer: Test <test@localhost>\nDescription: test package\n" % version)
    deb = os.path.join(work, "repo", "vantor_%s_all.deb" % version)
    subprocess.run(["dpkg-deb", "--root-owner-group", "--build", root, deb],
                   check=True, stdout=subprocess.DEVNULL)


def set_installed(work, version, owned_path):
    """The fake dpkg database: vantor VERSION installed, owning OWNED_PATH."""
    admin = os.path.join(work, "dpkg")
    with open(os.path.join(admin, "status"), "w") as f:
        f.write("Package: vantor\nStatus: install ok installed\nPriority: optional\n"
                "Version: %s\nArchitecture: all\nMaintainer: Test <test@localhost>\n"
                "Description: test package\n\n" % version)
    with open(os.path.join(admin, "info", "vantor.list"), "w") as f:
        f.write("/.\n%s\n%s\n" % (os.path.dirname(owned_path), owned_path))


def setup(work, program):
    os.makedirs(os.path.join(work, "repo"))
    for version in ("1.0.0", "1.1.0"):
        build_package(work, version)
    with open(os.path.join(work, "repo", "Packages"), "w") as f:
        subprocess.run(["dpkg-scanpackages", "--multiversion", ".", "/dev/null"],
                       cwd=os.path.join(work, "repo"), stdout=f, stderr=subprocess.DEVNULL, check=True)
    for d in ("dpkg/info", "dpkg/updates", "lists/partial", "cache/archives/partial",
              "state", "parts", "sourceparts", "preferences.d"):
        os.makedirs(os.path.join(work, d), exist_ok=True)
    open(os.path.join(work, "dpkg", "available"), "w").close()
    set_installed(work, "1.0.0", program)
    with open(os.path.join(work, "sources.list"), "w") as f:
        f.write("deb [trusted=yes] file:%s ./\n" % os.path.join(work, "repo"))
    conf = os.path.join(work, "apt.conf")
    with open(conf, "w") as f:
        f.write('\n'.join([
            'Dir::Etc::main "/dev/null";',
            'Dir::Etc::parts "%s/parts";' % work,
            'Dir::Etc::sourcelist "%s/sources.list";' % work,
            'Dir::Etc::sourceparts "%s/sourceparts";' % work,
            'Dir::Etc::preferences "/dev/null";',
            'Dir::Etc::preferencesparts "%s/preferences.d";' % work,
            'Dir::State "%s/state";' % work,
            'Dir::State::lists "%s/lists";' % work,
            'Dir::State::status "%s/dpkg/status";' % work,
            'Dir::Cache "%s/cache";' % work,
            'Dir::Cache::pkgcache "";',
            'Dir::Cache::srcpkgcache "";',
            'Debug::NoLocking "true";',
            'APT::Sandbox::User "root";' if os.geteuid() == 0 else '',
            'Acquire::Languages "none";',
            '']))
    env = dict(os.environ, APT_CONFIG=conf, DPKG_ADMINDIR=os.path.join(work, "dpkg"), LC_ALL="C")
    update = subprocess.run(["apt-get", "-q", "update"], env=env, capture_output=True, text=True, timeout=120)
    if update.returncode != 0:
        raise SystemExit("apt-get update failed:\n" + update.stdout + update.stderr)
    del env["LC_ALL"]
    return env


def main():
    updater = os.path.realpath(sys.argv[1])
    program = os.path.join(os.path.dirname(updater), "vantor")
    if len(sys.argv) == 4 and sys.argv[2] == "--setup":
        env = setup(sys.argv[3], program)
        print("export APT_CONFIG=%s DPKG_ADMINDIR=%s" % (env["APT_CONFIG"], env["DPKG_ADMINDIR"]))
        return 0
    work = tempfile.mkdtemp(prefix="vantor-apt-")
    try:
        env = setup(work, program)
        failures = []

        def answer(expected_status, *wanted):
            r = subprocess.run([updater, "--print", "apt://vantor:Ver.1.0.0.0"], env=env,
                               capture_output=True, text=True, timeout=60)
            if r.returncode != expected_status or any(w not in r.stdout for w in wanted) or r.stderr:
                failures.append("wanted %r (status %d), got status %d:\n%s%s"
                                % (wanted, expected_status, r.returncode, r.stdout, r.stderr))

        answer(0, "新しいバージョン 1.1.0 があります。", "インストールされているバージョン: 1.0.0",
               "sudo apt install vantor")
        set_installed(work, "1.1.0", program)
        answer(0, "お使いのバージョンは最新です。", "インストールされているバージョン: 1.1.0")
        # The package is installed, but this program is not its file.
        set_installed(work, "1.0.0", "/usr/bin/vantor")
        answer(0, "パッケージからインストールされたものではない", program)
        # Nothing was installed: the database is as the test left it.
        with open(os.path.join(work, "dpkg", "status")) as f:
            if "Version: 1.0.0" not in f.read():
                failures.append("the dpkg status changed")
        for f in failures:
            print("FAIL", f)
        return 1 if failures else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
