#!/usr/bin/python3
# The package test's "nothing from the tree" check: what it flags in traces written the way
# strace writes them, and in real traces of planted reads, for a tree whose path holds a blank
# and a letter outside ASCII.
import os
import subprocess
import sys
import tempfile
import unittest

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import trace_check  # noqa: E402

# As strace prints it: bytes outside ASCII in octal.
TREE = r"/tmp/Mes projets/pendrake-\303\251"
TREE_PATH = "/tmp/Mes projets/pendrake-é"
BUILD_PATH = TREE_PATH + "/build-test/package-release"
WORK = "/tmp/tmp.Xb12/cwd"


def flagged(*lines):
    checker = trace_check.Checker([TREE_PATH, BUILD_PATH])
    for line in lines:
        checker.line(line.encode())
    return checker.flagged


class FixtureTrace(unittest.TestCase):
    def test_a_listing_that_names_the_tree_passes(self):
        cases = [
            # A Save dialog listing the tree's parent asks each entry's metadata.
            f'7 statx(AT_FDCWD<{WORK}>, "{TREE}", AT_STATX_SYNC_AS_STAT|AT_SYMLINK_NOFOLLOW, '
            "STATX_ALL, {stx_mask=STATX_ALL, stx_mode=S_IFDIR|0755, ...}) = 0",
            '7 newfstatat(12</tmp/Mes projets>, "pendrake-\\303\\251", {st_mode=S_IFDIR|0755, ...}, '
            "AT_SYMLINK_NOFOLLOW) = 0",
            f'7 openat(AT_FDCWD<{WORK}>, "/tmp/Mes projets", O_RDONLY|O_NONBLOCK|O_CLOEXEC|O_DIRECTORY) '
            "= 12</tmp/Mes projets>",
            f'7 lgetxattr("{TREE}", "security.selinux", 0x55d0c, 255) = -1 ENODATA (No data available)',
            f'7 readlinkat(AT_FDCWD<{WORK}>, "{TREE}", 0x7ffd, 4096) = -1 EINVAL (Invalid argument)',
            f'7 access("{TREE}", R_OK) = 0',
            # Names that only start like the tree's, or leave it again.
            f'7 openat(AT_FDCWD<{WORK}>, "{TREE}2/notes.txt", O_RDONLY) = 3</tmp/Mes projets/pendrake-\\303\\2512/notes.txt>',
            f'7 openat(AT_FDCWD<{WORK}>, "{TREE}/../other/notes.txt", O_RDONLY) = -1 ENOENT (No such file or directory)',
            # The process's own files, whatever its arguments say.
            f'7 execve("/usr/bin/pendrake", ["pendrake", "{TREE}/x"], 0x7ffc /* 30 vars */) = 0',
        ]
        for line in cases:
            with self.subTest(line=line):
                self.assertEqual(flagged(line), [])

    def test_what_looks_inside_the_tree_or_the_build_folder_fails(self):
        cases = [
            f'7 openat(AT_FDCWD<{WORK}>, "{TREE}/README.md", O_RDONLY|O_CLOEXEC) = 3<{TREE}/README.md>',
            f'7 openat(AT_FDCWD<{WORK}>, "{TREE}/build-test/package-release/ui/index.html", O_RDONLY) = -1 ENOENT (No such file or directory)',
            # Relative to a descriptor of the parent, or to a working folder in the tree.
            '7 openat(12</tmp/Mes projets>, "pendrake-\\303\\251/src/main.cpp", O_RDONLY) = -1 ENOENT (No such file or directory)',
            f'7 openat(AT_FDCWD<{TREE}>, "README.md", O_RDONLY) = 3<{TREE}/README.md>',
            # Listing, entering or watching the tree's own folder.
            f'7 openat(AT_FDCWD<{WORK}>, "{TREE}", O_RDONLY|O_NONBLOCK|O_CLOEXEC|O_DIRECTORY) = 13<{TREE}>',
            f'7 chdir("{TREE}/build-test") = 0',
            f'7 inotify_add_watch(9<anon_inode:inotify>, "{TREE}", IN_MODIFY|IN_CREATE) = 1',
            f'7 execve("{TREE}/build-test/pendrake", ["pendrake"], 0x7ffc /* 30 vars */) = 0',
            # Metadata of something below it is a look inside.
            f'7 access("{TREE}/.git", F_OK) = -1 ENOENT (No such file or directory)',
            f'7 statx(AT_FDCWD<{WORK}>, "{TREE}/build-test/package-release", AT_STATX_SYNC_AS_STAT, STATX_ALL, 0x7ff) = 0',
            # A link outside that leads in.
            f'7 openat(AT_FDCWD<{WORK}>, "/tmp/shortcut", O_RDONLY) = 3<{TREE}/README.md>',
            # The same bytes in hex, as strace -x prints them.
            f'7 openat(AT_FDCWD<{WORK}>, "/tmp/Mes projets/pendrake-\\xc3\\xa9/README.md", O_RDONLY) = -1 ENOENT (No such file or directory)',
            # A name with a blank in the path, quoted and with commas and brackets.
            f'7 openat(AT_FDCWD<{WORK}>, "{TREE}/a, (b) \\"c\\".tex", O_RDONLY) = -1 ENOENT (No such file or directory)',
        ]
        for line in cases:
            with self.subTest(line=line):
                self.assertEqual(len(flagged(line)), 1)

    def test_a_call_split_by_another_thread_is_read_whole(self):
        lines = [
            f'8 openat(AT_FDCWD<{WORK}>, "{TREE}/manifest/manifest.cpp", O_RDONLY <unfinished ...>',
            f'9 statx(AT_FDCWD<{WORK}>, "/usr/share", 0, STATX_ALL, 0x7ff) = 0',
            "8 <... openat resumed>) = -1 ENOENT (No such file or directory)",
        ]
        self.assertEqual(len(flagged(*lines)), 1)
        self.assertEqual(flagged(lines[1]), [])

    def test_a_relative_path_after_chdir_into_the_tree_fails(self):
        lines = [f'7 chdir("{TREE}") = 0', '7 open("notes.txt", O_RDONLY) = -1 ENOENT (No such file or directory)']
        self.assertEqual(len(flagged(*lines)), 2)


