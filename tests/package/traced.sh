#!/usr/bin/env bash
# Runs a command under strace, recording every file call of it and of the programs it starts,
# each descriptor with its path, in the form tests/package/trace_check.py reads.
#   traced.sh <trace file> <command> [arguments…]
trace=$1
shift
exec strace -f -qq --seccomp-bpf -y -e trace=%file,chdir -o "$trace" "$@"
