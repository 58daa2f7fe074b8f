#!/usr/bin/python3
# Reads a trace written by tests/package/traced.sh and prints every call that opens, reads,
# lists, watches, runs or changes something inside the given folders. A folder's own
# metadata (stat, access…) is not flagged: a file dialog listing its parent asks that of
# every entry.
#   trace_check.py <trace> <folder>...
# Exits 0 when nothing was flagged, 1 when something was, 2 when the trace cannot be read.
import os
import re
import sys

# Calls that only read an entry's metadata: asked of the folder itself, they do not look in.
METADATA = {
    "stat", "lstat", "newfstatat", "fstatat64", "statx", "access", "faccessat", "faccessat2",
    "readlink", "readlinkat", "statfs", "getxattr", "lgetxattr", "listxattr", "llistxattr",
}
# The (folder descriptor, path) argument pairs of the calls relative to a folder.
AT_PATHS = {
    "openat": [(0, 1)], "openat2": [(0, 1)], "newfstatat": [(0, 1)], "fstatat64": [(0, 1)],
    "statx": [(0, 1)], "faccessat": [(0, 1)], "faccessat2": [(0, 1)], "readlinkat": [(0, 1)],
    "mkdirat": [(0, 1)], "unlinkat": [(0, 1)], "fchmodat": [(0, 1)], "fchownat": [(0, 1)],
    "utimensat": [(0, 1)], "futimesat": [(0, 1)], "mknodat": [(0, 1)], "execveat": [(0, 1)],
    "name_to_handle_at": [(0, 1)], "open_tree": [(0, 1)], "symlinkat": [(1, 2)],
    "renameat": [(0, 1), (2, 3)], "renameat2": [(0, 1), (2, 3)], "linkat": [(0, 1), (2, 3)],
    "fanotify_mark": [(3, 4)],
}
# The path arguments of the other calls. A symbolic link's target is text, not a path used.
PLAIN_PATHS = {
    "open": [0], "creat": [0], "stat": [0], "lstat": [0], "access": [0], "readlink": [0],
    "execve": [0], "chdir": [0], "mkdir": [0], "rmdir": [0], "unlink": [0], "truncate": [0],
    "chmod": [0], "chown": [0], "lchown": [0], "utime": [0], "utimes": [0], "mknod": [0],
    "statfs": [0], "getxattr": [0], "lgetxattr": [0], "setxattr": [0], "lsetxattr": [0],
    "listxattr": [0], "llistxattr": [0], "removexattr": [0], "lremovexattr": [0],
    "chroot": [0], "mount": [0, 1], "umount2": [0], "rename": [0, 1], "link": [0, 1],
    "symlink": [1], "inotify_add_watch": [1], "uselib": [0], "acct": [0], "swapon": [0],
    "swapoff": [0], "quotactl": [1],
}

LINE = re.compile(rb"^(\d+)\s+(.*)$")
RESUMED = re.compile(rb"^<\.\.\. (\w+) resumed>(.*)$")
CALL = re.compile(rb"^(\w+)\((.*)$")
FD = re.compile(rb"^(AT_FDCWD|-?\d+)<(.*)>$")
RETURNED_FD = re.compile(rb"=\s+\d+<(.*)>")
ESCAPES = {ord("n"): 10, ord("t"): 9, ord("r"): 13, ord("v"): 11, ord("f"): 12, ord("a"): 7,
           ord("b"): 8, ord("\\"): 92, ord('"'): 34, ord("'"): 39}


def unescape(text):
    """strace's C-style escapes (octal, hex and the named ones) back to the raw bytes."""
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c != 92 or i + 1 == len(text):
            out.append(c)
            i += 1
            continue
        n = text[i + 1]
        if n in b"01234567":
            j = i + 1
            while j < len(text) and j < i + 4 and text[j] in b"01234567":
                j += 1
            out.append(int(text[i + 1:j], 8) & 0xFF)
            i = j
        elif n == ord("x") and re.match(rb"[0-9a-fA-F]{2}", text[i + 2:i + 4]):
            out.append(int(text[i + 2:i + 4], 16))
            i += 4
        else:
            out.append(ESCAPES.get(n, n))
            i += 2
    return bytes(out)