def run_check(trace, *folders):
    return subprocess.run([sys.executable, os.path.join(here, "trace_check.py"), trace, *folders],
                          capture_output=True, text=True)


class RealTrace(unittest.TestCase):
    """Planted reads traced by strace itself, with the options the package test uses."""

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.tree = os.path.join(self.scratch.name, "Mes projets", "pendrake-é")
        os.makedirs(self.tree)
        with open(os.path.join(self.tree, "planted.txt"), "w") as f:
            f.write("planted\n")
        self.trace = os.path.join(self.scratch.name, "trace")

    def tearDown(self):
        self.scratch.cleanup()

    def traced(self, *command):
        subprocess.run(["bash", os.path.join(here, "traced.sh"), self.trace, *command],
                       check=True, stdout=subprocess.DEVNULL)

    def test_listing_the_parent_and_asking_the_trees_metadata_passes(self):
        parent = os.path.dirname(self.tree)
        self.traced("sh", "-c", 'ls -la "$1" && stat "$2"', "sh", parent, self.tree)
        result = run_check(self.trace, self.tree)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_a_planted_read_fails(self):
        cases = {
            "by its path": ["cat", os.path.join(self.tree, "planted.txt")],
            "from a working folder in the tree": ["sh", "-c", 'cd "$1" && cat planted.txt', "sh", self.tree],
            "by listing the tree": ["ls", self.tree],
        }
        for name, command in cases.items():
            with self.subTest(name):
                self.traced(*command)
                result = run_check(self.trace, self.tree)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)

    def test_a_planted_read_of_a_file_in_the_source_tree_fails(self):
        root = os.path.dirname(os.path.dirname(here))
        self.traced("cat", os.path.join(root, "README.md"))
        result = run_check(self.trace, root)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn("README.md", result.stdout)

    def test_a_trace_it_cannot_read_is_an_error_not_a_pass(self):
        with open(self.trace, "w") as f:
            f.write("not a trace\n")
        self.assertEqual(run_check(self.trace, self.tree).returncode, 2)


if __name__ == "__main__":
    unittest.main(verbosity=2)