def split_args(text):
    """The top-level arguments of a call and what follows its closing parenthesis."""
    args, depth, current, i = [], 0, bytearray(), 0
    while i < len(text):
        c = text[i : i + 1]
        if c == b'"' or (c == b"<" and current and re.match(rb"(AT_FDCWD|-?\d+)$", bytes(current).strip())):
            close = b'"' if c == b'"' else b">"
            j = i + 1
            while j < len(text) and text[j : j + 1] != close:
                j += 2 if text[j : j + 1] == b"\\" else 1
            current += text[i : j + 1]
            i = j + 1
            continue
        if c in b"([{":
            depth += 1
        elif c in b"}]":
            depth -= 1
        elif c == b")":
            if depth == 0:
                args.append(bytes(current).strip())
                return [a for a in args if a], text[i + 1 :]
            depth -= 1
        elif c == b"," and depth == 0:
            args.append(bytes(current).strip())
            current = bytearray()
            i += 1
            continue
        current += c
        i += 1
    args.append(bytes(current).strip())
    return [a for a in args if a], b""


def string_arg(arg):
    if arg.startswith(b'"'):
        end = arg.rfind(b'"')
        return unescape(arg[1:end]) if end > 0 else None
    return None


def fd_path(arg):
    m = FD.match(arg)
    return unescape(m.group(2)) if m else None


class Checker:
    def __init__(self, folders):
        self.folders = set()
        for folder in folders:
            raw = os.fsencode(folder)
            for form in (raw, os.fsencode(os.path.realpath(folder))):
                self.folders.add(os.path.normpath(form).rstrip(b"/") or b"/")
        self.pending = {}
        self.cwd = {}
        self.calls = 0
        self.flagged = []

    def resolve(self, pid, base, path):
        if path is None:
            return None
        if path.startswith(b"/"):
            return os.path.normpath(path)
        base = base if base is not None else self.cwd.get(pid)
        if base is None:
            return None
        return os.path.normpath(os.path.join(base, path)) if path else os.path.normpath(base)

    def paths_of(self, pid, name, args):
        if name in AT_PATHS:
            for fd_index, path_index in AT_PATHS[name]:
                if path_index < len(args):
                    yield self.resolve(pid, fd_path(args[fd_index]), string_arg(args[path_index]))
        elif name in PLAIN_PATHS:
            for index in PLAIN_PATHS[name]:
                if index < len(args):
                    yield self.resolve(pid, None, string_arg(args[index]))
        else:
            for arg in args:
                path = string_arg(arg)
                if path and path.startswith(b"/"):
                    yield os.path.normpath(path)
        # A descriptor decorated with its path names what the call works on.
        for arg in args:
            path = fd_path(arg)
            if path is not None and not arg.startswith(b"AT_FDCWD"):
                yield os.path.normpath(path)

    def looks_in(self, name, path):
        if path is None:
            return False
        for folder in self.folders:
            if path.startswith(folder + b"/"):
                return True
            if path == folder and name not in METADATA:
                return True
        return False

    def line(self, raw):
        m = LINE.match(raw.rstrip(b"\n"))
        if not m:
            return
        pid, rest = m.group(1), m.group(2)
        resumed = RESUMED.match(rest)
        if resumed:
            rest = self.pending.pop(pid, resumed.group(1) + b"(") + resumed.group(2)
        if rest.endswith(b"<unfinished ...>"):
            self.pending[pid] = rest[: -len(b"<unfinished ...>")].rstrip()
            return
        call = CALL.match(rest)
        if not call:
            return
        name = call.group(1).decode()
        args, after = split_args(call.group(2))
        self.calls += 1
        for arg in args[:1]:
            cwd = fd_path(arg) if arg.startswith(b"AT_FDCWD") else None
            if cwd is not None:
                self.cwd[pid] = os.path.normpath(cwd)
        paths = list(self.paths_of(pid, name, args))
        returned = RETURNED_FD.search(after)
        if returned:
            paths.append(os.path.normpath(unescape(returned.group(1))))
        if name == "chdir" and re.search(rb"=\s+0\b", after) and paths and paths[0]:
            self.cwd[pid] = paths[0]
        if any(self.looks_in(name, p) for p in paths):
            self.flagged.append(pid + b" " + rest)


def main(argv):
    if len(argv) < 3:
        print("usage: trace_check.py <trace> <folder>...", file=sys.stderr)
        return 2
    checker = Checker(argv[2:])
    try:
        with open(argv[1], "rb") as trace:
            for raw in trace:
                checker.line(raw)
    except OSError as e:
        print(f"trace_check: {e}", file=sys.stderr)
        return 2
    # A trace in a form this reader does not know would otherwise pass unread.
    if checker.calls == 0:
        print(f"trace_check: no calls read from {argv[1]}", file=sys.stderr)
        return 2
    for line in checker.flagged[:5]:
        sys.stdout.buffer.write(line + b"\n")
    if len(checker.flagged) > 5:
        print(f"… and {len(checker.flagged) - 5} more")
    return 1 if checker.flagged else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
